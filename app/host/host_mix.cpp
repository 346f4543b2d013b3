#include "app/host/host_mix.h"

#include <algorithm>
#include <cmath>

void HostMix::allocate(int32_t blockFrames) {
    mixBuffer_.assign(static_cast<size_t>(blockFrames), 0);
    mixSums_.assign(static_cast<size_t>(blockFrames), 0.0);
}

void HostMix::release() {
    mixBuffer_.clear();
    mixSums_.clear();
}

void HostMix::mix(const PluginSlots& slots, int32_t frames, double gain) {
    // Plug-in by plug-in over the whole block, so the inner loops run over
    // consecutive frames; each frame still adds the plug-ins in slot order.
    double* sums = mixSums_.data();
    std::fill(sums, sums + frames, 0.0);
    for (const auto& plugin : slots) {
        // A plug-in without outputs has nothing to add (and no average).
        const int32_t outputCount = plugin ? plugin->numOutputs() : 0;
        if (outputCount <= 0) {
            continue;
        }
        const float* const* outputs = plugin->outputs();
        if (outputCount == 2) {
            const float* left = outputs[0];
            const float* right = outputs[1];
            for (int32_t i = 0; i < frames; ++i) {
                double channels = 0.0;
                channels += left[i];
                channels += right[i];
                sums[i] += channels / 2;
            }
            continue;
        }
        for (int32_t i = 0; i < frames; ++i) {
            double channels = 0.0;
            for (int32_t c = 0; c < outputCount; ++c) {
                channels += outputs[c][i];
            }
            sums[i] += channels / outputCount;
        }
    }
    for (int32_t i = 0; i < frames; ++i) {
        const double value = std::clamp(sums[i] * gain, -1.0, 1.0);
        mixBuffer_[static_cast<size_t>(i)] = static_cast<int16_t>(std::trunc(value * 32767.0));
    }
}
