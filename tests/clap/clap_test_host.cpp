/*
 * A small CLAP host for tests. Module opens a plug-in library with dlopen and resolves its
 * clap_entry and plug-in factory. Host creates the factory's first plug-in and offers it params,
 * log and, when asked, timer-support host extensions; these record rescans, flush requests, the
 * timer and log lines in the Host's own fields. process() turns Event values into time-sorted CLAP
 * records, runs one process() call into two channels while counting allocations, and keeps the
 * parameter values the plug-in sends out. State is saved and loaded through streams that move only
 * a limited number of bytes per call.
 */
#include "tests/clap/clap_test_host.h"

#include <clap/ext/state.h>
#include <clap/plugin-factory.h>
#include <clap/process.h>
#include <clap/stream.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "plugin/clap/render_mode.h"
#include "tests/lv2/allocation_counter.h"

namespace claptest {

// Velocity goes into value unscaled, as 0 to 1; toRecord copies it into the CLAP note event's
// velocity.
Event noteOn(std::uint32_t frame, int key, double velocity, int channel) {
    Event event;
    event.frame = frame;
    event.kind = Event::Kind::kNoteOn;
    event.key = static_cast<std::int16_t>(key);
    event.channel = static_cast<std::int16_t>(channel);
    event.value = velocity;
    return event;
}

// A velocity-0 note-on with its kind changed, so the off carries key and channel the same way as
// the on.
Event noteOff(std::uint32_t frame, int key, int channel) {
    Event event = noteOn(frame, key, 0.0, channel);
    event.kind = Event::Kind::kNoteOff;
    return event;
}

// Raw three-byte MIDI, with the channel in the status byte; toRecord copies the bytes unchanged.
Event midi(std::uint32_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Event event;
    event.frame = frame;
    event.kind = Event::Kind::kMidi;
    event.midi[0] = status;
    event.midi[1] = data1;
    event.midi[2] = data2;
    return event;
}

// Only frame, id and value are set here; toRecord fills every other target field with -1.
Event parameter(std::uint32_t frame, clap_id id, double value) {
    Event event;
    event.frame = frame;
    event.kind = Event::Kind::kParameter;
    event.parameter = id;
    event.value = value;
    return event;
}

namespace {

// The CLAP records of a block's events, made before the block is processed.
union Record {
    // Every CLAP event struct begins with clap_event_header_t, so header points at the start of
    // whichever event is stored, and the union is as large as the largest of them.
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t parameter;
};

Record toRecord(const Event& event) {
    // Zero-initialised so that fields a kind does not set, such as the MIDI event's port index,
    // are 0.
    Record record{};
    clap_event_header_t& header = record.header;
    header.time = event.frame;
    header.space_id = CLAP_CORE_EVENT_SPACE_ID;
    switch (event.kind) {
        case Event::Kind::kNoteOn:
        case Event::Kind::kNoteOff:
            header.size = sizeof(clap_event_note_t);
            header.type =
                event.kind == Event::Kind::kNoteOn ? CLAP_EVENT_NOTE_ON : CLAP_EVENT_NOTE_OFF;
            // A note id of -1 means no particular voice, per CLAP.
            record.note.note_id = -1;
            record.note.port_index = 0;
            record.note.channel = event.channel;
            record.note.key = event.key;
            record.note.velocity = event.value;
            break;
        case Event::Kind::kMidi:
            header.size = sizeof(clap_event_midi_t);
            header.type = CLAP_EVENT_MIDI;
            std::memcpy(record.midi.data, event.midi, 3);
            break;
        case Event::Kind::kParameter:
            header.size = sizeof(clap_event_param_value_t);
            header.type = CLAP_EVENT_PARAM_VALUE;
            record.parameter.param_id = event.parameter;
            record.parameter.note_id = -1;
            // -1 in port, channel, key and note id makes the value apply to the parameter as a
            // whole rather than to one note.
            record.parameter.port_index = -1;
            record.parameter.channel = -1;
            record.parameter.key = -1;
            record.parameter.value = event.value;
            break;
    }
    return record;
}

// Owns the records and exposes them through clap_input_events_t, whose callbacks find this object
// through ctx; the list must not move after it is built, and it stays a local inside process() or
// flush().
struct EventList {
    std::vector<Record> records;
    clap_input_events_t in{};
    explicit EventList(std::vector<Event> events) {
        // CLAP wants input events in time order; the sort is stable, so events on one frame keep
        // the caller's order, such as a setting placed before the note it prepares.
        std::stable_sort(events.begin(), events.end(),
                         [](const Event& a, const Event& b) { return a.frame < b.frame; });
        for (const Event& event : events) {
            records.push_back(toRecord(event));
        }
        in.ctx = this;
        // Capture-free lambdas convert to the plain function pointers that the struct holds.
        in.size = [](const clap_input_events_t* list) {
            return static_cast<std::uint32_t>(static_cast<EventList*>(list->ctx)->records.size());
        };
        in.get = [](const clap_input_events_t* list,
                    std::uint32_t index) -> const clap_event_header_t* {
            auto* self = static_cast<EventList*>(list->ctx);
            // An index past the end gives null instead of reading outside the vector.
            return index < self->records.size() ? &self->records[index].header : nullptr;
        };
    }
};

// Keeps the parameter values the plug-in sends in `sent`.
clap_output_events_t keepingOutput(std::vector<std::pair<clap_id, double>>& sent) {
    // Cleared first, so sent_ holds only the values from the latest process() or flush() call.
    sent.clear();
    clap_output_events_t out{};
    out.ctx = &sent;
    out.try_push = [](const clap_output_events_t* list, const clap_event_header_t* header) {
        // Only core parameter-value events that are large enough are kept; every other event is
        // accepted and dropped.
        if (header->space_id == CLAP_CORE_EVENT_SPACE_ID &&
            header->type == CLAP_EVENT_PARAM_VALUE &&
            header->size >= sizeof(clap_event_param_value_t)) {
            const auto* event = reinterpret_cast<const clap_event_param_value_t*>(header);
            static_cast<std::vector<std::pair<clap_id, double>>*>(list->ctx)->emplace_back(
                event->param_id, event->value);
        }
        // Always reports success, so the plug-in never sees a full queue.
        return true;
    };
    return out;
}

}  // namespace

Module::Module(const std::string& path) {
    // RTLD_NOW resolves every symbol at load, so a missing symbol fails here rather than in the
    // middle of a test.
    library_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library_ == nullptr) {
        return;
    }
    entry_ = static_cast<const clap_plugin_entry_t*>(dlsym(library_, "clap_entry"));
    // entry_ is cleared on a failed init so the destructor never calls deinit on an entry that did
    // not initialise; the library itself stays open until destruction.
    if (entry_ == nullptr || !entry_->init(path.c_str())) {
        entry_ = nullptr;
        return;
    }
    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// For an entry linked into the test itself: no library is opened, and entry_ stays null if init
// fails.
Module::Module(const clap_plugin_entry_t& entry, const std::string& path) {
    if (!entry.init(path.c_str())) {
        return;
    }
    entry_ = &entry;
    factory_ =
        static_cast<const clap_plugin_factory_t*>(entry_->get_factory(CLAP_PLUGIN_FACTORY_ID));
}

// deinit runs before dlclose, while the entry's code is still loaded.
Module::~Module() {
    if (entry_ != nullptr) {
        entry_->deinit();
    }
    if (library_ != nullptr) {
        dlclose(library_);
    }
}

// Every host struct is filled before create_plugin receives host_, since the plug-in can ask for
// host extensions from then on.
Host::Host(const Module& module, bool offerTimers) : offerTimers_(offerTimers) {
    host_.clap_version = CLAP_VERSION;
    // Each static callback reaches this Host through host_data, so a Host must not move once a
    // plug-in holds it.
    host_.host_data = this;
    host_.name = "Korvane test host";
    host_.vendor = "Korvane";
    host_.url = "";
    host_.version = "1";
    host_.get_extension = hostExtension;
    host_.request_restart = [](const clap_host_t*) {};
    host_.request_process = [](const clap_host_t*) {};
    host_.request_callback = [](const clap_host_t*) {};
    hostParams_.rescan = [](const clap_host_t* host, clap_param_rescan_flags) {
        ++static_cast<Host*>(host->host_data)->rescans_;
    };
    hostParams_.clear = [](const clap_host_t*, clap_id, clap_param_clear_flags) {};
    hostParams_.request_flush = [](const clap_host_t* host) {
        ++static_cast<Host*>(host->host_data)->flushRequests_;
    };
    // Hands out the fixed id 7 for any request and records the period; only one timer is tracked,
    // so a second registration replaces the first.
    hostTimers_.register_timer = [](const clap_host_t* host, std::uint32_t period, clap_id* id) {
        auto* self = static_cast<Host*>(host->host_data);
        self->timer_ = 7;
        self->timerPeriod_ = period;
        *id = self->timer_;
        return true;
    };
    hostTimers_.unregister_timer = [](const clap_host_t* host, clap_id id) {
        auto* self = static_cast<Host*>(host->host_data);
        // Refuses any id it did not hand out.
        if (id != self->timer_) {
            return false;
        }
        self->timer_ = CLAP_INVALID_ID;
        return true;
    };
    hostLog_.log = [](const clap_host_t* host, std::int32_t, const char* text) {
        auto* self = static_cast<Host*>(host->host_data);
        // Locked so that entries logged from several threads are appended one at a time.
        const std::lock_guard<std::mutex> lock(self->logMutex_);
        // A null text is kept as an empty entry, so every call still adds to the count.
        self->logged_.emplace_back(text != nullptr ? text : "");
    };
    if (!module.ok() || module.factory()->get_plugin_count(module.factory()) == 0) {
        return;
    }
    const clap_plugin_descriptor_t* descriptor =
        module.factory()->get_plugin_descriptor(module.factory(), 0);
    const clap_plugin_t* plugin =
        module.factory()->create_plugin(module.factory(), &host_, descriptor->id);
    // A plug-in that fails init is destroyed at once, and plugin_ stays null.
    if (plugin != nullptr && !plugin->init(plugin)) {
        plugin->destroy(plugin);
        plugin = nullptr;
    }
    plugin_ = plugin;
}

Host::~Host() {
    if (plugin_ != nullptr) {
        // Stops processing and deactivates before destroy, in the order CLAP requires.
        deactivate();
        plugin_->destroy(plugin_);
    }
}

const void* Host::hostExtension(const clap_host_t* host, const char* id) {
    auto* self = static_cast<Host*>(host->host_data);
    if (std::strcmp(id, CLAP_EXT_TIMER_SUPPORT) == 0) {
        // Withholding timer support is how the editor tests make the editor fall back to a thread
        // of its own.
        return self->offerTimers_ ? &self->hostTimers_ : nullptr;
    }
    if (std::strcmp(id, "clap.log") == 0) {
        return &self->hostLog_;
    }
    return std::strcmp(id, CLAP_EXT_PARAMS) == 0 ? &self->hostParams_ : nullptr;
}

// Deactivates first, so a second activate() restarts the plug-in with the new rate and block size;
// the minimum frame count is 1.
bool Host::activate(double rate, std::uint32_t maxFrames) {
    deactivate();
    active_ = plugin_->activate(plugin_, rate, 1, maxFrames);
    // True only when both activate and start_processing succeed.
    processing_ = active_ && plugin_->start_processing(plugin_);
    return processing_;
}

void Host::deactivate() {
    if (processing_) {
        // Undoes activate() in reverse order.
        plugin_->stop_processing(plugin_);
        processing_ = false;
    }
    if (active_) {
        plugin_->deactivate(plugin_);
        active_ = false;
    }
}

// Goes through the plug-in's own render extension; returns false when the extension is missing or
// refuses the mode.
bool Host::setOffline(bool offline) {
    const auto* render =
        static_cast<const ClapPluginRender*>(plugin_->get_extension(plugin_, kClapRenderExtension));
    return render != nullptr &&
           render->set(plugin_, offline ? kClapRenderOffline : kClapRenderRealtime);
}

Stereo Host::process(std::uint32_t frames, std::vector<Event> events) {
    // Prefilled with values that silence never produces, so frames the plug-in leaves unwritten do
    // not pass for silence.
    Stereo out{std::vector<float>(frames, 123.0f), std::vector<float>(frames, -321.0f)};
    EventList list(std::move(events));
    const clap_output_events_t output = keepingOutput(sent_);
    float* channels[2] = {out.left.data(), out.right.data()};
    clap_audio_buffer_t buffer{};
    buffer.data32 = channels;
    buffer.channel_count = 2;
    clap_process_t process{};
    // -1 tells the plug-in that no steady time is available, per CLAP.
    process.steady_time = -1;
    process.frames_count = frames;
    process.audio_outputs = &buffer;
    process.audio_outputs_count = 1;
    process.in_events = &list.in;
    process.out_events = &output;
    // Counting covers only the plug-in's process() call; building the events and buffers above is
    // not counted.
    lv2test::startCountingAllocations();
    const clap_process_status status = plugin_->process(plugin_, &process);
    lastAllocations_ = lv2test::stopCountingAllocations();
    // Turned into an exception so that no test carries on with half-written buffers.
    if (status == CLAP_PROCESS_ERROR) {
        throw std::runtime_error("the plug-in reported an error from process()");
    }
    return out;
}

const clap_plugin_params_t* Host::params() const {
    return static_cast<const clap_plugin_params_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_PARAMS));
}

std::uint32_t Host::parameterCount() const {
    return params()->count(plugin_);
}

clap_param_info_t Host::parameterInfo(std::uint32_t index) const {
    clap_param_info_t info{};
    if (!params()->get_info(plugin_, index, &info)) {
        throw std::runtime_error("no parameter " + std::to_string(index));
    }
    return info;
}

// A linear search by display name, not by symbol; the first match wins, and a name that is not
// found throws.
clap_id Host::parameterId(const std::string& name) const {
    for (std::uint32_t i = 0; i < parameterCount(); ++i) {
        const clap_param_info_t info = parameterInfo(i);
        if (name == info.name) {
            return info.id;
        }
    }
    throw std::runtime_error("no parameter named " + name);
}

double Host::parameterValue(clap_id id) const {
    double value = 0.0;
    if (!params()->get_value(plugin_, id, &value)) {
        throw std::runtime_error("no value for parameter " + std::to_string(id));
    }
    return value;
}

// Parameter changes outside process(); any values the plug-in echoes back also land in sent_.
void Host::flush(const std::vector<Event>& events) {
    EventList list(events);
    const clap_output_events_t output = keepingOutput(sent_);
    params()->flush(plugin_, &list.in, &output);
}

void Host::fireTimer() {
    const auto* timers = static_cast<const clap_plugin_timer_support_t*>(
        plugin_->get_extension(plugin_, CLAP_EXT_TIMER_SUPPORT));
    // Does nothing before the plug-in registers a timer or after it unregisters it.
    if (timers != nullptr && timer_ != CLAP_INVALID_ID) {
        timers->on_timer(plugin_, timer_);
    }
}

std::optional<std::string> Host::saveState() const {
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    std::string bytes;
    clap_ostream_t stream{};
    stream.ctx = &bytes;
    // A few bytes at a time, as some hosts' streams take them.
    stream.write = [](const clap_ostream_t* s, const void* data, std::uint64_t size) {
        const std::uint64_t taken = std::min<std::uint64_t>(size, 1000);
        static_cast<std::string*>(s->ctx)->append(static_cast<const char*>(data), taken);
        return static_cast<std::int64_t>(taken);
    };
    // nullopt both for a plug-in without the state extension and for a failed save.
    if (state == nullptr || !state->save(plugin_, &stream)) {
        return std::nullopt;
    }
    return bytes;
}

bool Host::loadState(const std::string& bytes) {
    const auto* state =
        static_cast<const clap_plugin_state_t*>(plugin_->get_extension(plugin_, CLAP_EXT_STATE));
    struct Reading {
        const std::string* bytes;
        std::size_t position = 0;
    } reading{&bytes};
    clap_istream_t stream{};
    stream.ctx = &reading;
    stream.read = [](const clap_istream_t* s, void* data, std::uint64_t size) {
        auto* r = static_cast<Reading*>(s->ctx);
        // Gives at most 777 bytes per call and 0 at the end, so the plug-in must loop and find the
        // end from the count: a 2000-byte state arrives as 777, 777 and 446 bytes, then 0.
        const std::uint64_t taken =
            std::min<std::uint64_t>({size, 777, r->bytes->size() - r->position});
        std::memcpy(data, r->bytes->data() + r->position, taken);
        r->position += taken;
        return static_cast<std::int64_t>(taken);
    };
    return state != nullptr && state->load(plugin_, &stream);
}

}  // namespace claptest
