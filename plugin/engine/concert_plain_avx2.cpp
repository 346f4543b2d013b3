// The AVX2 kernel of the common concert voice. Each layer's eight places are
// two vectors of 64-bit fixed-point places, moved on by integer additions;
// their whole frames and fractions come out of them by a shuffle each. The
// levels are worked out frame by frame as the frame-by-frame loop does; eight
// frames then go through each instruction of the interpolation, the layers'
// sum and the image, in float. Only target("avx2") is enabled, never FMA, and
// the file is built with -ffp-contract=off: a fused multiply-add rounds once
// where the frame-by-frame loop rounds twice, and would change the sound.
#include "plugin/engine/concert_plain.h"

#if defined(KORVANE_CAN_BUILD_AVX2)

#include <immintrin.h>
#include <algorithm>
#include <cstdint>
#include <limits>

namespace concert_plain {

namespace {

// Frames one window of two loads holds.
constexpr std::int64_t kWindow = 16;
// Frames ahead of the reading that the kernel asks the cache for.
constexpr std::int64_t kAhead = 128;

// Element j (0..15) of the sixteen in a then b, for each of the eight js.
__attribute__((target("avx2"))) inline __m256i pick(__m256i a, __m256i b, __m256i j) {
    const __m256i low = _mm256_permutevar8x32_epi32(a, j);
    const __m256i high = _mm256_permutevar8x32_epi32(b, j);
    return _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(j, _mm256_set1_epi32(7)));
}

// One layer's places: frames 0, 1, 4, 5 and 2, 3, 6, 7 of the eight, so that
// one shuffle of the two takes the eight whole frames in order, another the
// eight fractions.
struct Places {
    __m256i outer;
    __m256i inner;
    __m256i eightSteps;
};

__attribute__((target("avx2"))) inline Places placesAt(const Layer& layer, std::int64_t n) {
    const std::int64_t s = layer.step;
    const std::int64_t p = layer.start + n * s;
    return {_mm256_setr_epi64x(p, p + s, p + 4 * s, p + 5 * s),
            _mm256_setr_epi64x(p + 2 * s, p + 3 * s, p + 6 * s, p + 7 * s),
            _mm256_set1_epi64x(8 * s)};
}

// How many runs of eight frames, from frame n of the voice on, read the layer
// inside its recording, each frame with the one after it: the places only
// move one way, so these are all the runs up to the first that leaves it.
inline std::int64_t runsInside(const Layer& layer, std::int64_t n) {
    constexpr std::int64_t kWholeFrame = std::int64_t{1} << 32;
    const std::int64_t place = layer.start + n * layer.step;
    // The place of the last frame, which has no frame after it.
    const std::int64_t last = (static_cast<std::int64_t>(layer.frames) - 1) * kWholeFrame;
    if (place < 0 || place >= last) {
        return 0;
    }
    if (layer.step == 0) {
        return std::numeric_limits<std::int64_t>::max();
    }
    const std::int64_t frames =
        (layer.step > 0 ? (last - 1 - place) / layer.step : place / -layer.step) + 1;
    return frames / kFrames;
}

// The levels of the envelope's next eight frames, as Envelope::next gives
// them one by one; false, and the envelope left as it was, when the voice
// would fall silent within them. A release and a fade only fall (or, for a
// factor of 1 or more, never end), so the eighth frame tells.
__attribute__((target("avx2"))) inline bool eightLevels(Envelope& envelope, __m256& levels) {
    double level = envelope.level;
    double fade = envelope.fade;
    // One variable per frame: built into vectors from registers, where an
    // array would be stored in eights and loaded whole, which the processor
    // cannot forward from its stores.
    const auto next = [&] {
        double each = 1.0;
        if (envelope.releasing) {
            level *= envelope.decay;
            each = level;
        }
        if (envelope.fading) {
            fade -= envelope.fadeStep;
            each *= fade;
        }
        return each;
    };
    const double g0 = next();
    const double g1 = next();
    const double g2 = next();
    const double g3 = next();
    const double g4 = next();
    const double g5 = next();
    const double g6 = next();
    const double g7 = next();
    if ((envelope.releasing && level < voice_release::kEnd) || (envelope.fading && fade <= 0.0)) {
        return false;
    }
    envelope.level = level;
    envelope.fade = fade;
    levels = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_setr_pd(g4, g5, g6, g7)),
                             _mm256_cvtpd_ps(_mm256_setr_pd(g0, g1, g2, g3)));
    return true;
}

}  // namespace

template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           const Image& image, std::int64_t& steps,
                                                           Envelope& envelope, float* left,
                                                           float* right, std::int32_t length) {
    std::int64_t n = steps;
    std::array<Places, kCount> places;
    std::array<std::int64_t, kCount> first;
    std::int64_t runs = length / kFrames;
    for (int i = 0; i < kCount; ++i) {
        const Layer& layer = layers[static_cast<std::size_t>(i)];
        places[static_cast<std::size_t>(i)] = placesAt(layer, n);
        first[static_cast<std::size_t>(i)] = layer.start + n * layer.step;
        runs = std::min(runs, runsInside(layer, n));
    }
    const bool changing = envelope.releasing || envelope.fading;
    const __m256i leftOnly = _mm256_set1_epi32(1);  // as 16-bit pairs: 1 × left + 0 × right
    const __m256 fractionUnit = _mm256_set1_ps(0x1p-24f);
    std::int32_t k = 0;
    for (; runs > 0; --runs, k += kFrames) {
        __m256 g = _mm256_set1_ps(1.0f);
        if (changing && !eightLevels(envelope, g)) {
            break;  // it falls silent within these eight: frame by frame
        }
        __m256 sumLeft = _mm256_setzero_ps();
        __m256 sumRight = _mm256_setzero_ps();
        for (int i = 0; i < kCount; ++i) {
            const Layer& layer = layers[static_cast<std::size_t>(i)];
            Places& at = places[static_cast<std::size_t>(i)];
            const __m256i frame = _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(at.outer), _mm256_castsi256_ps(at.inner),
                                  _MM_SHUFFLE(3, 1, 3, 1)));
            const __m256i low = _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(at.outer),
                                                                      _mm256_castsi256_ps(at.inner),
                                                                      _MM_SHUFFLE(2, 0, 2, 0)));
            const __m256 fraction =
                _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(low, 8)), fractionUnit);
            // A frame's two channels in one 32-bit value: left low, right high.
            const auto* frames = reinterpret_cast<const int*>(layer.samples);
            const std::int64_t a = frameOf(first[static_cast<std::size_t>(i)]);
            const std::int64_t b =
                frameOf(first[static_cast<std::size_t>(i)] + (kFrames - 1) * layer.step);
            const std::int64_t from = std::min(a, b);
            const std::int64_t span = std::max(a, b) - from;
            // A voice reads on through its recording: fetched ahead, whichever way it reads.
            // (An address, not a pointer: it may lie beyond either end.)
            const std::int64_t ahead = layer.step < 0 ? from - kAhead : from + kAhead;
            _mm_prefetch(reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(frames) +
                                                       static_cast<std::uintptr_t>(ahead * 4)),
                         _MM_HINT_T0);
            __m256i now;
            __m256i next;
            const __m256i within =
                _mm256_sub_epi32(frame, _mm256_set1_epi32(static_cast<int>(from)));
            if (span < kFrames && from + kFrames + 1 <= layer.frames) {
                // At or below the recording's own speed the eight frames lie
                // within eight, and their neighbours within the eight after
                // the first: two loads and a permutation each.
                now = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from)), within);
                next = _mm256_permutevar8x32_epi32(
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from + 1)),
                    within);
            } else if (span < kWindow - 1 && from + kWindow <= layer.frames) {
                // A little faster, within sixteen: two loads and two choices
                // between them take them where a gather loads each one by one.
                const __m256i lower =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from));
                const __m256i upper =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from + 8));
                now = pick(lower, upper, within);
                next = pick(lower, upper, _mm256_add_epi32(within, _mm256_set1_epi32(1)));
            } else {
                now = _mm256_i32gather_epi32(frames, frame, 4);
                next = _mm256_i32gather_epi32(frames + 1, frame, 4);
            }
            const __m256 l0 = _mm256_cvtepi32_ps(_mm256_madd_epi16(now, leftOnly));
            const __m256 r0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(now, 16));
            const __m256 l1 = _mm256_cvtepi32_ps(_mm256_madd_epi16(next, leftOnly));
            const __m256 r1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(next, 16));
            const __m256 lv = _mm256_add_ps(l0, _mm256_mul_ps(_mm256_sub_ps(l1, l0), fraction));
            const __m256 rv = _mm256_add_ps(r0, _mm256_mul_ps(_mm256_sub_ps(r1, r0), fraction));
            const __m256 gain = _mm256_set1_ps(layer.gain);
            sumLeft = _mm256_add_ps(sumLeft, _mm256_mul_ps(lv, gain));
            sumRight = _mm256_add_ps(sumRight, _mm256_mul_ps(rv, gain));
            at.outer = _mm256_add_epi64(at.outer, at.eightSteps);
            at.inner = _mm256_add_epi64(at.inner, at.eightSteps);
            first[static_cast<std::size_t>(i)] += kFrames * layer.step;
        }
        const __m256 outLeft =
            _mm256_add_ps(_mm256_mul_ps(sumLeft, _mm256_set1_ps(image.leftFromLeft)),
                          _mm256_mul_ps(sumRight, _mm256_set1_ps(image.leftFromRight)));
        const __m256 outRight =
            _mm256_add_ps(_mm256_mul_ps(sumLeft, _mm256_set1_ps(image.rightFromLeft)),
                          _mm256_mul_ps(sumRight, _mm256_set1_ps(image.rightFromRight)));
        _mm256_storeu_ps(left + k,
                         _mm256_add_ps(_mm256_loadu_ps(left + k), _mm256_mul_ps(outLeft, g)));
        _mm256_storeu_ps(right + k,
                         _mm256_add_ps(_mm256_loadu_ps(right + k), _mm256_mul_ps(outRight, g)));
        n += kFrames;
    }
    steps = n;
    return k;
}

template std::int32_t addFramesAvx2<1>(const std::array<Layer, 2>&, const Image&, std::int64_t&,
                                       Envelope&, float*, float*, std::int32_t);
template std::int32_t addFramesAvx2<2>(const std::array<Layer, 2>&, const Image&, std::int64_t&,
                                       Envelope&, float*, float*, std::int32_t);

}  // namespace concert_plain

#endif
