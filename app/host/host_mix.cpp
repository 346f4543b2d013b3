#include "app/host/host_mix.h"

#include <algorithm>

namespace {

// One frame of the mix as a 16-bit sample: scaled by the gain, clamped to
// -1..1 (NaN passes through, as with std::clamp) and truncated toward zero
// after scaling by 32767. The conversion through 32 bits truncates as
// std::trunc does for every value the clamp lets through, and unlike
// std::trunc it keeps the loops that call this vectorisable.
inline int16_t toSample(double sum, double gain) {
    double value = sum * gain;
    value = value < -1.0 ? -1.0 : value;
    value = 1.0 < value ? 1.0 : value;
    return static_cast<int16_t>(static_cast<int32_t>(value * 32767.0));
}

}  // namespace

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
    // consecutive frames; each frame still adds the plug-ins in slot order,
    // each plug-in's channels summed from the first and divided by their count.
    // The first plug-in stores its average where the sum of 0 and it would go:
    // the two differ at most in the sign of a zero, which the sample does not
    // keep. Where a single stereo plug-in plays, the usual case, its frames go
    // straight to samples in one pass.
    int16_t* samples = mixBuffer_.data();
    double* sums = mixSums_.data();
    const PluginSlots::value_type* only = nullptr;
    int32_t playing = 0;
    for (const auto& plugin : slots) {
        // A plug-in without outputs has nothing to add (and no average).
        if (plugin && plugin->numOutputs() > 0) {
            only = &plugin;
            ++playing;
        }
    }
    if (playing == 0) {
        std::fill(samples, samples + frames, int16_t{0});
        return;
    }
    if (playing == 1 && (*only)->numOutputs() == 2) {
        const float* left = (*only)->outputs()[0];
        const float* right = (*only)->outputs()[1];
        for (int32_t i = 0; i < frames; ++i) {
            const double channels = static_cast<double>(left[i]) + static_cast<double>(right[i]);
            samples[i] = toSample(channels / 2, gain);
        }
        return;
    }
    bool first = true;
    for (const auto& plugin : slots) {
        const int32_t outputCount = plugin ? plugin->numOutputs() : 0;
        if (outputCount <= 0) {
            continue;
        }
        const float* const* outputs = plugin->outputs();
        for (int32_t i = 0; i < frames; ++i) {
            double channels = outputs[0][i];
            for (int32_t c = 1; c < outputCount; ++c) {
                channels += outputs[c][i];
            }
            sums[i] = first ? channels / outputCount : sums[i] + channels / outputCount;
        }
        first = false;
    }
    for (int32_t i = 0; i < frames; ++i) {
        samples[i] = toSample(sums[i], gain);
    }
}
