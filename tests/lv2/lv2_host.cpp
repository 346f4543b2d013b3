#include "tests/lv2/lv2_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "tests/lv2/allocation_counter.h"

namespace lv2test {

std::uint32_t UridMap::map(const char* uri) {
    std::lock_guard lock(mutex_);
    auto [it, added] = ids_.try_emplace(uri, static_cast<std::uint32_t>(uris_.size() + 1));
    if (added) {
        uris_.emplace_back(uri);
    }
    return it->second;
}

const char* UridMap::unmap(std::uint32_t urid) {
    std::lock_guard lock(mutex_);
    return urid >= 1 && urid <= uris_.size() ? uris_[urid - 1].c_str() : nullptr;
}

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

const LilvPlugin* World::plugin() const {
    LilvNode* uri = lilv_new_uri(world_, kPluginUri);
    const LilvPlugin* found = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
    lilv_node_free(uri);
    return found;
}

Event midi(std::int64_t frame, std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    Event event;
    event.frame = frame;
    event.bytes = {status, data1, data2};
    return event;
}

struct Host::LogHandle {
    std::mutex mutex;
    std::vector<std::string> lines;
    LV2_Log_Log feature{};
    UridMap* urids = nullptr;

    static int vprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
        auto* self = static_cast<LogHandle*>(handle);
        char text[1024];
        const int length = std::vsnprintf(text, sizeof text, format, args);
        const char* kind = self->urids->unmap(type);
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

bool Host::Queue::push(std::uint32_t size, const void* data) {
    if (count == kCapacity || size > Message{}.data.size()) {
        return false;
    }
    Message& slot = slots[(head + count) % kCapacity];
    slot.size = size;
    std::memcpy(slot.data.data(), data, size);
    ++count;
    return true;
}

bool Host::Queue::pop(Message& out) {
    if (count == 0) {
        return false;
    }
    out = slots[head];
    head = (head + 1) % kCapacity;
    --count;
    return true;
}

namespace {

constexpr const char* kMidnamInterface = "http://ardour.org/lv2/midnam#interface";
constexpr const char* kMidnamUpdate = "http://ardour.org/lv2/midnam#update";

}  // namespace

Host::Host(const World& world, double rate, bool offerMidnamUpdate)
    : log_(std::make_unique<LogHandle>()) {
    plugin_ = world.plugin();
    if (plugin_ == nullptr) {
        throw std::runtime_error("lilv does not know the plug-in");
    }
    mapFeature_.handle = &urids_;
    mapFeature_.map = [](LV2_URID_Map_Handle handle, const char* uri) {
        return static_cast<UridMap*>(handle)->map(uri);
    };
    unmapFeature_.handle = &urids_;
    unmapFeature_.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid) {
        return static_cast<UridMap*>(handle)->unmap(urid);
    };
    scheduleFeature_.handle = this;
    scheduleFeature_.schedule_work = &Host::schedule;
    log_->urids = &urids_;
    log_->feature.handle = log_.get();
    log_->feature.printf = &LogHandle::printf;
    log_->feature.vprintf = &LogHandle::vprintf;
    midnamUpdateFeature_.handle = this;
    midnamUpdateFeature_.update = [](void* handle) {
        ++static_cast<Host*>(handle)->midnamUpdates_;
    };
    featureList_ = {{LV2_URID__map, &mapFeature_},
                    {LV2_URID__unmap, &unmapFeature_},
                    {LV2_WORKER__schedule, &scheduleFeature_},
                    {LV2_LOG__log, &log_->feature}};
    if (offerMidnamUpdate) {
        featureList_.push_back({kMidnamUpdate, &midnamUpdateFeature_});
    }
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
        controls_[i] = std::isnan(defaults[i]) ? 0.0f : defaults[i];
    }
    midiPort_ = portIndex("midi_in");
    leftPort_ = portIndex("out_left");
    rightPort_ = portIndex("out_right");
    sequence_.assign(8192, 0);

    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (instance_ == nullptr) {
        return;
    }
    worker_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    for (std::uint32_t i = 0; i < portCount; ++i) {
        if (i != midiPort_ && i != leftPort_ && i != rightPort_) {
            lilv_instance_connect_port(instance_, i, &controls_[i]);
        }
    }
    thread_ = std::thread([this] { workerLoop(); });
    lilv_instance_activate(instance_);
}

Host::~Host() {
    if (instance_ == nullptr) {
        return;
    }
    settle();
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        held_ = false;
    }
    wake_.notify_all();
    thread_.join();
    lilv_instance_deactivate(instance_);
    lilv_instance_free(instance_);
}

std::vector<std::string> Host::messages() {
    std::lock_guard lock(log_->mutex);
    return log_->lines;
}

std::uint32_t Host::portIndex(const std::string& symbol) const {
    const auto it = symbols_.find(symbol);
    if (it == symbols_.end()) {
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

Stereo Host::run(std::uint32_t frames, const std::vector<Event>& events) {
    Stereo out{std::vector<float>(frames + 1, 123.0f), std::vector<float>(frames + 1, -321.0f)};
    // The sequence is built before the run, so that its making is not counted.
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequence_.data());
    sequence->atom.type = urids_.map(LV2_ATOM__Sequence);
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
    sequence->body.unit = 0;
    sequence->body.pad = 0;
    const std::uint32_t midiType = urids_.map(LV2_MIDI__MidiEvent);
    for (const Event& event : events) {
        auto* record =
            reinterpret_cast<LV2_Atom_Event*>(reinterpret_cast<std::uint8_t*>(&sequence->body) +
                                              lv2_atom_pad_size(sequence->atom.size));
        record->time.frames = event.frame;
        record->body.type = event.type != 0 ? event.type : midiType;
        record->body.size = static_cast<std::uint32_t>(event.bytes.size());
        if (!event.bytes.empty()) {
            std::memcpy(record + 1, event.bytes.data(), event.bytes.size());
        }
        sequence->atom.size =
            lv2_atom_pad_size(sequence->atom.size) +
            static_cast<std::uint32_t>(sizeof(LV2_Atom_Event) + event.bytes.size());
        if (event.claimedSize != 0) {
            record->body.size = event.claimedSize;
        }
    }
    lilv_instance_connect_port(instance_, midiPort_, sequence);
    lilv_instance_connect_port(instance_, leftPort_, out.left.data());
    lilv_instance_connect_port(instance_, rightPort_, out.right.data());
    startCountingAllocations();
    lilv_instance_run(instance_, frames);
    deliverAnswers();
    lastAllocations_ = stopCountingAllocations();
    // The frame after the block is a guard: run() must not write it.
    if (out.left[frames] != 123.0f || out.right[frames] != -321.0f) {
        throw std::runtime_error("run() wrote past the block");
    }
    out.left.pop_back();
    out.right.pop_back();
    return out;
}

int Host::deliverAnswers() {
    int delivered = 0;
    Message answer;
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            if (!answers_.pop(answer)) {
                break;
            }
        }
        worker_->work_response(lilv_instance_get_handle(instance_), answer.size,
                               answer.data.data());
        ++delivered;
    }
    return delivered;
}

void Host::settle() {
    for (int round = 0; round < 100000; ++round) {
        long before;
        {
            std::lock_guard lock(mutex_);
            before = scheduled_;
        }
        run(0);
        waitForWorker();
        const int delivered = deliverAnswers();
        std::lock_guard lock(mutex_);
        if (delivered == 0 && scheduled_ == before && answers_.count == 0) {
            return;
        }
    }
    throw std::runtime_error("the plug-in's work never settled");
}

void Host::holdWorker(bool held) {
    {
        std::lock_guard lock(mutex_);
        held_ = held;
    }
    wake_.notify_all();
}

void Host::waitForWorker() {
    std::unique_lock lock(mutex_);
    idle_.wait(lock, [this] { return held_ || (jobs_.count == 0 && !busy_); });
}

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
    names->free(text);
    return copy;
}

std::string Host::midnamDocument() {
    return midnamText(&MidnamInterface::midnam);
}

std::string Host::midnamModel() {
    return midnamText(&MidnamInterface::model);
}

LV2_Worker_Status Host::schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                 const void* data) {
    auto* self = static_cast<Host*>(handle);
    {
        std::lock_guard lock(self->mutex_);
        if (!self->jobs_.push(size, data)) {
            return LV2_WORKER_ERR_NO_SPACE;
        }
        ++self->scheduled_;
    }
    self->wake_.notify_one();
    return LV2_WORKER_SUCCESS;
}

LV2_Worker_Status Host::respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                const void* data) {
    auto* self = static_cast<Host*>(handle);
    std::lock_guard lock(self->mutex_);
    return self->answers_.push(size, data) ? LV2_WORKER_SUCCESS : LV2_WORKER_ERR_NO_SPACE;
}

void Host::workerLoop() {
    Message job;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            busy_ = false;
            idle_.notify_all();
            wake_.wait(lock, [this] { return stopping_ || (!held_ && jobs_.count > 0); });
            if (stopping_ && jobs_.count == 0) {
                return;
            }
            if (held_ && !stopping_) {
                continue;
            }
            jobs_.pop(job);
            busy_ = true;
        }
        worker_->work(lilv_instance_get_handle(instance_), &Host::respond, this, job.size,
                      job.data.data());
    }
}

}  // namespace lv2test
