// The inner loop of a voice on 16-bit mono data: linear interpolation between
// the two recorded frames around each read position, scaled and added into the
// output channels. The position steps frame by frame, a chain of additions
// that must round as it always has; the interpolations of two frames, which do
// not depend on each other, go through each instruction together.
//
// Thread: any; touches only what it is given.
#pragma once

#include <cstdint>
#include <cstring>

#include "plugin/processor/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Processors with AVX2 take four frames through each instruction instead of
// two (mono_run_avx2.cpp), chosen at run time so that the library still runs
// on any x86-64.
#if defined(KORVANE_CAN_BUILD_AVX2)
#define KORVANE_MONO_RUN_AVX2 1
#endif

namespace mono_run {

#if defined(KORVANE_MONO_RUN_AVX2)
// addSteppedFrames with four frames at a time; the same operations in the same
// order, so the same bits. Only where processor::hasAvx2(). Thread: any.
template <bool kStereo, bool kReleasing>
__attribute__((target("avx2"))) void addSteppedFramesAvx2(const std::uint8_t* data,
                                                          double& position, double step,
                                                          double& level, double decay, double gain,
                                                          float* left, float* right,
                                                          std::int32_t count);
#endif

// Value `frame` of 16-bit little-endian mono data known to hold it.
inline std::int32_t valueAt(const std::uint8_t* data, std::uint32_t frame) {
    const std::uint8_t* bytes = data + 2 * static_cast<std::size_t>(frame);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

// Positions below this convert to the frame index through 32-bit signed
// integers, as the paired loop does.
inline constexpr double kPairedPositionLimit = 2147483647.0;

// One frame: s0 + (s1 - s0) × fraction, times the gain, added to left (and to
// right, unless it is null) and rounded to float, with the frame and fraction
// of `position` truncated.
inline void addFrame(const std::uint8_t* data, double position, double gain, float* left,
                     float* right) {
    const auto frame = static_cast<std::uint32_t>(position);
    const double fraction = position - static_cast<double>(frame);
    const double s0 = valueAt(data, frame);
    const double value = (s0 + (valueAt(data, frame + 1) - s0) * fraction) * gain;
    *left = static_cast<float>(*left + value);
    if (right != nullptr) {
        *right = static_cast<float>(*right + value);
    }
}

// Frames i..count - 1 one at a time, after a vector kernel has taken the
// frames before them: the scalar form of addSteppedFrames below.
template <bool kStereo, bool kReleasing>
inline void addRemainingFrames(const std::uint8_t* data, double& p, double step, double& l,
                               double decay, double gain, float* left, float* right, std::int32_t i,
                               std::int32_t count) {
    for (; i < count; ++i) {
        double g = gain;
        if constexpr (kReleasing) {
            l *= decay;
            g = l * gain;
        }
        addFrame(data, p, g, left + i, kStereo ? right + i : nullptr);
        p += step;
    }
}

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
// Two floats at out[0..1] plus two doubles, rounded back to float.
inline void addPair(float* out, __m128d value) {
    __m128 pair = _mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(out)));
    pair = _mm_cvtpd_ps(_mm_add_pd(_mm_cvtps_pd(pair), value));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_castps_si128(pair));
}

// The frames `first` and `first + 1` of the data as one little-endian word.
inline int framePair(const std::uint8_t* data, std::uint32_t first) {
    std::int32_t pair = 0;
    std::memcpy(&pair, data + 2 * static_cast<std::size_t>(first), sizeof pair);
    return pair;
}
#endif

// `count` frames from the read position `position`, which steps by `step`
// after each, added into left, and into right when kStereo; with kReleasing
// the level is multiplied by `decay` before each frame and the frame's gain is
// level × gain, else every frame has `gain`. Position and level are left where
// the frames took them. Every position reached must satisfy
// 0 <= p < kPairedPositionLimit and floor(p) + 1 < the data's frames, and a
// release must not fall silent on the way. Exactly the arithmetic of addFrame
// and of the stepping, frame by frame: on SSE2 two frames go through each
// instruction of the interpolation, with the same IEEE operations in the same
// order, and the result of each is the same as the scalar one's.
template <bool kStereo, bool kReleasing>
void addSteppedFrames(const std::uint8_t* data, double& position, double step, double& level,
                      double decay, double gain, float* left, float* right, std::int32_t count) {
#if defined(KORVANE_MONO_RUN_AVX2)
    if (count >= 4 && processor::hasAvx2()) {
        addSteppedFramesAvx2<kStereo, kReleasing>(data, position, step, level, decay, gain, left,
                                                  right, count);
        return;
    }
#endif
    double p = position;
    double l = level;
    std::int32_t i = 0;
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    const __m128d constantGain = _mm_set1_pd(gain);
    for (; i + 2 <= count; i += 2) {
        const double p0 = p;
        const double p1 = p0 + step;
        p = p1 + step;
        __m128d g = constantGain;
        if constexpr (kReleasing) {
            const double l0 = l * decay;
            l = l0 * decay;
            g = _mm_mul_pd(_mm_setr_pd(l0, l), constantGain);
        }
        const __m128d positions = _mm_setr_pd(p0, p1);
        const __m128i frame = _mm_cvttpd_epi32(positions);
        const __m128d fraction = _mm_sub_pd(positions, _mm_cvtepi32_pd(frame));
        const auto f0 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(frame));
        const auto f1 = static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_shuffle_epi32(frame, 1)));
        // Both frames of each interpolation in one load (16-bit values a0 a1
        // and b0 b1), interleaved to a0 b0 a1 b1 and widened with their sign.
        const __m128i pairs = _mm_unpacklo_epi16(_mm_cvtsi32_si128(framePair(data, f0)),
                                                 _mm_cvtsi32_si128(framePair(data, f1)));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16);
        const __m128d s0 = _mm_cvtepi32_pd(wide);
        const __m128d s1 = _mm_cvtepi32_pd(_mm_unpackhi_epi64(wide, wide));
        const __m128d value =
            _mm_mul_pd(_mm_add_pd(s0, _mm_mul_pd(_mm_sub_pd(s1, s0), fraction)), g);
        addPair(left + i, value);
        if constexpr (kStereo) {
            addPair(right + i, value);
        }
    }
#endif
    addRemainingFrames<kStereo, kReleasing>(data, p, step, l, decay, gain, left, right, i, count);
    position = p;
    level = l;
}

}  // namespace mono_run
