// The AVX2 kernel of the common concert voice. Places in the recordings are
// computed in double four frames to an instruction, release levels frame by
// frame as the frame-by-frame loop takes them; eight frames then go through
// each instruction of the interpolation, the layers' sum and the image, in
// float. Only target("avx2") is enabled, never FMA, and the file is built
// with -ffp-contract=off: a fused multiply-add rounds once where the
// frame-by-frame loop rounds twice, and would change the sound.
#include "plugin/engine/concert_plain.h"

#if defined(KORVANE_CAN_BUILD_AVX2)

#include <immintrin.h>

#include "plugin/engine/voice_release.h"

namespace concert_plain {

namespace {

// Frames one window of two loads holds.
constexpr std::int32_t kWindow = 16;
// Bytes ahead of the reading that the kernel asks the cache for.
constexpr int kAhead = 512;

// Element j (0..15) of the sixteen in a then b, for each of the eight js.
__attribute__((target("avx2"))) inline __m256i pick(__m256i a, __m256i b, __m256i j) {
    const __m256i low = _mm256_permutevar8x32_epi32(a, j);
    const __m256i high = _mm256_permutevar8x32_epi32(b, j);
    return _mm256_blendv_epi8(low, high, _mm256_cmpgt_epi32(j, _mm256_set1_epi32(7)));
}

}  // namespace

template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           const Image& image, double origin,
                                                           double& steps, double step,
                                                           bool releasing, double& level,
                                                           double decay, float* left, float* right,
                                                           std::int32_t length) {
    double n = steps;
    double l = level;
    const __m256d originV = _mm256_set1_pd(origin);
    const __m256d stepV = _mm256_set1_pd(step);
    const __m256d firstFour = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
    const __m256d lastFour = _mm256_setr_pd(4.0, 5.0, 6.0, 7.0);
    std::int32_t k = 0;
    for (; k + kFrames <= length; k += kFrames) {
        // The reading grows with the place: the first and last frames bound
        // every layer's eight.
        const double first = origin + n * step;
        const double last = origin + (n + (kFrames - 1)) * step;
        bool inside = true;
        for (int i = 0; i < kCount; ++i) {
            const Layer& layer = layers[static_cast<std::size_t>(i)];
            inside = inside && first * layer.ratio >= 0.0 &&
                     last * layer.ratio < static_cast<double>(layer.frames) - 1.0;
        }
        if (!inside) {
            break;
        }
        __m256 g = _mm256_set1_ps(1.0f);
        double ended = l;
        if (releasing) {
            const double l0 = l * decay;
            const double l1 = l0 * decay;
            const double l2 = l1 * decay;
            const double l3 = l2 * decay;
            const double l4 = l3 * decay;
            const double l5 = l4 * decay;
            const double l6 = l5 * decay;
            ended = l6 * decay;
            if (ended < voice_release::kEnd) {
                break;  // it ends within these eight: frame by frame
            }
            g = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_setr_pd(l4, l5, l6, ended)),
                                _mm256_cvtpd_ps(_mm256_setr_pd(l0, l1, l2, l3)));
        }
        const __m256d base = _mm256_set1_pd(n);
        const __m256d low =
            _mm256_add_pd(originV, _mm256_mul_pd(_mm256_add_pd(base, firstFour), stepV));
        const __m256d high =
            _mm256_add_pd(originV, _mm256_mul_pd(_mm256_add_pd(base, lastFour), stepV));
        __m256 sumLeft = _mm256_setzero_ps();
        __m256 sumRight = _mm256_setzero_ps();
        for (int i = 0; i < kCount; ++i) {
            const Layer& layer = layers[static_cast<std::size_t>(i)];
            const __m256d ratio = _mm256_set1_pd(layer.ratio);
            const __m256d atLow = _mm256_mul_pd(low, ratio);
            const __m256d atHigh = _mm256_mul_pd(high, ratio);
            const __m128i frameLow = _mm256_cvttpd_epi32(atLow);
            const __m128i frameHigh = _mm256_cvttpd_epi32(atHigh);
            const __m256 fraction = _mm256_set_m128(
                _mm256_cvtpd_ps(_mm256_sub_pd(atHigh, _mm256_cvtepi32_pd(frameHigh))),
                _mm256_cvtpd_ps(_mm256_sub_pd(atLow, _mm256_cvtepi32_pd(frameLow))));
            const __m256i frame = _mm256_set_m128i(frameHigh, frameLow);
            // A frame's two channels in one 32-bit value: left low, right high.
            const auto* frames = reinterpret_cast<const int*>(layer.samples);
            __m256i now;
            __m256i next;
            const auto from = static_cast<std::int32_t>(first * layer.ratio);
            const auto to = static_cast<std::int32_t>(last * layer.ratio);
            // A voice reads on through its recording: fetched a few windows ahead.
            _mm_prefetch(reinterpret_cast<const char*>(frames + from) + kAhead, _MM_HINT_T0);
            if (to - from < kWindow - 1 &&
                static_cast<std::uint32_t>(from) + kWindow <= layer.frames) {
                // At about the recording's own speed the eight frames and their
                // neighbours lie within sixteen: two loads and a permutation
                // take them where a gather would load each one by one.
                const __m256i a =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from));
                const __m256i b =
                    _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frames + from + 8));
                const __m256i within = _mm256_sub_epi32(frame, _mm256_set1_epi32(from));
                now = pick(a, b, within);
                next = pick(a, b, _mm256_add_epi32(within, _mm256_set1_epi32(1)));
            } else {
                now = _mm256_i32gather_epi32(frames, frame, 4);
                next = _mm256_i32gather_epi32(frames + 1, frame, 4);
            }
            const __m256 l0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(now, 16), 16));
            const __m256 r0 = _mm256_cvtepi32_ps(_mm256_srai_epi32(now, 16));
            const __m256 l1 =
                _mm256_cvtepi32_ps(_mm256_srai_epi32(_mm256_slli_epi32(next, 16), 16));
            const __m256 r1 = _mm256_cvtepi32_ps(_mm256_srai_epi32(next, 16));
            const __m256 lv = _mm256_add_ps(l0, _mm256_mul_ps(_mm256_sub_ps(l1, l0), fraction));
            const __m256 rv = _mm256_add_ps(r0, _mm256_mul_ps(_mm256_sub_ps(r1, r0), fraction));
            const __m256 gain = _mm256_set1_ps(layer.gain);
            sumLeft = _mm256_add_ps(sumLeft, _mm256_mul_ps(lv, gain));
            sumRight = _mm256_add_ps(sumRight, _mm256_mul_ps(rv, gain));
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
        l = ended;
    }
    steps = n;
    level = l;
    return k;
}

template std::int32_t addFramesAvx2<1>(const std::array<Layer, 2>&, const Image&, double, double&,
                                       double, bool, double&, double, float*, float*, std::int32_t);
template std::int32_t addFramesAvx2<2>(const std::array<Layer, 2>&, const Image&, double, double&,
                                       double, bool, double&, double, float*, float*, std::int32_t);

}  // namespace concert_plain

#endif
