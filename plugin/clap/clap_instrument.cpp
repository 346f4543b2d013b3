#include "plugin/clap/clap_instrument.h"

#include <clap/ext/params.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "plugin/clap/parameter_table.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2/tuning_jobs.h"

namespace {

// Room for a block of about 2,700 MIDI events; a block with more is run in parts.
constexpr std::size_t kMidiWords = 8192;
constexpr std::uint32_t kEventHeader = sizeof(LV2_Atom_Event);
// Room for the notify port's message of sounding keys, several times over.
constexpr std::size_t kNotifyWords = 64;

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

// The tuning file a state key holds the contents of, if it is one of them.
std::optional<TuningFileKind> tuningTextKind(const std::string& key) {
    if (key == keyboard::kScaleTextUri) {
        return TuningFileKind::kScale;
    }
    if (key == keyboard::kKeymapTextUri) {
        return TuningFileKind::kKeymap;
    }
    return std::nullopt;
}

struct PropertyRetrieval {
    const std::vector<clapstate::Property>* properties;
    UridTable* urids;
};

const void* retrieveProperty(LV2_State_Handle handle, std::uint32_t key, std::size_t* size,
                             std::uint32_t* type, std::uint32_t* flags) {
    const auto* retrieval = static_cast<const PropertyRetrieval*>(handle);
    const char* uri = retrieval->urids->unmap(key);
    if (uri == nullptr) {
        return nullptr;
    }
    for (const clapstate::Property& property : *retrieval->properties) {
        if (property.key == uri) {
            *size = property.value.size();
            *type = retrieval->urids->map(property.type.c_str());
            *flags = property.flags;
            return property.value.data();
        }
    }
    return nullptr;
}

struct PropertyStore {
    std::vector<clapstate::Property>* properties;
    UridTable* urids;
};

LV2_State_Status storeProperty(LV2_State_Handle handle, std::uint32_t key, const void* value,
                               std::size_t size, std::uint32_t type, std::uint32_t flags) {
    const auto* store = static_cast<const PropertyStore*>(handle);
    const char* keyUri = store->urids->unmap(key);
    const char* typeUri = store->urids->unmap(type);
    if (keyUri == nullptr || typeUri == nullptr || (value == nullptr && size > 0)) {
        return LV2_STATE_ERR_UNKNOWN;
    }
    clapstate::Property property;
    property.key = keyUri;
    property.type = typeUri;
    property.flags = flags;
    property.value.assign(static_cast<const char*>(value), size);
    store->properties->push_back(std::move(property));
    return LV2_STATE_SUCCESS;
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
      notify_(kNotifyWords) {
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
    } catch (const std::bad_alloc&) {
        return false;
    }
    clearMidi();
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
        const LV2_Feature* features[] = {&map, &schedule, nullptr};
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
    readSoundingKeys();
    deliverAnswers();
    clearMidi();
}

void ClapInstrument::offerNotifyRoom() {
    // As an LV2 host states it: the room, in the atom's size.
    auto* atom = reinterpret_cast<LV2_Atom*>(notify_.data());
    atom->size = static_cast<std::uint32_t>(notify_.size() * sizeof(std::uint64_t) - sizeof *atom);
    atom->type = 0;
}

void ClapInstrument::readSoundingKeys() {
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notify_.data());
    if (sequence->atom.type != sequenceType_ ||
        sequence->atom.size < sizeof(LV2_Atom_Sequence_Body) + sizeof(LV2_Atom_Event)) {
        return;  // nothing changed
    }
    const auto* event = reinterpret_cast<const LV2_Atom_Event*>(sequence + 1);
    lv2notify::SoundingKeys keys{};
    if (lv2notify::readAtom(
            notifyUrids_, &event->body,
            sequence->atom.size - sizeof(LV2_Atom_Sequence_Body) - sizeof(event->time), keys)) {
        sounding_[0].store(keys[0], std::memory_order_relaxed);
        sounding_[1].store(keys[1], std::memory_order_relaxed);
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
        readSoundingKeys();
        worker_->waitIdle();
        if (worker_->deliverAnswers(takeAnswer, instrument_.get()) == 0) {
            break;
        }
    }
    instrument_->connectPort(lv2ports::kMidiIn, midi_.data());
}

// -- parameters ---------------------------------------------------------------

std::uint32_t ClapInstrument::parameterCount() const {
    return parameters().count();
}

bool ClapInstrument::parameterInfo(std::uint32_t index, clap_param_info_t& info) const {
    const ParameterTable& table = parameters();
    if (index >= table.count()) {
        return false;
    }
    const Parameter& parameter = table.at(index);
    const controls::ControlInfo& control = controls::info(parameter.control.control);
    info = {};
    info.id = parameter.id;
    info.flags = CLAP_PARAM_IS_AUTOMATABLE;
    if (control.kind != controls::Kind::kContinuous) {
        info.flags |= CLAP_PARAM_IS_STEPPED;
    }
    const std::string name = controls::name(parameter.control.control, parameter.control.key,
                                            keyboard::Language::kEnglish);
    std::snprintf(info.name, sizeof info.name, "%s", name.c_str());
    if (parameter.control.key >= 0) {
        const int key = parameter.control.key;
        std::snprintf(info.module, sizeof info.module, "Keys/%s%d",
                      keyboard::kNoteNames[key % keyboard::kNotesPerOctave], key / 12 - 1);
    }
    info.min_value = control.minimum;
    info.max_value = control.maximum;
    info.default_value = control.fallback;
    return true;
}

bool ClapInstrument::parameterValue(clap_id id, double& value) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index) {
        return false;
    }
    value = values_[*index].load(std::memory_order_relaxed);
    return true;
}

bool ClapInstrument::valueToText(clap_id id, double value, char* text, std::uint32_t size) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index || text == nullptr || size == 0) {
        return false;
    }
    const controls::Control control = parameters().at(*index).control.control;
    const float clamped = controls::clampedValue(control, static_cast<float>(value));
    const controls::ControlInfo& info = controls::info(control);
    if (control == controls::Control::kTreatment) {
        std::snprintf(text, size, "%s",
                      keyboard::kTreatmentNamesEnglish[controls::integerValue(control, clamped)]);
    } else if (info.kind != controls::Kind::kContinuous) {
        std::snprintf(text, size, "%d", controls::integerValue(control, clamped));
    } else {
        const char* unit = info.unit == controls::Unit::kDecibel ? " dB"
                           : info.unit == controls::Unit::kHertz ? " Hz"
                                                                 : "";
        std::snprintf(text, size, "%.2f%s", static_cast<double>(clamped), unit);
    }
    return true;
}

bool ClapInstrument::textToValue(clap_id id, const char* text, double& value) const {
    const std::optional<std::uint32_t> index = parameters().indexOf(id);
    if (!index || text == nullptr) {
        return false;
    }
    const controls::Control control = parameters().at(*index).control.control;
    if (control == controls::Control::kTreatment) {
        for (int i = 0; i < keyboard::kTreatmentCount; ++i) {
            if (std::strcmp(text, keyboard::kTreatmentNamesEnglish[i]) == 0) {
                value = i;
                return true;
            }
        }
    }
    char* end = nullptr;
    const double number = std::strtod(text, &end);
    if (end == text || !std::isfinite(number)) {
        return false;
    }
    value = controls::clampedValue(control, static_cast<float>(number));
    return true;
}

void ClapInstrument::flush(const clap_input_events_t* in, const clap_output_events_t* out) {
    takeEditorChanges(out);
    const std::uint32_t count = in != nullptr && in->size != nullptr ? in->size(in) : 0;
    const ParameterTable& table = parameters();
    for (std::uint32_t i = 0; i < count; ++i) {
        const clap_event_header_t* header = in->get != nullptr ? in->get(in, i) : nullptr;
        if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
            header->type != CLAP_EVENT_PARAM_VALUE ||
            header->size < sizeof(clap_event_param_value_t)) {
            continue;
        }
        const auto& event = *reinterpret_cast<const clap_event_param_value_t*>(header);
        const std::optional<std::uint32_t> index = table.indexOf(event.param_id);
        if (index) {
            values_[*index].store(controls::clampedValue(table.at(*index).control.control,
                                                         static_cast<float>(event.value)));
        }
    }
    // The ports take the values at the next block.
    valuesChanged_.store(true);
}

void ClapInstrument::rescanValues() {
    if (host_ == nullptr || host_->get_extension == nullptr) {
        return;
    }
    const auto* params =
        static_cast<const clap_host_params_t*>(host_->get_extension(host_, CLAP_EXT_PARAMS));
    if (params != nullptr && params->rescan != nullptr) {
        params->rescan(host_, CLAP_PARAM_RESCAN_VALUES);
    }
}

// -- state ----------------------------------------------------------------------

std::vector<clapstate::Property> ClapInstrument::instrumentProperties() {
    if (instrument_ == nullptr) {
        return properties_;
    }
    std::vector<clapstate::Property> properties;
    PropertyStore store{&properties, &urids_};
    instrument_->save(storeProperty, &store, 0, nullptr);
    return properties;
}

bool ClapInstrument::checkProperties(const std::vector<clapstate::Property>& properties,
                                     std::string& error) {
    // The instrument would read a file named without its contents, and could
    // then take one tuning file and not the other: the plug-in always saves
    // the contents, so a state without them is not one of its own.
    const auto has = [&properties](const char* key) {
        return std::any_of(properties.begin(), properties.end(),
                           [key](const clapstate::Property& p) { return p.key == key; });
    };
    if ((has(keyboard::kScaleUri) && !has(keyboard::kScaleTextUri)) ||
        (has(keyboard::kKeymapUri) && !has(keyboard::kKeymapTextUri))) {
        error = "the state names a tuning file without its contents";
        return false;
    }
    for (const clapstate::Property& property : properties) {
        const std::optional<TuningFileKind> kind = tuningTextKind(property.key);
        if (!kind) {
            continue;  // names and properties of later versions are left to the instrument
        }
        if (property.type != LV2_ATOM__String) {
            error = "a tuning file's contents in the state are not text";
            return false;
        }
        const std::string text(property.value.c_str());
        if (text.empty()) {
            continue;  // no file
        }
        if (parseTuningFile(*kind, {}, text, error) == nullptr) {
            return false;
        }
    }
    return true;
}

bool ClapInstrument::restoreProperties(const std::vector<clapstate::Property>& properties) {
    PropertyRetrieval retrieval{&properties, &urids_};
    return instrument_->restore(retrieveProperty, &retrieval, 0, nullptr) == LV2_STATE_SUCCESS;
}

bool ClapInstrument::save(const clap_ostream_t& stream) {
    if (stream.write == nullptr) {
        return false;
    }
    std::string bytes;
    try {
        clapstate::State state;
        const ParameterTable& table = parameters();
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            state.values.emplace_back(table.at(i).symbol, values_[i].load());
        }
        state.properties = instrumentProperties();
        bytes = clapstate::write(state);
    } catch (const std::bad_alloc&) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const std::int64_t wrote =
            stream.write(&stream, bytes.data() + written, bytes.size() - written);
        if (wrote <= 0 || static_cast<std::uint64_t>(wrote) > bytes.size() - written) {
            return false;
        }
        written += static_cast<std::size_t>(wrote);
    }
    return true;
}

bool ClapInstrument::load(const clap_istream_t& stream) {
    if (stream.read == nullptr) {
        return false;
    }
    try {
        std::string bytes;
        char chunk[65536];
        for (;;) {
            const std::int64_t got = stream.read(&stream, chunk, sizeof chunk);
            if (got < 0 || static_cast<std::uint64_t>(got) > sizeof chunk) {
                return false;
            }
            if (got == 0) {
                break;
            }
            bytes.append(chunk, static_cast<std::size_t>(got));
            if (bytes.size() > clapstate::kMaxStateBytes) {
                std::fprintf(stderr, "Korvane: the state is larger than any Korvane saves\n");
                return false;
            }
        }
        std::string error;
        std::optional<clapstate::State> state = clapstate::read(bytes, error);
        if (!state || !checkProperties(state->properties, error)) {
            std::fprintf(stderr, "Korvane: %s; the plug-in keeps its settings\n", error.c_str());
            return false;
        }
        // A control the state does not name takes its default, as in a new
        // instance; one this version does not know is left out.
        const ParameterTable& table = parameters();
        std::vector<float> values(table.count());
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            values[i] = controls::info(table.at(i).control.control).fallback;
        }
        for (const auto& [symbol, value] : state->values) {
            const std::optional<std::uint32_t> index = table.indexOfSymbol(symbol);
            if (index) {
                values[*index] = controls::clampedValue(table.at(*index).control.control, value);
            }
        }
        if (instrument_ != nullptr) {
            if (!restoreProperties(state->properties)) {
                return false;
            }
        } else {
            properties_ = std::move(state->properties);
        }
        for (std::uint32_t i = 0; i < table.count(); ++i) {
            values_[i].store(values[i]);
        }
        valuesChanged_.store(true);
    } catch (const std::bad_alloc&) {
        return false;
    }
    rescanValues();
    return true;
}
