// The AVX2 kernel of the common concert voice. Positions and release levels
// step frame by frame in scalar additions and products, as the frame-by-frame
// loop takes them; four frames then go through each instruction of the
// reading, interpolation and image. Only target("avx2") is enabled, never FMA,
// and the file is built with -ffp-contract=off: a fused multiply-add rounds
// once where the frame-by-frame loop rounds twice, and would change the sound.
#include "plugin/engine/concert_plain.h"

#if defined(KORVANE_CAN_BUILD_AVX2)

#include <immintrin.h>

#include "plugin/engine/voice_release.h"

namespace concert_plain {

template <int kCount>
__attribute__((target("avx2"))) std::int32_t addFramesAvx2(const std::array<Layer, 2>& layers,
                                                           double& position, double step,
                                                           bool releasing, double& level,
                                                           double decay, float* left, float* right,
                                                           std::int32_t length) {
    double p = position;
    double l = level;
    std::int32_t k = 0;
    for (; k + 4 <= length; k += 4) {
        const double p0 = p;
        const double p1 = p0 + step;
        const double p2 = p1 + step;
        const double p3 = p2 + step;
        // The reading grows with the position: the first and last frames
        // bound every layer's four.
        bool inside = true;
        for (int i = 0; i < kCount; ++i) {
            const Layer& layer = layers[static_cast<std::size_t>(i)];
            inside = inside && p0 * layer.ratio >= 0.0 &&
                     p3 * layer.ratio < static_cast<double>(layer.frames) - 1.0;
        }
        if (!inside) {
            break;
        }
        __m256d g = _mm256_set1_pd(1.0);
        double l3 = l;
        if (releasing) {
            const double l0 = l * decay;
            const double l1 = l0 * decay;
            const double l2 = l1 * decay;
            l3 = l2 * decay;
            if (l3 < voice_release::kEnd) {
                break;  // it ends within these four: frame by frame
            }
            g = _mm256_setr_pd(l0, l1, l2, l3);
        }
        const __m256d positions = _mm256_setr_pd(p0, p1, p2, p3);
        __m256d outLeft = _mm256_setzero_pd();
        __m256d outRight = _mm256_setzero_pd();
        for (int i = 0; i < kCount; ++i) {
            const Layer& layer = layers[static_cast<std::size_t>(i)];
            const __m256d at = _mm256_mul_pd(positions, _mm256_set1_pd(layer.ratio));
            const __m128i frame = _mm256_cvttpd_epi32(at);
            const __m256d fraction = _mm256_sub_pd(at, _mm256_cvtepi32_pd(frame));
            // A frame's two channels in one 32-bit load: left low, right high.
            const auto* frames = reinterpret_cast<const int*>(layer.samples);
            const __m128i now = _mm_i32gather_epi32(frames, frame, 4);
            const __m128i next = _mm_i32gather_epi32(frames + 1, frame, 4);
            const __m256d l0 = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(now, 16), 16));
            const __m256d r0 = _mm256_cvtepi32_pd(_mm_srai_epi32(now, 16));
            const __m256d l1 = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(next, 16), 16));
            const __m256d r1 = _mm256_cvtepi32_pd(_mm_srai_epi32(next, 16));
            const __m256d lv = _mm256_add_pd(l0, _mm256_mul_pd(_mm256_sub_pd(l1, l0), fraction));
            const __m256d rv = _mm256_add_pd(r0, _mm256_mul_pd(_mm256_sub_pd(r1, r0), fraction));
            outLeft = _mm256_add_pd(
                outLeft, _mm256_add_pd(_mm256_mul_pd(lv, _mm256_set1_pd(layer.leftFromLeft)),
                                       _mm256_mul_pd(rv, _mm256_set1_pd(layer.leftFromRight))));
            outRight = _mm256_add_pd(
                outRight, _mm256_add_pd(_mm256_mul_pd(lv, _mm256_set1_pd(layer.rightFromLeft)),
                                        _mm256_mul_pd(rv, _mm256_set1_pd(layer.rightFromRight))));
        }
        _mm_storeu_ps(left + k,
                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(left + k)),
                                                    _mm256_mul_pd(outLeft, g))));
        _mm_storeu_ps(right + k,
                      _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(right + k)),
                                                    _mm256_mul_pd(outRight, g))));
        p = p3 + step;
        l = l3;
    }
    position = p;
    level = l;
    return k;
}

template std::int32_t addFramesAvx2<1>(const std::array<Layer, 2>&, double&, double, bool, double&,
                                       double, float*, float*, std::int32_t);
template std::int32_t addFramesAvx2<2>(const std::array<Layer, 2>&, double&, double, bool, double&,
                                       double, float*, float*, std::int32_t);

}  // namespace concert_plain

#endif
