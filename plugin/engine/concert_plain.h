// The common concert voice: its recordings read with nothing but the stereo
// image applied, and the kernel that reads them eight frames at a time.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/processor/processor_features.h"

namespace concert_plain {

// One recording of a voice and its level. The frames are interpolated and
// mixed in float, which holds a 16-bit value and its share of 64 voices with
// room to spare; places in the recording stay double, where a float would lose
// the fraction of a frame within seconds.
struct Layer {
    const std::int16_t* samples;  // stereo frames, left then right
    std::uint32_t frames;
    double ratio;  // frames of this recording per frame of the voice's first
    float gain;
};

// Each output channel as a sum of the recordings' two: the voice's stereo
// image, applied once to its layers' sum.
struct Image {
    float leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
};

// Frames the kernel takes at a time.
constexpr int kFrames = 8;

#if defined(KORVANE_CAN_BUILD_AVX2)
// Adds frames of an unreversed voice's `kCount` layers to left and right,
// kFrames at a time, and answers how many. Frame n of the voice (n from
// `steps` on) reads each layer at (origin + n × step) × ratio; while
// `releasing`, each frame's level is the one before times `decay`. It stops
// before kFrames frames in which a layer would read outside its recording or
// the release would end, which the caller's frame-by-frame loop takes from
// there; `steps` and `level` are left where it stopped. The same operations
// in the same order as that loop, so the same bits. Only where
// processor::hasAvx2(). Thread: any.
template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           const Image& image, double origin,
                                                           double& steps, double step,
                                                           bool releasing, double& level,
                                                           double decay, float* left, float* right,
                                                           std::int32_t length);
#endif

}  // namespace concert_plain
