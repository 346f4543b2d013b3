/*
 * A test host for the plug-in, built on lilv. World loads either every bundle lilv can find or
 * just one bundle directory, and looks the plug-in up by kPluginUri. Host instantiates it with
 * URID map and unmap, a worker, a log and, optionally, the midnam update feature, and connects
 * every control port to a float in controls_. Each run() builds the MIDI and control sequences,
 * connects the atom and audio buffers, and runs one block while counting allocations, including
 * the delivery of worker answers. It then checks the guard areas past each buffer and collects
 * what the plug-in wrote on notify and patch_out. State saving, state restoring and presets go
 * through lilv_state, with PortValues carrying port values by symbol.
 */
#include "tests/lv2/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/lv2/allocation_counter.h"
#include "tools/lv2kit/port_values.h"

namespace lv2test {

// An empty bundle loads every bundle on the LV2 path; otherwise only the one directory given is
// loaded.
World::World(const std::string& bundle) : world_(lilv_world_new()) {
    if (bundle.empty()) {
        lilv_world_load_all(world_);
        return;
    }
    std::string path = bundle;
    if (path.back() != '/') {
        path += '/';
    }
    LilvNode* uri = lilv_new_file_uri(world_, nullptr, path.c_str());
    lilv_world_load_bundle(world_, uri);
    lilv_node_free(uri);
}

World::~World() {
    lilv_world_free(world_);
}

// Returns nullptr when no loaded bundle describes kPluginUri; the Host constructor throws in that
// case.
const LilvPlugin* World::plugin() const {
    LilvNode* uri = lilv_new_uri(world_, kPluginUri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    return found;
}

// The type is left at its default, so writeSequence sends the three bytes as a midi:MidiEvent.
Event midi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Event event;
    event.frame = frame;
    event.bytes = {status, data1, data2};
    return event;
}

// The log feature's handle points at this object; it is held through a unique_ptr, so that address
// stays fixed for the instance's lifetime.
struct Host::LogHandle {
    std::mutex mutex;
    std::vector<std::string> lines;
    LV2_Log_Log feature{};
    lv2kit::UridMap* urids = nullptr;

    static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
        auto* self = static_cast<LogHandle*>(handle);
        char text[1024];
        // Text beyond 1023 characters is cut off, but the returned length is the full length
        // vsnprintf reports.
        const int length = std::vsnprintf(text, sizeof text, format, args);
        // Each line starts with the URI of the message's type, or "?" when the URID is not one the
        // map knows.
        const char* kind = self->urids->unmap(type);
        // The lock is taken only for the append; formatting happens outside it.
        std::lock_guard lock(self->mutex);
        self->lines.push_back(std::string(kind != nullptr ? kind : "?") + " " + text);
        return length;
    }
    static int printf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
        va_list args;
        va_start(args, format);
        const int length = vprintf(handle, type, format, args);
        va_end(args);
        return length;
    }
};

namespace {

constexpr const char* kMidnamInterface = "http://ardour.org/lv2/midnam#interface";
constexpr const char* kMidnamUpdate = "http://ardour.org/lv2/midnam#update";

}  // namespace

Host::Host(const World& world, double rate, bool offerMidnamUpdate)
    : log_(std::make_unique<LogHandle>()) {
    world_ = world.world();
    plugin_ = world.plugin();
    if (plugin_ == nullptr) {
        throw std::runtime_error("lilv does not know the plug-in");
    }
    log_->urids = &urids_;
    log_->feature.handle = log_.get();
    log_->feature.printf = &LogHandle::printf;
    log_->feature.vprintf = &LogHandle::vprintf;
    midnamUpdateFeature_.handle = this;
    // The only effect of an update call is to count it in midnamUpdates_.
    midnamUpdateFeature_.update = [](void* handle) {
        ++static_cast<Host*>(handle)->midnamUpdates_;
    };
    featureList_ = {{LV2_URID__map, urids_.mapFeature()},
                    {LV2_URID__unmap, urids_.unmapFeature()},
                    {LV2_WORKER__schedule, worker_.scheduleFeature()},
                    {LV2_LOG__log, &log_->feature}};
    if (offerMidnamUpdate) {
        featureList_.push_back({kMidnamUpdate, &midnamUpdateFeature_});
    }
    // features_ holds pointers into featureList_, so featureList_ must not grow after this loop;
    // LV2 requires the closing nullptr.
    for (const LV2_Feature& feature : featureList_) {
        features_.push_back(&feature);
    }
    features_.push_back(nullptr);

    const std::uint32_t portCount = lilv_plugin_get_num_ports(plugin_);
    controls_.assign(portCount, 0.0f);
    std::vector<float> defaults(portCount, 0.0f);
    lilv_plugin_get_port_ranges_float(plugin_, nullptr, nullptr, defaults.data());
    for (std::uint32_t i = 0; i < portCount; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        symbols_[symbol] = i;
        // Ports without a default come back from lilv as NaN and start at 0.
        controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
    }
    // The classic set: most tests check the instrument bit for bit against the
    // VST 2 plug-in or against its recordings; a test of the concert grand
    // selects it.
    if (const auto soundSet = symbols_.find("sound_set"); soundSet != symbols_.end()) {
        controls_[soundSet->second] = kClassicSoundSet;
    }
    // These three ports are required and portIndex throws without them; notify, control and
    // patch_out are optional.
    midiPort_ = portIndex("midi_in");
    leftPort_ = portIndex("out_left");
    rightPort_ = portIndex("out_right");
    if (const auto notify = symbols_.find("notify"); notify != symbols_.end()) {
        notifyPort_ = notify->second;
    }
    if (const auto port = symbols_.find("control"); port != symbols_.end()) {
        controlPort_ = port->second;
    }
    if (const auto port = symbols_.find("patch_out"); port != symbols_.end()) {
        patchOutPort_ = port->second;
        // 8192 bytes held as 64-bit words, so the atom header is 8-byte aligned.
        patchOutBuffer_.assign(8192 / 8, 0);
    }

    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    // A failed instantiation leaves instance_ null; the destructor then does nothing.
    if (instance_ == nullptr) {
        return;
    }
    workerInterface_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    // Worker answers are handed to the plug-in's work_response on the thread that calls
    // deliverAnswers.
    answer_ = [this](std::uint32_t size, const void* data) {
        workerInterface_->work_response(lilv_instance_get_handle(instance_), size, data);
    };
    // Control ports get their values; the rest are connected before each run.
    LilvNode* controlPort = lilv_new_uri(world.world(), LV2_CORE__ControlPort);
    for (std::uint32_t i = 0; i < portCount; ++i) {
        if (lilv_port_is_a(plugin_, lilv_plugin_get_port_by_index(plugin_, i), controlPort)) {
            // Each control port reads its float straight from controls_, so setControl takes
            // effect at the next run.
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        }
    }
    lilv_node_free(controlPort);
    worker_.start([this](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data) {
        return workerInterface_->work(lilv_instance_get_handle(instance_), respond, handle, size,
                                      data);
    });
    lilv_instance_activate(instance_);
}

Host::~Host() {
    if (instance_ == nullptr) {
        return;
    }
    // Pending work is finished first, and a held worker is released so that stop() can return,
    // before the instance is deactivated and freed.
    settle();
    worker_.hold(false);
    worker_.stop();
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

std::vector<std::string> Host::messages() {
    std::lock_guard lock(log_->mutex);
    // A copy taken under the lock, so the caller can read it while the worker keeps logging.
    return log_->lines;
}

std::uint32_t Host::portIndex(const std::string& symbol) const {
    const auto it = symbols_.find(symbol);
    if (it == symbols_.end()) {
        // An unknown symbol throws, so a misspelled control fails loudly instead of writing out of
        // range.
        throw std::runtime_error("no port " + symbol);
    }
    return it->second;
}

void Host::setControl(const std::string& symbol, float value) {
    controls_[portIndex(symbol)] = value;
}

float Host::control(const std::string& symbol) const {
    return controls_[portIndex(symbol)];
}

namespace {

constexpr std::uint8_t kUnwritten = 0xA5;
constexpr std::size_t kGuardBytes = 64;

}  // namespace

void Host::connectNotify(std::optional<std::uint32_t> capacity) {
    if (!notifyPort_) {
        throw std::runtime_error("the plug-in has no notify port");
    }
    notifyCapacity_ = capacity;
    if (capacity) {
        // Rounded up to whole 8-byte words: a capacity of 100 gives (8 + 100 + 64 + 7) / 8 = 22
        // words, 176 bytes, of which the 68 past the room act as a guard.
        notifyBuffer_.assign((sizeof(LV2_Atom) + *capacity + kGuardBytes + 7) / 8, 0);
    }
    // With no capacity the port is connected to nullptr, as hosts do when they offer no notify
    // buffer.
    lilv_instance_connect_port(instance_, *notifyPort_, capacity ? notifyBuffer_.data() : nullptr);
}

void Host::writeSequence(lv2kit::AtomSequence& buffer, const std::vector<Event>& events,
                         std::uint32_t unit) {
    buffer.clear(urids_.map(LV2_ATOM__Sequence));
    // The unit is written as given, so a test can hand the plug-in any URID, even one that means
    // nothing.
    buffer.sequence()->body.unit = unit;
    const std::uint32_t midiType = urids_.map(LV2_MIDI__MidiEvent);
    for (const Event& event : events) {
        LV2_Atom_Event* record =
            buffer.append(event.frame, event.type != 0 ? event.type : midiType, event.bytes.data(),
                          static_cast<std::uint32_t>(event.bytes.size()));
        // append returns nullptr once the sequence is full; the test fails then rather than drop
        // events silently.
        if (record == nullptr) {
            throw std::runtime_error("more events than a sequence holds");
        }
        if (event.claimedSize != 0) {
            // Only the header's size changes after the bytes are copied, so the event claims more
            // than it holds.
            record->body.size = event.claimedSize;
        }
    }
}

Stereo Host::run(std::uint32_t frames, const std::vector<Event>& events) {
    // One frame more than asked on each channel, filled with values the plug-in will not produce,
    // serves as a guard.
    Stereo out{std::vector<float>(frames + 1, 123.0f), std::vector<float>(frames + 1, -321.0f)};
    // The sequences are built before the run, so that their making is not counted.
    writeSequence(sequence_, events, midiUnit_);
    if (controlPort_) {
        // Queued control events are sent in this one block and then dropped, so each one arrives
        // exactly once.
        writeSequence(controlSequence_, control_);
        control_.clear();
        lilv_instance_connect_port(instance_, *controlPort_, controlSequence_.data());
    }
    if (patchOutPort_) {
        auto* atom = reinterpret_cast<LV2_Atom*>(patchOutBuffer_.data());
        // Room is stated as hosts do: the buffer less the atom header, 8184 bytes, typed Chunk.
        atom->size = static_cast<std::uint32_t>(patchOutBuffer_.size() * 8 - sizeof(LV2_Atom));
        atom->type = urids_.map(LV2_ATOM__Chunk);
        lilv_instance_connect_port(instance_, *patchOutPort_, patchOutBuffer_.data());
    }
    lilv_instance_connect_port(instance_, midiPort_, sequence_.data());
    lilv_instance_connect_port(instance_, leftPort_, out.left.data());
    lilv_instance_connect_port(instance_, rightPort_, out.right.data());
    // The room the plug-in may fill, stated as hosts do: the size of the atom,
    // whose type is Chunk until the plug-in writes a sequence there.
    auto* notifyBytes = reinterpret_cast<std::uint8_t*>(notifyBuffer_.data());
    if (notifyCapacity_) {
        // The whole buffer, guard included, is filled with kUnwritten, so any byte the plug-in
        // writes past its room shows.
        std::memset(notifyBytes, kUnwritten, notifyBuffer_.size() * 8);
        auto* atom = reinterpret_cast<LV2_Atom*>(notifyBytes);
        atom->size = *notifyCapacity_;
        atom->type = urids_.map(LV2_ATOM__Chunk);
    }
    // Counting spans the run and the delivery of worker answers, both of which the real-time path
    // must do without allocating.
    startCountingAllocations();
    lilv_instance_run(instance_, frames);
    deliverAnswers();
    lastAllocations_ = stopCountingAllocations();
    // Notify events are reset every block, while patch_out events accumulate until takePatchOut.
    notified_ = {};
    readPatchOut();
    if (notifyCapacity_) {
        // Everything past the header and the stated capacity must still hold the fill byte.
        const std::size_t room = sizeof(LV2_Atom) + *notifyCapacity_;
        for (std::size_t i = room; i < notifyBuffer_.size() * 8; ++i) {
            if (notifyBytes[i] != kUnwritten) {
                throw std::runtime_error("run() wrote past the notify port's room");
            }
        }
        readNotify();
    }
    // The frame after the block is a guard: run() must not write it.
    if (out.left[frames] != 123.0f || out.right[frames] != -321.0f) {
        throw std::runtime_error("run() wrote past the block");
    }
    // The guard frame is removed, so the caller gets exactly `frames` samples per channel.
    out.left.pop_back();
    out.right.pop_back();
    return out;
}

void Host::readNotify() {
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(notifyBuffer_.data());
    notified_.type = sequence->atom.type;
    notified_.size = sequence->atom.size;
    if (notified_.type != urids_.map(LV2_ATOM__Sequence) ||
        notified_.size < sizeof(LV2_Atom_Sequence_Body) || notified_.size > *notifyCapacity_) {
        return;  // no sequence to read; the test looks at type and size
    }
    const auto* body = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    std::uint32_t position = sizeof(LV2_Atom_Sequence_Body);
    // Each event is a 16-byte header (frame time and atom header) followed by its body, padded to
    // 8 bytes: a 3-byte MIDI event takes 24 bytes.
    while (position + sizeof(LV2_Atom_Event) <= notified_.size) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + position);
        const std::uint32_t atomSize = sizeof(LV2_Atom) + event->body.size;
        // The loop condition guarantees that position plus the header fits, so this subtraction
        // cannot wrap.
        if (event->body.size > notified_.size - position - sizeof(LV2_Atom_Event)) {
            throw std::runtime_error("an output event claims more than the sequence holds");
        }
        const auto* atom = reinterpret_cast<const std::uint8_t*>(&event->body);
        // Stores the event's frame with the bytes of its atom, header included.
        notified_.events.push_back({event->time.frames, {atom, atom + atomSize}});
        position += lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) +
                                      event->body.size);
    }
}

void Host::readPatchOut() {
    if (!patchOutPort_) {
        return;
    }
    const auto* sequence = reinterpret_cast<const LV2_Atom_Sequence*>(patchOutBuffer_.data());
    const std::uint32_t room =
        static_cast<std::uint32_t>(patchOutBuffer_.size() * 8 - sizeof(LV2_Atom));
    // After every run the plug-in must leave a sequence that fits in the room it was given.
    if (sequence->atom.type != urids_.map(LV2_ATOM__Sequence) || sequence->atom.size > room) {
        throw std::runtime_error("run() left no sequence on patch_out");
    }
    const auto* body = reinterpret_cast<const std::uint8_t*>(&sequence->body);
    std::uint32_t position = sizeof(LV2_Atom_Sequence_Body);
    while (position + sizeof(LV2_Atom_Event) <= sequence->atom.size) {
        const auto* event = reinterpret_cast<const LV2_Atom_Event*>(body + position);
        if (event->body.size > sequence->atom.size - position - sizeof(LV2_Atom_Event)) {
            throw std::runtime_error("a patch_out event claims more than the sequence holds");
        }
        const auto* atom = reinterpret_cast<const std::uint8_t*>(&event->body);
        patchOut_.push_back(
            {event->time.frames, {atom, atom + sizeof(LV2_Atom) + event->body.size}});
        position += lv2_atom_pad_size(static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) +
                                      event->body.size);
    }
}

// Hands over everything gathered since the last call and leaves the list empty.
std::vector<OutputEvent> Host::takePatchOut() {
    std::vector<OutputEvent> events;
    events.swap(patchOut_);
    return events;
}

int Host::deliverAnswers() {
    return static_cast<int>(worker_.deliverAnswers(answer_));
}

void Host::settle() {
    // Each round runs an empty block, waits for the worker and delivers its answers; a round that
    // delivers nothing, schedules nothing new and leaves no answer waiting ends the loop.
    for (int round = 0; round < 100000; ++round) {
        const std::uint64_t before = worker_.scheduled();
        run(0);
        waitForWorker();
        const int delivered = deliverAnswers();
        if (delivered == 0 && worker_.scheduled() == before && worker_.answersWaiting() == 0) {
            return;
        }
    }
    // 100000 rounds without settling means the plug-in keeps scheduling work.
    throw std::runtime_error("the plug-in's work never settled");
}

void Host::holdWorker(bool held) {
    worker_.hold(held);
}

void Host::waitForWorker() {
    worker_.waitIdle();
}

// The member pointer chooses which text to fetch; a missing interface or a null result both give
// an empty string.
std::string Host::midnamText(MidnamQuery MidnamInterface::*query) {
    const auto* names = static_cast<const MidnamInterface*>(
        lilv_instance_get_extension_data(instance_, kMidnamInterface));
    if (names == nullptr) {
        return {};
    }
    char* text = (names->*query)(lilv_instance_get_handle(instance_));
    if (text == nullptr) {
        return {};
    }
    std::string copy = text;
    // The text is copied, then released with the plug-in's own free function.
    names->free(text);
    return copy;
}

std::string Host::midnamDocument() {
    return midnamText(&MidnamInterface::midnam);
}

std::string Host::midnamModel() {
    return midnamText(&MidnamInterface::model);
}

namespace {}  // namespace

bool Host::saveState(const std::string& folder) {
    lv2kit::PortValues ports(symbols_, controls_, urids_);
    // Scratch, copy, link and save directories are all the same folder, with a trailing slash.
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    LilvState* state =
        lilv_state_new_from_instance(plugin_, instance_, urids_.mapFeature(), nullptr, dir.c_str(),
                                     dir.c_str(), dir.c_str(), &lv2kit::PortValues::get, &ports,
                                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, features_.data());
    if (state == nullptr) {
        return false;
    }
    // The state is written to state.ttl in that folder; lilv returns 0 on success.
    const int status = lilv_state_save(world_, urids_.mapFeature(), urids_.unmapFeature(), state,
                                       nullptr, dir.c_str(), "state.ttl");
    lilv_state_free(state);
    return status == 0;
}

// Takes ownership of the state and frees it; a null state, such as a file that did not parse or a
// label that matched nothing, returns false.
bool Host::restore(LilvState* state, bool withPorts) {
    if (state == nullptr) {
        return false;
    }
    lv2kit::PortValues ports(symbols_, controls_, urids_);
    // Without ports no setter is passed, so the controls keep their current values and only the
    // plug-in's own state is restored.
    lilv_state_restore(state, instance_, withPorts ? &lv2kit::PortValues::set : nullptr, &ports, 0,
                       features_.data());
    lilv_state_free(state);
    return true;
}

bool Host::restoreState(const std::string& folder) {
    const std::string file = folder + "/state.ttl";
    return restore(lilv_state_new_from_file(world_, urids_.mapFeature(), nullptr, file.c_str()));
}

bool Host::restoreStateWithoutPorts(const std::string& folder) {
    const std::string file = folder + "/state.ttl";
    return restore(lilv_state_new_from_file(world_, urids_.mapFeature(), nullptr, file.c_str()),
                   false);
}

bool Host::restorePreset(const std::string& label) {
    LilvNode* presetClass = lilv_new_uri(world_, LV2_PRESETS__Preset);
    LilvNode* labelUri = lilv_new_uri(world_, LILV_NS_RDFS "label");
    // The plug-in's related resources of class pset:Preset, each loaded so that its rdfs:label can
    // be read.
    LilvNodes* related = lilv_plugin_get_related(plugin_, presetClass);
    LilvState* found = nullptr;
    LILV_FOREACH(nodes, i, related) {
        const LilvNode* preset = lilv_nodes_get(related, i);
        lilv_world_load_resource(world_, preset);
        LilvNode* name = lilv_world_get(world_, preset, labelUri, nullptr);
        // The first preset whose label matches wins; later ones with the same label are ignored.
        if (found == nullptr && name != nullptr && label == lilv_node_as_string(name)) {
            found = lilv_state_new_from_world(world_, urids_.mapFeature(), preset);
        }
        lilv_node_free(name);
    }
    lilv_nodes_free(related);
    lilv_node_free(labelUri);
    lilv_node_free(presetClass);
    return restore(found);
}

}  // namespace lv2test
