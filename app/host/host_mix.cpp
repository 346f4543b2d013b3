#include "app/host/host_mix.h"

#include <algorithm>
#include <cstring>

#include "plugin/processor/processor_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

#if defined(KORVANE_CAN_BUILD_AVX2)
#define KORVANE_HOST_MIX_AVX2 1

// Four frames of mixStereo's vector loop with AVX2, as 32-bit values: the same
// operations lane by lane, so the same samples.
__attribute__((target("avx2"))) inline __m128i fourFrames(const float* left, const float* right,
                                                          double gain) {
    const __m256d sum =
        _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(left)), _mm256_cvtps_pd(_mm_loadu_ps(right)));
    __m256d value = _mm256_mul_pd(_mm256_mul_pd(sum, _mm256_set1_pd(0.5)), _mm256_set1_pd(gain));
    value = _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(_mm256_set1_pd(-1.0), value));
    const __m128i whole = _mm256_cvttpd_epi32(_mm256_mul_pd(value, _mm256_set1_pd(32767.0)));
    return _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
}

// Four values of one channel as toSample makes them, as 32-bit values.
__attribute__((target("avx2"))) inline __m128i fourSamples(const float* values, double gain) {
    __m256d value = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(values)), _mm256_set1_pd(gain));
    value = _mm256_min_pd(_mm256_set1_pd(1.0), _mm256_max_pd(_mm256_set1_pd(-1.0), value));
    const __m128i whole = _mm256_cvttpd_epi32(_mm256_mul_pd(value, _mm256_set1_pd(32767.0)));
    return _mm_srai_epi32(_mm_slli_epi32(whole, 16), 16);
}

// Left and right as interleaved samples, four frames at a time; answers the
// frames done.
__attribute__((target("avx2"))) int32_t interleaveAvx2(const float* left, const float* right,
                                                       int32_t frames, double gain,
                                                       int16_t* words) {
    int32_t i = 0;
    for (; i + 4 <= frames; i += 4) {
        const __m128i l = fourSamples(left + i, gain);
        const __m128i r = fourSamples(right + i, gain);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(words + 2 * i),
                         _mm_packs_epi32(_mm_unpacklo_epi32(l, r), _mm_unpackhi_epi32(l, r)));
    }
    return i;
}

// mixStereo's frames eight at a time; answers the frames done.
__attribute__((target("avx2"))) int32_t mixStereoAvx2(const float* left, const float* right,
                                                      int32_t frames, double gain,
                                                      int16_t* samples) {
    int32_t i = 0;
    for (; i + 8 <= frames; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i),
                         _mm_packs_epi32(fourFrames(left + i, right + i, gain),
                                         fourFrames(left + i + 4, right + i + 4, gain)));
    }
    return i;
}
#endif

// Frames [0, frames) of one stereo plug-in: (left + right) / 2 as samples.
void mixStereo(const float* left, const float* right, int32_t frames, double gain,
               int16_t* samples) {
    int32_t i = 0;
#if defined(KORVANE_HOST_MIX_AVX2)
    if (processor::hasAvx2()) {
        i = mixStereoAvx2(left, right, frames, gain, samples);
    }
#endif
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
    // Four frames at a time, each lane doing what toSample does: maxpd and
    // minpd answer their second operand for a NaN, as the comparisons there
    // do, and the low 16 bits of each 32-bit result are kept as the scalar
    // conversion keeps them.
    const __m128d vgain = _mm_set1_pd(gain);
    const __m128d half = _mm_set1_pd(0.5);
    const __m128d low = _mm_set1_pd(-1.0);
    const __m128d high = _mm_set1_pd(1.0);
    const __m128d full = _mm_set1_pd(32767.0);
    auto pair = [&](const float* l, const float* r) {
        const __m128d sum = _mm_add_pd(
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(l)))),
            _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(r)))));
        __m128d value = _mm_mul_pd(_mm_mul_pd(sum, half), vgain);
        value = _mm_min_pd(high, _mm_max_pd(low, value));
        return _mm_cvttpd_epi32(_mm_mul_pd(value, full));
    };
    for (; i + 4 <= frames; i += 4) {
        __m128i words =
            _mm_unpacklo_epi64(pair(left + i, right + i), pair(left + i + 2, right + i + 2));
        words = _mm_srai_epi32(_mm_slli_epi32(words, 16), 16);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(samples + i), _mm_packs_epi32(words, words));
    }
#endif
    for (; i < frames; ++i) {
        const double channels = static_cast<double>(left[i]) + static_cast<double>(right[i]);
        samples[i] = toSample(channels / 2, gain);
    }
}

// The last slot whose plug-in has outputs (null when none has), and in
// `playing` how many have: a plug-in without outputs has nothing to add (and
// no average).
template <typename Slots>
const typename Slots::value_type* lastPlaying(const Slots& slots, int32_t& playing) {
    const typename Slots::value_type* only = nullptr;
    playing = 0;
    for (const auto& plugin : slots) {
        if (plugin && plugin->numOutputs() > 0) {
            only = &plugin;
            ++playing;
        }
    }
    return only;
}

}  // namespace

void HostMix::allocate(int32_t blockFrames, const WaveFormat& format) {
    channels_ = format.channels == 2 ? 2 : 1;
    floats_ = format.formatTag == kWaveFormatFloat;
    const auto frames = static_cast<size_t>(blockFrames);
    const size_t words = static_cast<size_t>(channels_) * (floats_ ? 2 : 1);
    mixBuffer_.assign(frames * words, 0);
    mixSums_.assign(frames * static_cast<size_t>(channels_), 0.0);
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
    if (channels_ != 1 || floats_) {
        mixWide(slots, frames, gain);
        return;
    }
    int16_t* samples = mixBuffer_.data();
    double* sums = mixSums_.data();
    int32_t playing = 0;
    const PluginSlots::value_type* only = lastPlaying(slots, playing);
    if (playing == 0) {
        std::fill(samples, samples + frames, int16_t{0});
        return;
    }
    if (playing == 1 && (*only)->numOutputs() == 2) {
        mixStereo((*only)->outputs()[0], (*only)->outputs()[1], frames, gain, samples);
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

void HostMix::mixWide(const PluginSlots& slots, int32_t frames, double gain) {
    int16_t* words = mixBuffer_.data();
    if (channels_ == 2 && !floats_) {
        // A single stereo plug-in, the usual case, goes straight to samples:
        // the sum of 0 and a frame is the frame, but for the sign of a zero,
        // which a sample does not keep.
        int32_t playing = 0;
        const PluginSlots::value_type* only = lastPlaying(slots, playing);
        if (playing == 1 && (*only)->numOutputs() == 2) {
            const float* left = (*only)->outputs()[0];
            const float* right = (*only)->outputs()[1];
            int32_t i = 0;
#if defined(KORVANE_HOST_MIX_AVX2)
            if (processor::hasAvx2()) {
                i = interleaveAvx2(left, right, frames, gain, words);
            }
#endif
            for (; i < frames; ++i) {
                words[2 * i] = toSample(left[i], gain);
                words[2 * i + 1] = toSample(right[i], gain);
            }
            return;
        }
    }
    double* sums = mixSums_.data();
    const auto values = static_cast<size_t>(frames) * static_cast<size_t>(channels_);
    std::fill(sums, sums + values, 0.0);
    for (const auto& plugin : slots) {
        const int32_t outputCount = plugin ? plugin->numOutputs() : 0;
        if (outputCount <= 0) {
            continue;
        }
        const float* const* outputs = plugin->outputs();
        for (int32_t i = 0; i < frames; ++i) {
            if (channels_ == 1) {
                double channels = outputs[0][i];
                for (int32_t c = 1; c < outputCount; ++c) {
                    channels += outputs[c][i];
                }
                sums[i] += channels / outputCount;
            } else {
                sums[2 * i] += outputs[0][i];
                sums[2 * i + 1] += outputs[outputCount > 1 ? 1 : 0][i];
            }
        }
    }
    for (size_t v = 0; v < values; ++v) {
        if (floats_) {
            const auto value = static_cast<float>(sums[v] * gain);
            std::memcpy(words + 2 * v, &value, sizeof value);
        } else {
            words[v] = toSample(sums[v], gain);
        }
    }
}
