// The common concert voice: its recordings read, forwards or backwards, with
// nothing but the stereo image and its release or fade applied, and the kernel
// that reads them eight frames at a time.
#pragma once

#include <array>
#include <cstdint>

#include "plugin/engine/voice_release.h"
#include "plugin/processor/processor_features.h"

namespace concert_plain {

// Places in a recording are fixed-point, in 2^-32 frames: the place of frame
// n is start + n × step, one integer product, exact, so a place never depends
// on how the frames before it were cut into blocks, and eight places cost
// eight integer additions. The step's rounding is below 10^-9 of a frame, a
// thousandth of a frame over a minute.
inline constexpr double kPlaceUnit = 4294967296.0;  // 2^32
// Beyond these a place could leave 64 bits within a block: such voices take
// the general loop, in double.
inline constexpr double kFarthestStart = 536870912.0;  // 2^29 frames
inline constexpr double kLongestStep = 32768.0;        // frames per frame

// The whole frame of a place (floor), and its fraction to 24 bits, exactly as
// a float holds it. Thread: any.
inline std::int64_t frameOf(std::int64_t place) {
    return place >> 32;
}
inline float fractionOf(std::int64_t place) {
    return static_cast<float>(static_cast<std::uint32_t>(place) >> 8) * 0x1p-24f;
}

// One recording of a voice and its level. The frames are interpolated and
// mixed in float, which holds a 16-bit value and its share of 64 voices with
// room to spare.
struct Layer {
    const std::int16_t* samples;  // stereo frames, left then right
    std::uint32_t frames;
    std::int64_t start;  // the place at step 0
    std::int64_t step;   // per frame of the voice; negative reads backwards
    float gain;
};

// Each output channel as a sum of the recordings' two: the voice's stereo
// image, applied once to its layers' sum.
struct Image {
    float leftFromLeft, leftFromRight, rightFromLeft, rightFromRight;
};

// The level of each frame: a release falling by `decay` per frame, and a
// tail's fade falling by `fadeStep`, in double, as the voice keeps them.
struct Envelope {
    bool releasing = false;
    double level = 1.0;
    double decay = 1.0;
    bool fading = false;
    double fade = 1.0;
    double fadeStep = 0.0;
    bool silent = false;  // the voice has fallen silent

    // The next frame's level; false (and silent) when the voice falls silent
    // at it. Thread: any.
    bool next(float& gain) {
        double g = 1.0;
        if (releasing) {
            level *= decay;
            if (level < voice_release::kEnd) {
                silent = true;
                return false;
            }
            g = level;
        }
        if (fading) {
            fade -= fadeStep;
            if (fade <= 0.0) {
                silent = true;
                return false;
            }
            g *= fade;
        }
        gain = static_cast<float>(g);
        return true;
    }
};

// Frames the kernel takes at a time.
constexpr int kFrames = 8;

#if defined(KORVANE_CAN_BUILD_AVX2)
// Adds frames of a voice's `kCount` layers to left and right, kFrames at a
// time, and answers how many; frame n of the voice (n from `steps` on) reads
// each layer at its start + n × step. It stops before kFrames frames in which
// a layer would read outside its recording or the envelope would fall silent,
// which the caller's frame-by-frame loop takes from there; `steps` and
// `envelope` are left where it stopped. The same operations in the same order
// as that loop, so the same bits. Only where processor::hasAvx2(). Thread: any.
template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           const Image& image, std::int64_t& steps,
                                                           Envelope& envelope, float* left,
                                                           float* right, std::int32_t length);
#endif

}  // namespace concert_plain
