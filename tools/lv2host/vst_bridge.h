// An LV2 plug-in behind the engine's VST 2 plug-in record, so the engine plays
// it exactly as it plays Korvane.so: the same event store hands it the same
// messages at the same frames, and the same passes render and mix it. The
// bridge answers the few requests the engine makes of an instrument:
// open/close, rate and block size, resume/suspend, program, events, and
// processReplacing, which runs the plug-in for the block.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/vst/aeffect.h"
#include "tools/lv2host/plugin_host.h"

namespace lv2host {

class VstBridge {
  public:
    // Takes over an instantiated plug-in with a `program` control port whose
    // range gives the program count; none: one program. Thread: owner.
    explicit VstBridge(std::unique_ptr<PluginHost> plugin);
    VstBridge(const VstBridge&) = delete;
    VstBridge& operator=(const VstBridge&) = delete;

    // The record to hand to CVstPlugin::attach; it stays valid as long as the
    // bridge, which must outlive every engine that plays it.
    AEffect* effect() { return &effect_; }
    PluginHost& plugin() { return *plugin_; }

  private:
    static VstBridge* from(AEffect* effect);
    static intptr_t dispatch(AEffect* effect, int32_t opcode, int32_t index, intptr_t value,
                             void* ptr, float opt);
    static void processReplacing(AEffect* effect, float** inputs, float** outputs, int32_t frames);
    intptr_t onDispatch(int32_t opcode, intptr_t value, void* ptr);
    void takeEvents(const VstEvents* events);
    void process(float** outputs, int32_t frames);

    AEffect effect_{};
    std::unique_ptr<PluginHost> plugin_;
    std::vector<MidiEvent> events_;  // for the next block, in frame order
    std::size_t eventCount_ = 0;
    int32_t program_ = 0;
};

}  // namespace lv2host
