// Activation, the instrument's worker, and processing: CLAP's events turned
// into the instrument's ports and MIDI, the block split at parameter changes.
#include "plugin/clap/clap_instrument.h"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "plugin/clap/parameter_table.h"

namespace {

// Room for a block of about 2,700 MIDI events; a block with more is run in parts.
constexpr std::size_t kMidiWords = 8192;
constexpr std::uint32_t kEventHeader = sizeof(LV2_Atom_Event);
// Room for the notify port's messages: the sounding keys and a tuning
// failure, several times over.
constexpr std::size_t kNotifyWords = 256;
// Room for every patch message the editor's queue can hold, each an event of
// its frame and its atom padded to 8 bytes.
constexpr std::size_t kControlWords =
    (sizeof(LV2_Atom_Sequence) +
     ClapInstrument::kEditorAtoms * (sizeof(std::int64_t) + AtomRecord::kRoom)) /
    sizeof(std::uint64_t);
// Room for patch_out's patch:Set of both tuning files, with long paths.
constexpr std::size_t kPatchOutWords = 1024;

LV2_Worker_Status runJob(void* context, LV2_Worker_Respond_Function respond,
                         LV2_Worker_Respond_Handle handle, std::uint32_t size, const void* data) {
    return static_cast<Lv2Instrument*>(context)->work(respond, handle, size, data);
}

void takeAnswer(void* context, std::uint32_t size, const void* data) {
    static_cast<Lv2Instrument*>(context)->workResponse(size, data);
}

std::uint8_t velocityByte(double velocity, std::uint8_t lowest) {
    const double clamped = std::isfinite(velocity) ? std::clamp(velocity, 0.0, 1.0) : 0.0;
    return std::max(lowest, static_cast<std::uint8_t>(std::lround(clamped * 127.0)));
}

}  // namespace

ClapInstrument* ClapInstrument::create(const clap_host_t* host, std::string dataPath) {
    try {
        return new ClapInstrument(host, std::move(dataPath));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

ClapInstrument::ClapInstrument(const clap_host_t* host, std::string dataPath)
    : host_(host),
      dataPath_(std::move(dataPath)),
      values_(new std::atomic<float>[parameters().count()]),
      midi_(kMidiWords),
      notify_(kNotifyWords),
      control_(kControlWords),
      patchOut_(kPatchOutWords) {
    plugin_.plugin_data = this;
    const ParameterTable& table = parameters();
    for (std::uint32_t i = 0; i < table.count(); ++i) {
        const float fallback = controls::info(table.at(i).control.control).fallback;
        values_[i].store(fallback);
        ports_[table.at(i).port] = fallback;
    }
}

ClapInstrument::~ClapInstrument() {
    destroyEditor();
    dropInstrument();
}

ClapInstrument* ClapInstrument::from(const clap_plugin_t* plugin) {
    return plugin != nullptr ? static_cast<ClapInstrument*>(plugin->plugin_data) : nullptr;
}

bool ClapInstrument::init() {
    try {
        midiEvent_ = urids_.map(LV2_MIDI__MidiEvent);
        sequenceType_ = urids_.map(LV2_ATOM__Sequence);
        notifyUrids_ = lv2notify::mapUrids(*urids_.mapFeature());
        patchGet_ = urids_.map(LV2_PATCH__Get);
    } catch (const std::bad_alloc&) {
        return false;
    }
    clearMidi();
    clearControl();
    return true;
}

bool ClapInstrument::activate(double rate, std::uint32_t, std::uint32_t) {
    if (instrument_ != nullptr && rate == rate_) {
        valuesChanged_.store(true);
        active_ = true;
        return true;
    }
    try {
        if (instrument_ != nullptr) {
            // A new rate needs a new instrument; its tuning goes along.
            properties_ = instrumentProperties();
            dropInstrument();
        }
        auto worker = std::make_unique<InstrumentWorker>();
        LV2_Feature map{LV2_URID__map, urids_.mapFeature()};
        LV2_Feature schedule{LV2_WORKER__schedule, worker->scheduleFeature()};
        log_ = {this, logPrintf, logVprintf};
        LV2_Feature log{LV2_LOG__log, &log_};
        const LV2_Feature* features[] = {&map, &schedule, &log, nullptr};
        std::unique_ptr<Lv2Instrument> instrument =
            Lv2Instrument::create(rate, dataPath_.c_str(), features);
        if (instrument == nullptr || !worker->start(runJob, instrument.get())) {
            return false;
        }
        for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
            if (lv2ports::isControlPort(port)) {
                instrument->connectPort(port, &ports_[port]);
            }
        }
        instrument->connectPort(lv2ports::kMidiIn, midi_.data());
        instrument->connectPort(lv2ports::kNotify, notify_.data());
        instrument->connectPort(lv2ports::kControl, control_.data());
        instrument->connectPort(lv2ports::kPatchOut, patchOut_.data());
        instrument_ = std::move(instrument);
        worker_ = std::move(worker);
        rate_ = rate;
        if (!properties_.empty()) {
            restoreProperties(properties_);
            properties_.clear();
        }
        instrument_->activate();
    } catch (const std::bad_alloc&) {
        return false;
    }
    valuesChanged_.store(true);
    active_ = true;
    return true;
}

void ClapInstrument::deactivate() {
    // The instrument stays, with its treated keys, for the next activation.
    active_ = false;
}

bool ClapInstrument::setOffline(bool offline) {
    offline_.store(offline);
    return true;
}

void ClapInstrument::dropInstrument() {
    if (worker_ != nullptr) {
        worker_->stop();
        if (instrument_ != nullptr) {
            worker_->deliverAnswers(takeAnswer, instrument_.get());
        }
    }
    instrument_.reset();
    worker_.reset();
}

void ClapInstrument::reset() {
    if (instrument_ != nullptr) {
        instrument_->activate();
    }
}

// -- processing -------------------------------------------------------------

void ClapInstrument::clearMidi() {
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data());
    sequence->atom.type = sequenceType_;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;  // frames
    sequence->body.pad = 0;
}

clap_process_status ClapInstrument::process(const clap_process_t& process) {
    if (instrument_ == nullptr) {
        return CLAP_PROCESS_ERROR;
    }
    if (valuesChanged_.exchange(false)) {
        const ParameterTable& table = parameters();
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            ports_[table.at(i).port] = values_[i].load(std::memory_order_relaxed);
        }
        settleOwed_ = true;
    }
    left_ = right_ = nullptr;
    if (process.audio_outputs != nullptr && process.audio_outputs_count > 0) {
        const clap_audio_buffer_t& output = process.audio_outputs[0];
        if (output.data32 != nullptr && output.channel_count >= 2) {
            left_ = output.data32[0];
            right_ = output.data32[1];
        }
    }
    const std::uint32_t frames = process.frames_count;
    position_ = 0;
    clearMidi();
    takeEditorChanges(process.out_events);
    takeEditorAtoms();
    // The editor's notes start the block.
    for (std::array<std::uint8_t, 3> message{}; editorMidi_.pop(message);) {
        appendMidi(0, message.data(), 3);
    }
    const clap_input_events_t* in = process.in_events;
    const std::uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get != nullptr ? in->get(in, i) : nullptr;
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) {
            continue;
        }
        // Events come in time order; one out of order or past the block is
        // taken at the nearest frame the block still has.
        const std::uint32_t last = frames > 0 ? frames - 1 : 0;
        const std::uint32_t frame = std::clamp(header->time, position_, std::max(position_, last));
        if (header->type == CLAP_EVENT_PARAM_VALUE &&
            header->size >= sizeof(clap_event_param_value_t)) {
            runTo(frame);
            takeParameterEvent(*reinterpret_cast<const clap_event_param_value_t*>(header));
        } else {
            takeNoteEvent(*header, frame);
        }
    }
    runTo(frames);
    // MIDI left at the block's end (a block of no frames) still applies.
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(midi_.data());
    if (sequence->atom.size > sizeof(LV2_Atom_Sequence_Body)) {
        runInstrument(position_, 0);
    }
    return CLAP_PROCESS_CONTINUE;
}

void ClapInstrument::takeParameterEvent(const clap_event_param_value_t& event) {
    const ParameterTable& table = parameters();
    const std::optional<std::uint32_t> index = table.indexOf(event.param_id);
    if (!index) {
        return;
    }
    const Parameter& parameter = table.at(*index);
    const float value =
        controls::clampedValue(parameter.control.control, static_cast<float>(event.value));
    values_[*index].store(value, std::memory_order_relaxed);
    ports_[parameter.port] = value;
    settleOwed_ = true;
}

void ClapInstrument::takeNoteEvent(const clap_event_header_t& header, std::uint32_t frame) {
    if (header.type == CLAP_EVENT_MIDI && header.size >= sizeof(clap_event_midi_t)) {
        const auto& midi = reinterpret_cast<const clap_event_midi_t&>(header);
        appendMidi(frame, midi.data, 3);
        return;
    }
    if ((header.type != CLAP_EVENT_NOTE_ON && header.type != CLAP_EVENT_NOTE_OFF &&
         header.type != CLAP_EVENT_NOTE_CHOKE) ||
        header.size < sizeof(clap_event_note_t)) {
        return;
    }
    const auto& note = reinterpret_cast<const clap_event_note_t&>(header);
    if (note.key < 0 || note.key > 127) {
        return;  // a wildcard key names no note of ours
    }
    const auto channel =
        static_cast<std::uint8_t>(note.channel >= 0 && note.channel < 16 ? note.channel : 0);
    std::uint8_t bytes[3] = {0, static_cast<std::uint8_t>(note.key), 0};
    if (header.type == CLAP_EVENT_NOTE_ON) {
        // A note-on of velocity 0 is still a note in CLAP, not a release.
        bytes[0] = static_cast<std::uint8_t>(0x90 | channel);
        bytes[2] = velocityByte(note.velocity, 1);
    } else {
        bytes[0] = static_cast<std::uint8_t>(0x80 | channel);
        bytes[2] = header.type == CLAP_EVENT_NOTE_OFF ? velocityByte(note.velocity, 0) : 0;
    }
    appendMidi(frame, bytes, 3);
}

void ClapInstrument::appendMidi(std::uint32_t frame, const std::uint8_t* bytes,
                                std::uint32_t size) {
    const auto room = static_cast<std::uint32_t>(midi_.size() * sizeof(std::uint64_t));
    const std::uint32_t eventBytes = kEventHeader + ((size + 7u) & ~7u);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(midi_.data());
    if (sizeof(LV2_Atom) + sequence->atom.size + eventBytes > room) {
        // Full: what is waiting runs now, up to this event's frame.
        if (frame > position_) {
            runTo(frame);
        } else {
            runInstrument(position_, 0);
        }
    }
    auto* event = reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(midi_.data()) +
                                                    sizeof(LV2_Atom) + sequence->atom.size);
    event->time.frames = static_cast<std::int64_t>(frame - position_);
    event->body.size = size;
    event->body.type = midiEvent_;
    std::memcpy(event + 1, bytes, size);
    sequence->atom.size += eventBytes;
}

void ClapInstrument::runTo(std::uint32_t frame) {
    if (frame <= position_) {
        return;
    }
    runInstrument(position_, frame - position_);
    position_ = frame;
}

void ClapInstrument::runInstrument(std::uint32_t offset, std::uint32_t frames) {
    // Offline, parameters that changed since the last run are settled first:
    // all of them at once, as a host sets them together.
    if (settleOwed_ && offline_.load(std::memory_order_relaxed)) {
        settleOffline();
    }
    instrument_->connectPort(lv2ports::kOutLeft, left_ != nullptr ? left_ + offset : nullptr);
    instrument_->connectPort(lv2ports::kOutRight, right_ != nullptr ? right_ + offset : nullptr);
    offerNotifyRoom();
    instrument_->run(frames);
    readInstrumentNews();
    clearControl();
    deliverAnswers();
    clearMidi();
}

void ClapInstrument::offerNotifyRoom() {
    // As an LV2 host states it: the room, in the atom's size.
    for (std::vector<std::uint64_t>* buffer : {&notify_, &patchOut_}) {
        auto* atom = reinterpret_cast<LV2_Atom*>(buffer->data());
        atom->size =
            static_cast<std::uint32_t>(buffer->size() * sizeof(std::uint64_t) - sizeof *atom);
        atom->type = 0;
    }
}

void ClapInstrument::takeEditorChanges(const clap_output_events_t* out) {
    const ParameterTable& table = parameters();
    for (std::uint32_t index = 0; editorChanges_.pop(index);) {
        const Parameter& parameter = table.at(index);
        const float value = values_[index].load(std::memory_order_relaxed);
        ports_[parameter.port] = value;
        settleOwed_ = true;
        if (out == nullptr || out->try_push == nullptr) {
            continue;
        }
        clap_event_param_value_t event{};
        event.header.size = sizeof event;
        event.header.time = 0;
        event.header.space_id = CLAP_CORE_EVENT_SPACE_ID;
        event.header.type = CLAP_EVENT_PARAM_VALUE;
        event.param_id = parameter.id;
        event.note_id = -1;
        event.port_index = -1;
        event.channel = -1;
        event.key = -1;
        event.value = value;
        out->try_push(out, &event.header);
    }
}

void ClapInstrument::deliverAnswers() {
    worker_->deliverAnswers(takeAnswer, instrument_.get());
}

void ClapInstrument::settleOffline() {
    settleOwed_ = false;
    // Runs of no frames and no MIDI take the new ports in and schedule their
    // treatments; the notes waiting for this part of the block must not play
    // before the treatments are in.
    alignas(8) std::uint64_t empty[2] = {};
    auto* emptySequence = reinterpret_cast<LV2_Atom_Sequence*>(empty);
    emptySequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    emptySequence->atom.type = sequenceType_;
    instrument_->connectPort(lv2ports::kMidiIn, empty);
    // A treatment's answer frees the copy it replaces, which one more run
    // hands to the worker; a few rounds settle everything.
    for (int round = 0; round < 4; ++round) {
        instrument_->connectPort(lv2ports::kOutLeft, nullptr);
        instrument_->connectPort(lv2ports::kOutRight, nullptr);
        offerNotifyRoom();
        instrument_->run(0);
        readInstrumentNews();
        clearControl();
        worker_->waitIdle();
        if (worker_->deliverAnswers(takeAnswer, instrument_.get()) == 0) {
            break;
        }
    }
    instrument_->connectPort(lv2ports::kMidiIn, midi_.data());
}
