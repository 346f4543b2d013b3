// Instantiation, the ports, the MIDI intake and the worker's jobs.
#include "plugin/lv2/lv2_instrument.h"

#include <lv2/midi/midi.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <new>
#include <thread>

#include "plugin/engine/treatment.h"
#include "plugin/samples/plugin_message.h"

namespace {

// While an instance loads its sample set or treats a key, the sample
// library's reports go to that instance's log. Only the working thread's
// reports are taken, so instances loading on other threads at the same moment
// keep theirs.
thread_local LV2_Log_Logger* workingLogger = nullptr;

void forwardSampleMessage(const char* text, const char* caption) {
    lv2_log_error(workingLogger, "Korvane: %s: %s\n", caption, text);
}

struct WorkLog {
    explicit WorkLog(LV2_Log_Logger& logger) : outerLogger(workingLogger) {
        workingLogger = &logger;
        previous = setThreadPluginMessageHandler(forwardSampleMessage);
    }
    ~WorkLog() {
        setThreadPluginMessageHandler(previous);
        workingLogger = outerLogger;
    }
    WorkLog(const WorkLog&) = delete;
    WorkLog& operator=(const WorkLog&) = delete;
    LV2_Log_Logger* outerLogger;
    PluginMessageHandler previous = nullptr;
};

void* findFeature(const LV2_Feature* const* features, const char* uri) {
    for (const LV2_Feature* const* f = features; f != nullptr && *f != nullptr; ++f) {
        if (std::strcmp((*f)->URI, uri) == 0) {
            return (*f)->data;
        }
    }
    return nullptr;
}

bool readableFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return file.good() && file.peek() != std::ifstream::traits_type::eof();
}

std::string withoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The length of a channel message with status `status`, or 0 for anything else.
std::uint32_t channelMessageLength(std::uint8_t status) {
    if (status < 0x80 || status >= 0xF0) {
        return 0;
    }
    const std::uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 2 : 3;
}

// A request no port can make.
constexpr auto kNoRequest = static_cast<PreparationMethod>(-1);

}  // namespace

bool Lv2Instrument::Request::operator==(const Request& other) const {
    if (method != other.method) {
        return false;
    }
    // With no treatment the key plays its zone's recording in any program.
    return method == PreparationMethod::kNone ||
           (strength == other.strength && program == other.program);
}

std::unique_ptr<Lv2Instrument> Lv2Instrument::create(double rate, const char* bundlePath,
                                                     const LV2_Feature* const* features) {
    std::unique_ptr<Lv2Instrument> instrument(new (std::nothrow) Lv2Instrument);
    if (instrument == nullptr) {
        return nullptr;
    }
    auto* map = static_cast<LV2_URID_Map*>(findFeature(features, LV2_URID__map));
    auto* log = static_cast<LV2_Log_Log*>(findFeature(features, LV2_LOG__log));
    lv2_log_logger_init(&instrument->logger_, map, log);
    instrument->map_ = map;
    instrument->schedule_ =
        static_cast<LV2_Worker_Schedule*>(findFeature(features, LV2_WORKER__schedule));
    instrument->midnamUpdate_ =
        static_cast<const midnam::UpdateFeature*>(findFeature(features, midnam::kUpdateUri));
    if (instrument->midnamUpdate_ != nullptr && instrument->midnamUpdate_->update == nullptr) {
        instrument->midnamUpdate_ = nullptr;
    }
    if (map == nullptr || instrument->schedule_ == nullptr) {
        lv2_log_error(&instrument->logger_,
                      "Korvane: the host must offer urid:map and work:schedule\n");
        return nullptr;
    }
    if (bundlePath == nullptr) {
        lv2_log_error(&instrument->logger_, "Korvane: the host gave no bundle path\n");
        return nullptr;
    }
    try {
        // Hosts keep one document per model: every instance needs its own.
        static std::atomic<unsigned> instances{0};
        instrument->model_ = "Korvane " + std::to_string(++instances);
        if (!instrument->load(rate, bundlePath)) {
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
        lv2_log_error(&instrument->logger_, "Korvane: out of memory loading the sample set\n");
        return nullptr;
    }
    return instrument;
}

bool Lv2Instrument::load(double rate, const std::string& bundlePath) {
    if (!synth_.setOutputRate(rate)) {
        lv2_log_error(&logger_, "Korvane: cannot play at a sample rate of %f Hz\n", rate);
        return false;
    }
    midiEvent_ = map_->map(map_->handle, LV2_MIDI__MidiEvent);
    beatTime_ = map_->map(map_->handle, LV2_ATOM__beatTime);
    sequenceType_ = map_->map(map_->handle, LV2_ATOM__Sequence);
    notifyUrids_ = lv2notify::mapUrids(*map_);
    patchUrids_ = lv2patch::mapUrids(*map_);

    // The bundle's SampleData is a link to the set the VST 2 plug-in plays.
    const std::string directory = withoutTrailingSlash(bundlePath);
    for (const char* name : {"samples.txt", "programs.txt"}) {
        const std::string path = directory + "/SampleData/" + name;
        if (!readableFile(path)) {
            lv2_log_error(&logger_, "Korvane: the sample set cannot be read: %s\n", path.c_str());
            return false;
        }
    }
    {
        WorkLog loading(logger_);
        sampleSet_.loadSampleSet(directory);
    }
    if (sampleSet_.sampleCount == 0) {
        lv2_log_error(&logger_, "Korvane: the sample set lists no samples: %s\n",
                      (directory + "/SampleData/samples.txt").c_str());
        return false;
    }
    for (std::int32_t i = 0; i < sampleSet_.sampleCount; ++i) {
        const WaveSample& sample = sampleSet_.samples[static_cast<std::size_t>(i)];
        if (sample.data == nullptr || sample.dataSize == 0) {
            lv2_log_error(&logger_, "Korvane: damaged or missing wave file in the sample set: %s\n",
                          sampleSet_.sampleDataPath(sample.fileName).c_str());
            return false;
        }
    }
    SampleSet::KeyMap keyMap;
    sampleSet_.computeKeyMap(0, keyMap);
    synth_.keys().mapShared(sampleSet_, keyMap);
    program_ = 0;
    loadConcert(directory);
    return true;
}

void Lv2Instrument::loadConcert(const std::string& directory) {
    const std::string folder = directory + "/ConcertData";
    concert::ConcertProblem problem;
    concertSet_ = concert::loadSharedConcertSet(folder, problem);
    if (concertSet_ == nullptr) {
        // The classic set plays instead: an instrument that sounds beats a
        // session that will not open. A warning, then: the instrument works.
        lv2_log_warning(&logger_,
                        "Korvane: the concert set cannot be played, the classic set plays instead: "
                        "%s/%s\n",
                        folder.c_str(), problem.text().c_str());
    }
}

Lv2Instrument::~Lv2Instrument() {
    for (int i = 0; i < retiredCount_; ++i) {
        delete retired_[static_cast<std::size_t>(i)];
    }
    for (int i = 0; i < retiredTuningCount_; ++i) {
        freeTuning(retiredTuning_[static_cast<std::size_t>(i)]);
    }
    for (TuningFile* file : tuningFiles_) {
        delete file;
    }
    discardRestoredTuning(restored_.exchange(nullptr));
}

void Lv2Instrument::connectPort(std::uint32_t port, void* data) {
    switch (port) {
        case lv2ports::kMidiIn:
            midiIn_ = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case lv2ports::kOutLeft:
            outLeft_ = static_cast<float*>(data);
            break;
        case lv2ports::kOutRight:
            outRight_ = static_cast<float*>(data);
            break;
        case lv2ports::kNotify:
            notify_ = static_cast<LV2_Atom_Sequence*>(data);
            break;
        case lv2ports::kControl:
            control_ = static_cast<const LV2_Atom_Sequence*>(data);
            break;
        case lv2ports::kPatchOut:
            patchOut_ = static_cast<LV2_Atom_Sequence*>(data);
            break;
        default:
            if (port < lv2ports::kPortCount) {
                controls_[port] = static_cast<const float*>(data);
            }
            break;
    }
}

void Lv2Instrument::activate() {
    synth_.voices().reset();
    notifyOwed_ = true;  // an editor opened meanwhile has been told nothing
    announceNamed_ = {true, true};
}

VoiceOptions Lv2Instrument::voiceOptions() {
    VoiceOptions options;
    options.count = lv2ports::kPolyphonyDefault;
    options.pedals = true;
    options.resonance = true;
    options.stealing = true;
    return options;
}

void Lv2Instrument::run(std::uint32_t frames) {
    if (keyNamesChanged_ && midnamUpdate_ != nullptr) {
        midnamUpdate_->update(midnamUpdate_->handle);
    }
    keyNamesChanged_ = false;
    sendRetired();
    takeRestoredTuning();
    readSettingPorts();
    readTuningPorts();
    readControlPort();
    readKeyPorts();
    scheduleKeyJobs();
    // Tuning files asked for in this block reach the worker in the same one.
    renderMidi(frames);
    scheduleTuningLoads();
    notifySoundingKeys(frames);
    writePatchOut();
    sendReports();
}

void Lv2Instrument::readSettingPorts() {
    const auto port = [this](std::uint32_t index, float fallback) {
        const float* value = controls_[index];
        return value != nullptr ? *value : fallback;
    };
    const int program = lv2ports::programFromPort(port(lv2ports::kProgram, 0.0f));
    const bool concert =
        concertSet_ != nullptr &&
        lv2ports::soundSetFromPort(port(lv2ports::kSoundSet, 0.0f)) == controls::SoundSet::kConcert;
    // The concert set has one program, at its own level; the classic programs
    // keep theirs.
    const float programVolume =
        concert ? 1.0f : sampleSet_.programs[static_cast<std::size_t>(program)].volume;
    if (concert != playsConcert_) {
        // Voices already sounding ring on in the set they were struck in.
        synth_.voices().setConcert(concert ? concertSet_.get() : nullptr);
        playsConcert_ = concert;
        volumeGain_ = -1.0f;  // the level changes with the set
    }
    const float width = lv2ports::widthFromPort(
        port(lv2ports::kWidth, controls::info(controls::Control::kWidth).fallback));
    if (width != width_) {
        synth_.voices().setWidth(width);
        width_ = width;
    }
    const float gain = lv2ports::volumeGain(port(lv2ports::kVolume, lv2ports::kVolumeDefaultDb));
    if (program != program_) {
        selectProgram(program);
    }
    // The program's own level scales the port's, as the VST 2 instrument takes
    // it in on selection.
    if (gain != volumeGain_ || program != program_) {
        synth_.controls().volume = gain * programVolume;
        volumeGain_ = gain;
    }
    program_ = program;
    const int bendRange = lv2ports::bendRangeFromPort(
        port(lv2ports::kBendRange, static_cast<float>(lv2ports::kBendRangeDefault)));
    if (bendRange != bendRange_) {
        synth_.controls().pitchBendRange = bendRange;
        bendRange_ = bendRange;
    }
    // Every voice was made at instantiation: a new count only changes how many
    // are in use, and voices beyond it fade out.
    const int polyphony = lv2ports::polyphonyFromPort(
        port(lv2ports::kPolyphony, static_cast<float>(lv2ports::kPolyphonyDefault)));
    if (polyphony != polyphony_) {
        synth_.voices().setCount(polyphony);
        polyphony_ = polyphony;
    }
    synth_.setResonance(
        lv2ports::resonanceFromPort(port(lv2ports::kResonance, lv2ports::kResonanceDefault)));
}

void Lv2Instrument::selectProgram(int program) {
    // Keys without a copy of their own follow the new map at once; the
    // prepared ones keep their copy until the worker has built the new one.
    SampleSet::KeyMap keyMap;
    sampleSet_.computeKeyMap(program, keyMap);
    synth_.keys().mapShared(sampleSet_, keyMap);
    for (KeyState& key : keys_) {
        if (key.inFlight) {
            ++key.sequence;  // a copy from the old program's recording is stale
        }
    }
}

void Lv2Instrument::readKeyPorts() {
    const auto bits = [](float value) {
        std::uint32_t word = 0;
        std::memcpy(&word, &value, sizeof word);
        return word;
    };
    for (int key = 0; key < lv2ports::kKeyCount; ++key) {
        const float* treatmentPort = controls_[lv2ports::treatmentPort(key)];
        const float* strengthPort = controls_[lv2ports::strengthPort(key)];
        const float treatment = treatmentPort != nullptr ? *treatmentPort : 0.0f;
        const float strength = strengthPort != nullptr ? *strengthPort : lv2ports::kStrengthDefault;
        KeyState& state = keys_[static_cast<std::size_t>(key)];
        if (state.seenProgram == program_ && state.seenTreatment == bits(treatment) &&
            state.seenStrength == bits(strength)) {
            continue;
        }
        state.seenProgram = program_;
        state.seenTreatment = bits(treatment);
        state.seenStrength = bits(strength);
        Request& wanted = state.wanted;
        wanted.method = lv2ports::treatmentFromPort(treatment);
        wanted.strength = lv2ports::strengthFromPort(strength);
        wanted.program = program_;
        // The concert set treats as its voices play: nothing to build.
        synth_.voices().setConcertTreatment(key, static_cast<int>(wanted.method), wanted.strength);
    }
}

void Lv2Instrument::scheduleKeyJobs() {
    for (int key = 0; key < lv2ports::kKeyCount; ++key) {
        KeyState& state = keys_[static_cast<std::size_t>(key)];
        if (state.inFlight) {
            continue;  // the result comes first; the ports are looked at again then
        }
        // Settled: the last request is what the ports say, and the key plays a
        // copy of its own exactly when that asks for a treatment.
        const bool own = synth_.keys().hasOwn(key);
        const bool treated = state.wanted.method != PreparationMethod::kNone;
        if (state.wanted == state.requested && own == treated) {
            continue;
        }
        if (!own && !treated) {
            state.requested = state.wanted;
            continue;
        }
        KeyJob job;
        job.kind = KeyJobKind::kBuild;
        job.key = key;
        job.method = static_cast<std::int32_t>(state.wanted.method);
        job.strength = state.wanted.strength;
        job.program = state.wanted.program;
        job.sequence = state.sequence + 1;
        if (schedule_->schedule_work(schedule_->handle, sizeof job, &job) != LV2_WORKER_SUCCESS) {
            return;  // the queue is full: the rest waits for the next block
        }
        state.sequence = job.sequence;
        state.requested = state.wanted;
        state.inFlight = true;
    }
}

LV2_Worker_Status Lv2Instrument::workResponse(std::uint32_t size, const void* body) {
    WorkReplyKind kind{};
    if (body == nullptr || size < sizeof kind) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    std::memcpy(&kind, body, sizeof kind);
    if (kind == WorkReplyKind::kTuning) {
        return tuningResponse(size, body);
    }
    if (kind != WorkReplyKind::kKey || size != sizeof(KeyResult)) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    KeyResult result;
    std::memcpy(&result, body, sizeof result);
    if (result.key < 0 || result.key >= lv2ports::kKeyCount) {
        retire(result.recording);
        return LV2_WORKER_ERR_UNKNOWN;
    }
    KeyState& state = keys_[static_cast<std::size_t>(result.key)];
    if (result.sequence != state.sequence) {
        // Asked for before a program change: what the key plays answers no
        // request now, so run() asks again whatever the ports say.
        state.inFlight = false;
        state.requested.method = kNoRequest;
        retire(result.recording);
        return LV2_WORKER_SUCCESS;
    }
    state.inFlight = false;
    // The swap exchanges two pointers; voices read the new copy from the next block on.
    const bool treated = result.recording != nullptr;
    std::unique_ptr<WaveSample> old =
        treated ? synth_.keys().setOwn(result.key, std::unique_ptr<WaveSample>(result.recording))
                : synth_.keys().clearOwn(result.key);
    retire(old.release());
    // A treatment that could not be built leaves the key clean, and named so.
    publishKeyName(result.key, treated ? state.requested.method : PreparationMethod::kNone,
                   state.requested.strength);
    return LV2_WORKER_SUCCESS;
}

void Lv2Instrument::publishKeyName(int key, PreparationMethod method, float strength) {
    // The key's string answers as its preparation lets it from now on, too.
    synth_.strings().setPreparation(key, method, strength);
    const std::uint32_t packed = keynames::packTreatment(method, strength);
    std::atomic<std::uint32_t>& name = keyNames_[static_cast<std::size_t>(key)];
    if (name.load(std::memory_order_relaxed) != packed) {
        name.store(packed, std::memory_order_relaxed);
        keyNamesChanged_ = true;
    }
}

char* Lv2Instrument::midnam() const {
    std::array<std::uint32_t, lv2ports::kKeyCount> treatments;
    for (std::size_t key = 0; key < treatments.size(); ++key) {
        treatments[key] = keyNames_[key].load(std::memory_order_relaxed);
    }
    try {
        const std::string document = keynames::midnamDocument(model_, treatments);
        return strdup(document.c_str());
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

char* Lv2Instrument::model() const {
    return strdup(model_.c_str());
}

void Lv2Instrument::freeText(char* text) {
    std::free(text);
}

void Lv2Instrument::retire(WaveSample* recording) {
    if (recording == nullptr) {
        return;
    }
    if (retiredCount_ < kRetiredCapacity) {
        retired_[static_cast<std::size_t>(retiredCount_++)] = recording;
        return;
    }
    // More copies than keys can hold twice over: only a host that never lets
    // run() send them could get here. Freeing now beats losing the memory.
    delete recording;
}

void Lv2Instrument::sendRetired() {
    while (retiredTuningCount_ > 0) {
        const TuningFreeJob& job =
            retiredTuning_[static_cast<std::size_t>(retiredTuningCount_ - 1)];
        if (schedule_->schedule_work(schedule_->handle, sizeof job, &job) != LV2_WORKER_SUCCESS) {
            return;
        }
        --retiredTuningCount_;
    }
    while (retiredCount_ > 0) {
        KeyJob job;
        job.kind = KeyJobKind::kFree;
        job.recording = retired_[static_cast<std::size_t>(retiredCount_ - 1)];
        if (schedule_->schedule_work(schedule_->handle, sizeof job, &job) != LV2_WORKER_SUCCESS) {
            return;
        }
        --retiredCount_;
    }
}

void Lv2Instrument::renderMidi(std::uint32_t frames) {
    const auto total = static_cast<std::int32_t>(std::min<std::uint32_t>(frames, 1u << 30));
    std::int32_t offset = 0;  // frames already rendered
    std::int32_t count = 0;
    const bool canRender = outLeft_ != nullptr && outRight_ != nullptr && total > 0;
    const auto flush = [&](std::int32_t end) {
        std::int32_t applied = 0;
        if (canRender && end > offset) {
            applied = synth_.render(messages_.data(), count, outLeft_ + offset, outRight_ + offset,
                                    end - offset);
        }
        // Messages with no frames left before them (or no output to render
        // into), and those due exactly at `end` that stop render() early,
        // apply now, which is where render() would have applied them.
        for (std::int32_t i = applied; i < count; ++i) {
            const MidiMessage& m = messages_[static_cast<std::size_t>(i)];
            synth_.applyMessage(m.status, m.data1, m.data2);
        }
        offset = std::max(offset, end);
        count = 0;
    };

    if (!canRender && total > 0) {
        reportOnce(HostInputFault::kNoAudioOut);
    }
    const LV2_Atom_Sequence* sequence = midiIn_;
    if (sequence == nullptr) {
        reportOnce(HostInputFault::kNoMidiIn);
    } else if (sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body) &&
               sequence->body.unit == beatTime_ && beatTime_ != 0) {
        // Beats need a tempo no instrument's input carries; the events
        // cannot be placed in the block.
        reportOnce(HostInputFault::kMidiInBeats);
    } else if (sequence->atom.size >= sizeof(LV2_Atom_Sequence_Body)) {
        // Times are frames whatever else the unit holds: some hosts leave it
        // as their buffer's memory had it, and every host times an
        // instrument's MIDI in frames.
        // Walked by hand rather than with the header's macro: every event's size
        // is checked against what is left of the sequence.
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(&sequence->body);
        const std::uint32_t end = sequence->atom.size;
        std::uint32_t position = sizeof(LV2_Atom_Sequence_Body);
        std::int32_t lastFrame = 0;
        while (position + sizeof(LV2_Atom_Event) <= end) {
            const auto* event = reinterpret_cast<const LV2_Atom_Event*>(bytes + position);
            const std::uint32_t bodySize = event->body.size;
            if (bodySize > end - position - sizeof(LV2_Atom_Event)) {
                reportOnce(HostInputFault::kMidiInOverrun);
                break;  // the event claims more than the sequence holds
            }
            position += static_cast<std::uint32_t>((sizeof(LV2_Atom_Event) + bodySize + 7u) &
                                                   ~static_cast<std::size_t>(7u));
            if (event->body.type != midiEvent_ || bodySize == 0) {
                readPatchMessage(event->body.type, event + 1, bodySize);
                continue;
            }
            const auto* data = reinterpret_cast<const std::uint8_t*>(event + 1);
            const std::uint32_t length = channelMessageLength(data[0]);
            if (length == 0 || bodySize < length || (data[1] & 0x80) != 0 ||
                (length == 3 && (data[2] & 0x80) != 0)) {
                continue;  // not a complete channel message
            }
            // Out-of-order or out-of-block times are taken as the nearest frame
            // the block has, so no event is lost and none moves backwards.
            const std::int64_t time = event->time.frames;
            std::int32_t frame = static_cast<std::int32_t>(
                std::clamp<std::int64_t>(time, lastFrame, total > 0 ? total - 1 : 0));
            lastFrame = frame;
            if (count == kMessageCapacity) {
                flush(frame);
            }
            MidiMessage& message = messages_[static_cast<std::size_t>(count++)];
            message.frame = frame - offset;
            message.status = data[0];
            message.data1 = data[1];
            message.data2 = length == 3 ? data[2] : 0;
        }
    }
    if (canRender) {
        flush(total);
    } else {
        flush(offset);
    }
}

void Lv2Instrument::reportOnce(HostInputFault fault) {
    const std::uint32_t bit = 1u << static_cast<std::uint32_t>(fault);
    if ((faultsReported_ & bit) == 0) {
        faultsReported_ |= bit;
        faultsOwed_ |= bit;
    }
}

void Lv2Instrument::sendReports() {
    for (std::uint32_t i = 0;
         faultsOwed_ != 0 && i < static_cast<std::uint32_t>(HostInputFault::kCount); ++i) {
        if ((faultsOwed_ & (1u << i)) == 0) {
            continue;
        }
        ReportJob job;
        job.fault = static_cast<HostInputFault>(i);
        if (schedule_->schedule_work(schedule_->handle, sizeof job, &job) != LV2_WORKER_SUCCESS) {
            return;
        }
        faultsOwed_ &= ~(1u << i);
    }
}

void Lv2Instrument::logFault(HostInputFault fault) {
    switch (fault) {
        case HostInputFault::kMidiInBeats:
            lv2_log_error(&logger_,
                          "Korvane: the host times the MIDI input's events in beats "
                          "(atom:beatTime), which an instrument cannot place in a block: "
                          "its notes are not played\n");
            break;
        case HostInputFault::kMidiInOverrun:
            lv2_log_error(&logger_,
                          "Korvane: an event on the MIDI input claims more bytes than its "
                          "sequence holds: the events after it in that block are not played\n");
            break;
        case HostInputFault::kNoMidiIn:
            lv2_log_error(&logger_,
                          "Korvane: the host connected no buffer to the MIDI input: no notes "
                          "reach the instrument\n");
            break;
        case HostInputFault::kNoAudioOut:
            lv2_log_error(&logger_,
                          "Korvane: the host connected no buffer to an audio output: nothing "
                          "is heard\n");
            break;
        case HostInputFault::kTuningValue:
            lv2_log_error(&logger_,
                          "Korvane: a patch:Set of the scale or keyboard map carries no path "
                          "(atom:Path or atom:String): the tuning in use stays\n");
            break;
        case HostInputFault::kControlOverrun:
            lv2_log_error(&logger_,
                          "Korvane: an event on the control port claims more bytes than its "
                          "sequence holds: the messages after it in that block are ignored\n");
            break;
        case HostInputFault::kCount:
            break;
    }
}

void Lv2Instrument::notifySoundingKeys(std::uint32_t frames) {
    LV2_Atom_Sequence* out = notify_;
    if (out == nullptr) {
        return;
    }
    // The host states the room it gives in the atom's size; what is written
    // replaces it.
    const std::uint32_t room = out->atom.size;
    out->atom.type = sequenceType_;
    if (room < sizeof(LV2_Atom_Sequence_Body)) {
        out->atom.size = 0;  // not even an empty sequence fits
        return;
    }
    out->atom.size = sizeof(LV2_Atom_Sequence_Body);
    out->body.unit = 0;  // event times in frames
    out->body.pad = 0;
    // A message that does not fit whole is not written at all; it stays owed,
    // and goes out in the first block with room.
    const auto append = [out, room](std::int64_t frame, const void* atom, std::uint32_t size) {
        const std::uint32_t eventSize = sizeof(std::int64_t) + size;
        if (room - out->atom.size < eventSize) {
            return false;
        }
        // The sequence's events follow its header, in the host's buffer.
        auto* event = reinterpret_cast<std::uint8_t*>(out) + sizeof(LV2_Atom) + out->atom.size;
        std::memcpy(event, &frame, sizeof frame);
        std::memcpy(event + sizeof frame, atom, size);
        out->atom.size += eventSize;
        return true;
    };
    const std::int64_t frame = frames > 0 ? static_cast<std::int64_t>(frames) - 1 : 0;
    const Voices& voices = synth_.voices();
    const lv2notify::SoundingKeys keys = voices.soundingKeys();
    const lv2notify::Pedals pedals{voices.sustainValue(), voices.sostenuto(), voices.soft()};
    if (keys != notified_ || pedals != notifiedPedals_ || notifyOwed_) {
        const lv2notify::SoundingKeysAtom message = lv2notify::makeAtom(notifyUrids_, keys, pedals);
        if (append(frame, &message, sizeof message)) {
            notified_ = keys;
            notifiedPedals_ = pedals;
            notifyOwed_ = false;
        }
    }
    if (failureOwed_) {
        const lv2notify::TuningFailureAtom message =
            lv2notify::makeFailureAtom(notifyUrids_, failure_);
        if (append(frame, &message, sizeof message)) {
            failureOwed_ = false;
        }
    }
}

const WaveSample& Lv2Instrument::zoneRecording(int program, int key) const {
    SampleSet::KeyMap keyMap;
    if (!sampleSet_.computeKeyMap(program, keyMap)) {
        sampleSet_.computeKeyMap(0, keyMap);
    }
    return sampleSet_.samples[SampleSet::slotOfKey(keyMap, key)];
}

LV2_Worker_Status Lv2Instrument::work(LV2_Worker_Respond_Function respond,
                                      LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                      const void* data) {
    KeyJobKind kind{};
    if (data == nullptr || size < sizeof kind) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    std::memcpy(&kind, data, sizeof kind);
    if (kind == KeyJobKind::kLoadTuning) {
        // Copied whole, since the host's buffer need not be aligned for it.
        TuningLoadJob job;
        const std::uint32_t header = offsetof(TuningLoadJob, path);
        if (size < header || size > sizeof job) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        std::memcpy(&job, data, size);
        if (job.messageSize() != size) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        return loadTuningFile(respond, handle, job);
    }
    if (kind == KeyJobKind::kReport) {
        ReportJob job;
        if (size != sizeof job) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        std::memcpy(&job, data, sizeof job);
        logFault(job.fault);
        return LV2_WORKER_SUCCESS;
    }
    if (kind == KeyJobKind::kFreeTuning) {
        TuningFreeJob job;
        if (size != sizeof job) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        std::memcpy(&job, data, sizeof job);
        freeTuning(job);
        return LV2_WORKER_SUCCESS;
    }
    if (size != sizeof(KeyJob)) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    KeyJob job;
    std::memcpy(&job, data, sizeof job);
    if (job.kind == KeyJobKind::kFree) {
        delete job.recording;
        return LV2_WORKER_SUCCESS;
    }
    if (job.kind != KeyJobKind::kBuild || job.key < 0 || job.key >= lv2ports::kKeyCount) {
        return LV2_WORKER_ERR_UNKNOWN;
    }
    KeyResult result;
    result.key = job.key;
    result.sequence = job.sequence;
    const auto method = static_cast<PreparationMethod>(job.method);
    if (method != PreparationMethod::kNone) {
        WorkLog treating(logger_);
        try {
            result.recording = new WaveSample(
                treatedRecording(zoneRecording(job.program, job.key), method, job.strength));
        } catch (const std::bad_alloc&) {
            // The key plays its clean recording rather than an old treatment the
            // ports no longer show.
            lv2_log_error(&logger_, "Korvane: out of memory treating key %d\n", job.key);
        }
    }
    // The answer must arrive, or the key would wait for it for ever; the
    // response queue empties at every block.
    for (int attempt = 0; attempt < 2000; ++attempt) {
        if (respond(handle, sizeof result, &result) == LV2_WORKER_SUCCESS) {
            return LV2_WORKER_SUCCESS;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    lv2_log_error(&logger_, "Korvane: the host took no answer for key %d\n", job.key);
    delete result.recording;
    return LV2_WORKER_ERR_NO_SPACE;
}
