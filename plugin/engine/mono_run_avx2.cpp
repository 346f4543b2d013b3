// The AVX2 kernel of addSteppedFrames. The position and the release level still
// step frame by frame in scalar additions and products; four frames then go
// through each instruction of the interpolation, where SSE2 takes two, which
// leaves the stepping as the only limit. Only target("avx2") is enabled, never
// FMA, and the file is built with -ffp-contract=off: a fused multiply-add
// rounds once where the other kernels round twice, and would change the sound.
#include "plugin/engine/mono_run.h"

#if defined(KORVANE_MONO_RUN_AVX2)

#include <immintrin.h>

namespace mono_run {

template <bool kStereo, bool kReleasing>
__attribute__((target("avx2"))) void addSteppedFramesAvx2(const std::uint8_t* data,
                                                          double& position, double step,
                                                          double& level, double decay, double gain,
                                                          float* left, float* right,
                                                          std::int32_t count) {
    double p = position;
    double l = level;
    std::int32_t i = 0;
    const __m256d constantGain = _mm256_set1_pd(gain);
    for (; i + 4 <= count; i += 4) {
        const double p0 = p;
        const double p1 = p0 + step;
        const double p2 = p1 + step;
        const double p3 = p2 + step;
        p = p3 + step;
        __m256d g = constantGain;
        if constexpr (kReleasing) {
            const double l0 = l * decay;
            const double l1 = l0 * decay;
            const double l2 = l1 * decay;
            l = l2 * decay;
            g = _mm256_mul_pd(_mm256_setr_pd(l0, l1, l2, l), constantGain);
        }
        const __m256d positions = _mm256_setr_pd(p0, p1, p2, p3);
        const __m128i frame = _mm256_cvttpd_epi32(positions);
        const __m256d fraction = _mm256_sub_pd(positions, _mm256_cvtepi32_pd(frame));
        // Both values of each interpolation in one 32-bit load per frame
        // (low half s0, high half s1), widened with their sign.
        const __m128i pairs = _mm_i32gather_epi32(reinterpret_cast<const int*>(data), frame, 2);
        const __m256d s0 = _mm256_cvtepi32_pd(_mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16));
        const __m256d s1 = _mm256_cvtepi32_pd(_mm_srai_epi32(pairs, 16));
        const __m256d value =
            _mm256_mul_pd(_mm256_add_pd(s0, _mm256_mul_pd(_mm256_sub_pd(s1, s0), fraction)), g);
        _mm_storeu_ps(left + i, _mm256_cvtpd_ps(
                                    _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(left + i)), value)));
        if constexpr (kStereo) {
            _mm_storeu_ps(right + i, _mm256_cvtpd_ps(_mm256_add_pd(
                                         _mm256_cvtps_pd(_mm_loadu_ps(right + i)), value)));
        }
    }
    addRemainingFrames<kStereo, kReleasing>(data, p, step, l, decay, gain, left, right, i, count);
    position = p;
    level = l;
}

template void addSteppedFramesAvx2<false, false>(const std::uint8_t*, double&, double, double&,
                                                 double, double, float*, float*, std::int32_t);
template void addSteppedFramesAvx2<false, true>(const std::uint8_t*, double&, double, double&,
                                                double, double, float*, float*, std::int32_t);
template void addSteppedFramesAvx2<true, false>(const std::uint8_t*, double&, double, double&,
                                                double, double, float*, float*, std::int32_t);
template void addSteppedFramesAvx2<true, true>(const std::uint8_t*, double&, double, double&,
                                               double, double, float*, float*, std::int32_t);

}  // namespace mono_run

#endif
