// The host engine's mix: every loaded plug-in's outputs averaged to mono, the
// plug-ins added in slot order, scaled by the output gain and written as
// 16-bit samples. The engine owns one and calls it under its engine lock.
#pragma once

#include <cstdint>
#include <vector>

#include "app/host/plugin_slots.h"

class HostMix {
  public:
    // Room for blocks of up to `blockFrames` frames; throws std::bad_alloc.
    // Thread: UI, before the first pass.
    void allocate(int32_t blockFrames);
    // Frees the buffers; a pass then has nothing to mix into. Thread: UI.
    void release();

    // Mixes the first `frames` frames of every plug-in's last render into
    // samples(); frames is at most the allocated block. Thread: render, under
    // the engine lock.
    void mix(const PluginSlots& slots, int32_t frames, double gain);
    // The last mix. Thread: render, under the engine lock.
    const int16_t* samples() const { return mixBuffer_.data(); }

  private:
    std::vector<int16_t> mixBuffer_;
    std::vector<double> mixSums_;  // one block of the mix before gain and clamping
};
