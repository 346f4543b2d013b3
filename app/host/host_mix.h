// The host engine's mix: every loaded plug-in's outputs averaged to mono, the
// plug-ins added in slot order, scaled by the output gain and written as
// 16-bit samples. The engine owns one and calls it under its engine lock.
// For offline rendering it can also keep two channels (a plug-in's first and
// second output; a plug-in with one output feeds both) and write 32-bit floats,
// which keep the level beyond full scale and need no clamping.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host/plugin_slots.h"
#include "app/platform/wave_format.h"

class HostMix {
  public:
    // Room for blocks of up to `blockFrames` frames of `format` (its channels,
    // 1 or 2, and 16-bit PCM or 32-bit float); throws std::bad_alloc.
    // Thread: UI, before the first pass.
    void allocate(int32_t blockFrames, const WaveFormat& format = WaveFormat{});
    // Frees the buffers; a pass then has nothing to mix into. Thread: UI.
    void release();

    // Mixes the first `frames` frames of every plug-in's last render into
    // samples(); frames is at most the allocated block. Thread: render, under
    // the engine lock.
    void mix(const PluginSlots& slots, int32_t frames, double gain);
    // The last mix, as the format's frames in 16-bit words (a float takes
    // two). Thread: render, under the engine lock.
    const int16_t* samples() const { return mixBuffer_.data(); }

  private:
    void mixWide(const PluginSlots& slots, int32_t frames, double gain);

    int channels_ = 1;
    bool floats_ = false;
    std::vector<int16_t> mixBuffer_;
    std::vector<double> mixSums_;  // one block of the mix before gain and clamping
};
