/*
 * Hosts one LV2 instrument plug-in through lilv for offline rendering. open loads the bundle,
 * checks that every feature the plug-in requires is offered here, sorts the ports into roles,
 * instantiates the plug-in, starts the worker and connects the ports. Each run builds one MIDI
 * atom sequence from the caller's events, points the two audio outputs at the caller's buffers,
 * runs the plug-in and delivers worker answers. settle repeats empty runs until no new work is
 * scheduled. The plug-in reads control values directly from portValues_, so setControl takes
 * effect on the next run; log warnings are kept in warnings_ and other log messages go to stderr.
 */
#include "tools/lv2host/plugin_host.h"

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace lv2host {
namespace {

// A plug-in whose work keeps scheduling more work never settles: give up.
constexpr int kSettleRounds = 1000;

// A node that frees itself.
struct Node {
    // Owns a node from lilv_new_uri or lilv_new_file_uri and frees it at scope end. The conversion
    // lets it go straight into lilv calls, and copying is deleted so the node is freed once.
    LilvNode* node;
    explicit Node(LilvNode* n) : node(n) {}
    ~Node() { lilv_node_free(node); }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    operator const LilvNode*() const { return node; }
};

}  // namespace

PluginHost::PluginHost() = default;

PluginHost::~PluginHost() {
    // Deactivates before freeing the instance, and frees the world last because plugin_ belongs to
    // it.
    if (instance_ != nullptr) {
        deactivate();
        lilv_instance_free(instance_);
    }
    if (world_ != nullptr) {
        lilv_world_free(world_);
    }
}

std::unique_ptr<PluginHost> PluginHost::open(const std::string& bundle, const std::string& uri,
                                             double rate, std::uint32_t maxBlock,
                                             std::string& error) {
    std::unique_ptr<PluginHost> host(new PluginHost);
    // On any failure the half-loaded host is destroyed here, and its destructor releases whatever
    // load got to; error then holds the reason.
    if (!host->load(bundle, uri, rate, maxBlock, error)) {
        return nullptr;
    }
    return host;
}

bool PluginHost::load(const std::string& bundle, const std::string& uri, double rate,
                      std::uint32_t maxBlock, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code code;
    // The error_code overloads keep filesystem errors from throwing, so an unreadable path just
    // counts as missing.
    if (!fs::is_directory(bundle, code)) {
        error = "no LV2 bundle folder at " + bundle;
        return false;
    }
    if (!fs::is_regular_file(fs::path(bundle) / "manifest.ttl", code)) {
        error = bundle + " is not an LV2 bundle: it has no manifest.ttl";
        return false;
    }
    // lilv takes a bundle as a folder URI with its trailing slash.
    std::string folder = fs::absolute(bundle, code).lexically_normal().string();
    // For example, a relative plug.lv2 becomes the current directory's absolute path followed by
    // plug.lv2/.
    if (folder.empty() || folder.back() != '/') {
        folder += '/';
    }
    world_ = lilv_world_new();
    {
        // The scoped blocks free each URI node as soon as the call using it returns.
        const Node bundleUri(lilv_new_file_uri(world_, nullptr, folder.c_str()));
        lilv_world_load_bundle(world_, bundleUri);
    }
    {
        const Node pluginUri(lilv_new_uri(world_, uri.c_str()));
        // plugin_ is owned by world_ and is never freed on its own.
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), pluginUri);
    }
    if (plugin_ == nullptr) {
        error = bundle + " holds no LV2 plug-in " + uri;
        return false;
    }

    // The handle is this, so the static log callbacks can reach warnings_ and warningType_.
    logFeature_ = {this, &PluginHost::logPrintf, &PluginHost::logVprintf};
    warningType_ = urids_.map(LV2_LOG__Warning);
    chunkType_ = urids_.map(LV2_ATOM__Chunk);
    sequenceType_ = urids_.map(LV2_ATOM__Sequence);
    midiType_ = urids_.map(LV2_MIDI__MidiEvent);
    // A maxBlock of 0 is raised to 1 so no buffer is empty. The advertised maximum is clamped to
    // INT32_MAX because it is sent as a 32-bit atom Int; with maxBlock 4096 the options say 0 to
    // 4096.
    maxBlock_ = std::max<std::uint32_t>(maxBlock, 1);
    blockLength_[0] = 0;
    blockLength_[1] = static_cast<std::int32_t>(std::min<std::uint32_t>(maxBlock_, INT32_MAX));
    const LV2_URID intType = urids_.map(LV2_ATOM__Int);
    // Options point into blockLength_, which must therefore outlive the instance; the final entry
    // with a null value ends the list.
    options_ = {
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__minBlockLength), sizeof(std::int32_t),
         intType, &blockLength_[0]},
        {LV2_OPTIONS_INSTANCE, 0, urids_.map(LV2_BUF_SIZE__maxBlockLength), sizeof(std::int32_t),
         intType, &blockLength_[1]},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr},
    };
    // boundedBlockLength carries no data; it is listed so a plug-in that requires it passes the
    // check below.
    featureList_ = {{LV2_URID__map, urids_.mapFeature()},
                    {LV2_URID__unmap, urids_.unmapFeature()},
                    {LV2_LOG__log, &logFeature_},
                    {LV2_WORKER__schedule, worker_.scheduleFeature()},
                    {LV2_OPTIONS__options, options_.data()},
                    {LV2_BUF_SIZE__boundedBlockLength, nullptr}};
    // features_ holds pointers into featureList_, so featureList_ must not grow afterwards; the
    // trailing null ends the array lilv hands on.
    for (const LV2_Feature& feature : featureList_) {
        features_.push_back(&feature);
    }
    features_.push_back(nullptr);

    // A plug-in that needs what this host lacks would refuse or misbehave.
    LilvNodes* required = lilv_plugin_get_required_features(plugin_);
    LILV_FOREACH(nodes, i, required) {
        const char* feature = lilv_node_as_uri(lilv_nodes_get(required, i));
        const bool offered =
            std::any_of(featureList_.begin(), featureList_.end(),
                        [&](const LV2_Feature& f) { return std::strcmp(f.URI, feature) == 0; });
        if (!offered) {
            error = uri + " needs the LV2 feature " + feature + ", which this tool does not offer";
            lilv_nodes_free(required);
            return false;
        }
    }
    lilv_nodes_free(required);

    // Ports are sorted before instantiation so a plug-in without a MIDI input or stereo outputs
    // fails early, but connecting them needs the instance.
    if (!connectPorts(error)) {
        return false;
    }
    instance_ = lilv_plugin_instantiate(plugin_, rate, features_.data());
    if (instance_ == nullptr) {
        error = "the LV2 plug-in " + uri + " in " + bundle + " did not start";
        return false;
    }
    // Null for a plug-in without a worker interface; scheduled work then gets
    // LV2_WORKER_ERR_UNKNOWN.
    workerInterface_ = static_cast<const LV2_Worker_Interface*>(
        lilv_instance_get_extension_data(instance_, LV2_WORKER__interface));
    worker_.start([this](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                         std::uint32_t size, const void* data) {
        if (workerInterface_ == nullptr || workerInterface_->work == nullptr) {
            return LV2_WORKER_ERR_UNKNOWN;
        }
        return workerInterface_->work(lilv_instance_get_handle(instance_), respond, handle, size,
                                      data);
    });
    // Each port is bound to storage that must stay in place: portValues_, silence_, scratch_ and
    // the atom buffers must not be resized after this, or the plug-in would keep stale pointers.
    // The audio outputs are bound in each run instead.
    for (const auto& [index, control] : controls_) {
        lilv_instance_connect_port(instance_, control.index, &portValues_[control.index]);
    }
    for (const std::uint32_t index : controlOutputs_) {
        lilv_instance_connect_port(instance_, index, &portValues_[index]);
    }
    for (const std::uint32_t index : silentInputs_) {
        lilv_instance_connect_port(instance_, index, silence_.data());
    }
    for (auto& [index, buffer] : scratch_) {
        lilv_instance_connect_port(instance_, index, buffer.data());
    }
    lilv_instance_connect_port(instance_, midiPort_, midiSequence_.data());
    for (auto& [index, buffer] : atomInputs_) {
        lilv_instance_connect_port(instance_, index, buffer.data());
    }
    for (auto& [index, buffer] : atomOutputs_) {
        lilv_instance_connect_port(instance_, index, buffer.data());
    }
    return true;
}

bool PluginHost::connectPorts(std::string& error) {
    const Node inputClass(lilv_new_uri(world_, LV2_CORE__InputPort));
    const Node controlClass(lilv_new_uri(world_, LV2_CORE__ControlPort));
    const Node audioClass(lilv_new_uri(world_, LV2_CORE__AudioPort));
    const Node atomClass(lilv_new_uri(world_, LV2_ATOM__AtomPort));
    const Node midiEvent(lilv_new_uri(world_, LV2_MIDI__MidiEvent));

    const std::uint32_t count = lilv_plugin_get_num_ports(plugin_);
    // lilv leaves NaN where the plug-in gives no range or default, which the control branch below
    // relies on.
    portValues_.assign(count, 0.0f);
    std::vector<float> minimums(count), maximums(count), defaults(count);
    lilv_plugin_get_port_ranges_float(plugin_, minimums.data(), maximums.data(), defaults.data());
    // One shared silent buffer of maxBlock_ frames feeds every audio or CV input.
    silence_.assign(maxBlock_, 0.0f);
    std::uint32_t audioOutputs = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin_, port));
        const bool input = lilv_port_is_a(plugin_, port, inputClass);
        if (lilv_port_is_a(plugin_, port, controlClass)) {
            // A port without a default starts at its minimum, or 0.
            float value = defaults[i];
            // Example: no default and a minimum of 20 starts the port at 20; with neither, it
            // starts at 0.
            if (std::isnan(value)) {
                value = std::isnan(minimums[i]) ? 0.0f : minimums[i];
            }
            portValues_[i] = value;
            if (input) {
                controls_[symbol] = {i, minimums[i], maximums[i]};
            } else {
                controlOutputs_.push_back(i);
            }
        } else if (lilv_port_is_a(plugin_, port, atomClass)) {
            // Only the first MIDI-capable atom input takes the MIDI role; any further one is
            // treated as a plain atom input and gets an empty sequence each run.
            if (input && midiPort_ == UINT32_MAX &&
                lilv_port_supports_event(plugin_, port, midiEvent)) {
                midiPort_ = i;
            } else if (input) {
                // Sized for an empty sequence header only.
                atomInputs_.emplace_back(i, lv2kit::AtomSequence(sizeof(LV2_Atom_Sequence)));
            } else {
                atomOutputs_.emplace_back(i, lv2kit::AtomSequence(kAtomOutputBytes));
            }
        } else if (input) {
            // Audio and CV inputs: an instrument gets silence there.
            silentInputs_.push_back(i);
        } else if (lilv_port_is_a(plugin_, port, audioClass) && audioOutputs < 2) {
            // The first two audio outputs are the stereo pair.
            (audioOutputs++ == 0 ? leftPort_ : rightPort_) = i;
        } else {
            // Further audio outputs, CV outputs and any other output write into a scratch buffer
            // that is never read.
            scratch_.emplace_back(i, std::vector<float>(maxBlock_, 0.0f));
        }
    }
    // Checking rightPort_ also covers leftPort_, because the right port is only set after the
    // left, so a plug-in with a single audio output fails here.
    if (midiPort_ == UINT32_MAX || rightPort_ == UINT32_MAX) {
        error = "the LV2 plug-in has no MIDI input or no pair of audio outputs";
        return false;
    }
    return true;
}

bool PluginHost::setControl(const std::string& symbol, float value) {
    // The value is not clamped to the port's range. Control outputs are not in controls_, so
    // setting one returns false.
    const auto it = controls_.find(symbol);
    if (it == controls_.end()) {
        return false;
    }
    portValues_[it->second.index] = value;
    return true;
}

bool PluginHost::hasControl(const std::string& symbol) const {
    return controls_.count(symbol) != 0;
}

float PluginHost::control(const std::string& symbol) const {
    const auto it = controls_.find(symbol);
    // An unknown symbol gives NaN, as minimum and maximum also do.
    return it == controls_.end() ? NAN : portValues_[it->second.index];
}

float PluginHost::minimum(const std::string& symbol) const {
    const auto it = controls_.find(symbol);
    return it == controls_.end() ? NAN : it->second.minimum;
}

float PluginHost::maximum(const std::string& symbol) const {
    const auto it = controls_.find(symbol);
    return it == controls_.end() ? NAN : it->second.maximum;
}

void PluginHost::activate() {
    // Repeated calls do nothing, and the destructor relies on deactivate being just as safe to
    // repeat.
    if (!active_) {
        lilv_instance_activate(instance_);
        active_ = true;
    }
}

void PluginHost::deactivate() {
    if (active_) {
        lilv_instance_deactivate(instance_);
        active_ = false;
    }
}

// Atom inputs are reset to empty sequences before every run, so the plug-in never sees the
// previous block's contents.
void PluginHost::prepareAtomBuffers() {
    for (auto& [index, buffer] : atomInputs_) {
        buffer.clear(sequenceType_);
    }
    // An output's size says how much the plug-in may write.
    for (auto& [index, buffer] : atomOutputs_) {
        buffer.offerRoom(chunkType_);
    }
}

void PluginHost::run(std::uint32_t frames, const MidiEvent* events, std::size_t count, float* left,
                     float* right) {
    // frames is clamped to the size the buffers were made for, and event frames are clamped into
    // the block: with 256 frames an event at 300 lands on 255, and with 0 frames on 0.
    frames = std::min(frames, maxBlock_);
    midiSequence_.clear(sequenceType_);
    for (std::size_t i = 0; i < count; ++i) {
        const MidiEvent& event = events[i];
        // At most three MIDI bytes are passed on, so a longer message keeps only its first three.
        const std::uint32_t size = std::min<std::uint8_t>(event.size, 3);
        const std::uint32_t frame = std::min(event.frame, frames > 0 ? frames - 1 : 0);
        if (midiSequence_.append(frame, midiType_, event.bytes, size) == nullptr) {
            break;  // more than a block can carry; never with the engine's event store
        }
    }
    prepareAtomBuffers();
    // The caller's buffers are bound anew each run, so they need only hold at least frames values
    // for the length of this call.
    lilv_instance_connect_port(instance_, leftPort_, left);
    lilv_instance_connect_port(instance_, rightPort_, right);
    lilv_instance_run(instance_, frames);
    deliverAnswers();
}

void PluginHost::deliverAnswers() {
    // An answer may lead to more work, whose answers are handed on in turn.
    worker_.deliverAnswers([this](std::uint32_t size, const void* data) {
        if (workerInterface_ != nullptr && workerInterface_->work_response != nullptr) {
            workerInterface_->work_response(lilv_instance_get_handle(instance_), size, data);
        }
    });
    // end_run is called once per run, after the answers, when the plug-in provides it.
    if (workerInterface_ != nullptr && workerInterface_->end_run != nullptr) {
        workerInterface_->end_run(lilv_instance_get_handle(instance_));
    }
}

void PluginHost::settle() {
    // Runs zero-frame blocks until a round schedules no new work, for at most kSettleRounds
    // rounds. Both outputs share silence_, and with 0 frames nothing is written into it. Each run
    // delivers answers, so answers from one round's work reach the plug-in in the next.
    for (int round = 0; round < kSettleRounds; ++round) {
        const std::uint64_t before = worker_.scheduled();
        run(0, nullptr, 0, silence_.data(), silence_.data());
        if (worker_.scheduled() == before) {
            return;
        }
    }
}

int PluginHost::logPrintf(LV2_Log_Handle handle, LV2_URID type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Forwards to logVprintf, which does all the work.
    const int length = logVprintf(handle, type, format, args);
    va_end(args);
    return length;
}

int PluginHost::logVprintf(LV2_Log_Handle handle, LV2_URID type, const char* format, va_list args) {
    auto* self = static_cast<PluginHost*>(handle);
    if (self == nullptr || format == nullptr) {
        return 0;
    }
    // A type of 0, an unmapped URID, never counts as a warning even if warningType_ failed to map.
    if (type != self->warningType_ || type == 0) {
        // Errors go where the tool's own do; a render that loads an
        // instrument which reported one treats it as broken.
        return std::vfprintf(stderr, format, args);
    }
    // A va_list can be used only once, so a copy measures the length before the real formatting.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length < 0) {
        return length;
    }
    // One extra byte for the terminating null that vsnprintf writes; it is trimmed off again after
    // formatting.
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, args);
    text.resize(static_cast<std::size_t>(length));
    // Example: "bad value %d\n" with 7 measures 12 characters and is stored as "bad value 7".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    self->warnings_.push_back(std::move(text));
    // Returns the length before trimming, as printf would.
    return length;
}

}  // namespace lv2host
