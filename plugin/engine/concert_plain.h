// The common concert voice: its recordings read with nothing but the stereo
// image applied, and the kernel that reads them four frames at a time.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/processor/processor_features.h"

namespace concert_plain {

// One recording of a voice with its share of each output channel.
struct Layer {
    const std::int16_t* samples;  // stereo frames, left then right
    std::uint32_t frames;
    double ratio;  // frames of this recording per frame of the voice's first
    double leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
};

#if defined(KORVANE_CAN_BUILD_AVX2)
// Adds frames of an unreversed voice's `kCount` layers (read from `position`,
// stepping `step`; while `releasing`, each frame's level is the one before
// times `decay`) to left and right, four at a time, and answers how many:
// it stops before four frames in which a layer would read outside its
// recording or the release would end, which the caller's frame-by-frame loop
// takes from there. `position` and `level` are left where it stopped. The
// same operations in the same order as that loop, so the same bits. Only
// where processor::hasAvx2(). Thread: any.
template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           double& position, double step,
                                                           bool releasing, double& level,
                                                           double decay, float* left, float* right,
                                                           std::int32_t length);
#endif

}  // namespace concert_plain
