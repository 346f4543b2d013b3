#include "tools/lv2host/vst_bridge.h"

#include <algorithm>
#include <cmath>

namespace lv2host {
namespace {

constexpr const char* kProgramPort = "program";
// More events than the engine ever hands one plug-in for a block.
constexpr std::size_t kEventCapacity = 4096;

}  // namespace

VstBridge::VstBridge(std::unique_ptr<PluginHost> plugin)
    : plugin_(std::move(plugin)), events_(kEventCapacity) {
    effect_.magic = kEffectMagic;
    effect_.dispatcher = &VstBridge::dispatch;
    effect_.processReplacing = &VstBridge::processReplacing;
    effect_.numInputs = 0;
    effect_.numOutputs = 2;
    effect_.numParams = 0;
    effect_.flags = effFlagsCanReplacing | effFlagsIsSynth;
    effect_.object = this;
    const float highest = plugin_->maximum(kProgramPort);
    effect_.numPrograms =
        std::isfinite(highest) && highest >= 0.0f ? static_cast<int32_t>(highest) + 1 : 1;
    program_ = static_cast<int32_t>(std::lround(std::max(0.0f, plugin_->control(kProgramPort))));
}

VstBridge* VstBridge::from(AEffect* effect) {
    return effect != nullptr && effect->magic == kEffectMagic
               ? static_cast<VstBridge*>(effect->object)
               : nullptr;
}

intptr_t VstBridge::dispatch(AEffect* effect, int32_t opcode, int32_t, intptr_t value, void* ptr,
                             float) {
    VstBridge* self = from(effect);
    return self != nullptr ? self->onDispatch(opcode, value, ptr) : 0;
}

void VstBridge::processReplacing(AEffect* effect, float**, float** outputs, int32_t frames) {
    if (VstBridge* self = from(effect)) {
        self->process(outputs, frames);
    }
}

intptr_t VstBridge::onDispatch(int32_t opcode, intptr_t value, void* ptr) {
    switch (opcode) {
        case effMainsChanged:
            if (value != 0) {
                // Every port value set while loading (the preparations above
                // all) is taken in before the first block the engine plays.
                plugin_->activate();
                plugin_->settle();
            } else {
                plugin_->deactivate();
            }
            return 0;
        case effClose:
            plugin_->deactivate();
            return 0;
        case effSetProgram:
            if (value >= 0 && value < effect_.numPrograms) {
                program_ = static_cast<int32_t>(value);
                plugin_->setControl(kProgramPort, static_cast<float>(program_));
                if (plugin_->active()) {
                    plugin_->settle();
                }
            }
            return 0;
        case effGetProgram:
            return program_;
        case effProcessEvents:
            takeEvents(static_cast<const VstEvents*>(ptr));
            return 1;
        default:
            // The rate and block size were fixed when the plug-in was
            // instantiated for this engine; the rest an instrument may ignore.
            return 0;
    }
}

void VstBridge::takeEvents(const VstEvents* events) {
    if (events == nullptr || events->numEvents <= 0) {
        return;
    }
    for (int32_t i = 0; i < events->numEvents && eventCount_ < events_.size(); ++i) {
        const VstEvent* event = events->events[i];
        if (event == nullptr || event->type != kVstMidiType) {
            continue;
        }
        const auto* midi = reinterpret_cast<const VstMidiEvent*>(event);
        MidiEvent& out = events_[eventCount_++];
        out.frame = static_cast<std::uint32_t>(std::max(midi->deltaFrames, 0));
        for (int b = 0; b < 3; ++b) {
            out.bytes[b] = static_cast<std::uint8_t>(midi->midiData[b]);
        }
        // Program change and channel pressure carry one data byte.
        const std::uint8_t kind = out.bytes[0] & 0xF0;
        out.size = kind == 0xC0 || kind == 0xD0 ? 2 : 3;
    }
}

void VstBridge::process(float** outputs, int32_t frames) {
    if (outputs == nullptr || outputs[0] == nullptr || outputs[1] == nullptr || frames < 0) {
        return;
    }
    // An atom sequence runs forward in time: events stamped out of order keep
    // their order among equals and move to their place.
    std::stable_sort(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(eventCount_),
                     [](const MidiEvent& a, const MidiEvent& b) { return a.frame < b.frame; });
    plugin_->run(static_cast<std::uint32_t>(frames), events_.data(), eventCount_, outputs[0],
                 outputs[1]);
    eventCount_ = 0;
}

}  // namespace lv2host
