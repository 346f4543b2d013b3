// The rendering of a chunk, which resamples every sounding voice's recording
// by linear interpolation. What each voice plays is decided in
// voice_allocation.cpp.
#include "plugin/engine/voices.h"

#include <cmath>

namespace {

constexpr double kGainScale = 1.0 / (127.0 * 32768.0);  // velocity 127, full-scale value: 1.0
constexpr double kReleaseSlope = 1.0 / 110000.0;        // per-frame release factor 1 - f × slope
constexpr double kReleaseEnd = 0.001;

// Recorded frames per output frame at the root pitch. A recording that states no
// rate is taken to be at the output rate.
inline double rateRatio(const WaveSample& sample, double outputRate) {
    if (sample.sampleRate <= 0 || static_cast<double>(sample.sampleRate) == outputRate) {
        return 1.0;
    }
    return static_cast<double>(sample.sampleRate) / outputRate;
}

// The per-frame release factor at `frequency`: 1 - f / 110000 at the reference
// rate, and at any other rate the factor whose release takes as long, that is
// the reference factor to the power reference rate / output rate. A factor of
// 0 or below (beyond 110 kHz) ends the release at once at every rate.
inline double releaseFactor(double frequency, double outputRate) {
    const double decay = 1.0 - frequency * kReleaseSlope;
    if (outputRate == Voices::kReferenceRate || !(decay > 0.0)) {
        return decay;
    }
    return std::pow(decay, Voices::kReferenceRate / outputRate);
}

// s0 + (s1 - s0) × frac of one channel between frames i and i + 1.
inline double interpolate(const WaveSample& sample, std::uint32_t frame, int channel,
                          double fraction) {
    const double s0 = sample.getSample(frame, channel);
    const double s1 = sample.getSample(frame + 1, channel);
    return s0 + (s1 - s0) * fraction;
}

// Value `frame` of 16-bit mono data that is known to hold it: what getSample
// answers, without its checks.
inline double monoValue(const std::uint8_t* data, std::uint32_t frame) {
    const std::uint8_t* bytes = data + 2 * static_cast<std::size_t>(frame);
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(bytes[0] | bytes[1] << 8));
}

// The frames of a 16-bit mono voice whose interpolation pairs lie inside the
// data, from frame 0 of `left` and `right` on, with the voice's state held in
// registers. Exactly the arithmetic of the general loop below: for a position
// p with 0 <= p < frames - 1, floor(p) is p truncated, and frame + 1 < frames.
// Returns the frames rendered: fewer than `length` when the position reaches
// the last frame, or when a release falls silent (releasing is then cleared).
template <bool kReleasing>
std::int32_t renderMonoRun(Voice& voice, const std::uint8_t* mono, double lastStart, double step,
                           double gain, double decay, float* left, float* right,
                           std::int32_t length) {
    double position = voice.position;
    double level = voice.releaseLevel;
    std::int32_t k = 0;
    for (; k < length && position < lastStart; ++k) {
        double g = gain;
        if constexpr (kReleasing) {
            level *= decay;
            if (level < kReleaseEnd) {
                voice.releasing = false;
                break;
            }
            g = level * gain;
        }
        const auto frame = static_cast<std::uint32_t>(position);
        const double fraction = position - static_cast<double>(frame);
        const double s0 = monoValue(mono, frame);
        const double value = (s0 + (monoValue(mono, frame + 1) - s0) * fraction) * g;
        left[k] = static_cast<float>(left[k] + value);
        right[k] = static_cast<float>(right[k] + value);
        position += step;
    }
    voice.position = position;
    if constexpr (kReleasing) {
        voice.releaseLevel = level;
    }
    return k;
}

}  // namespace

void Voices::renderChunk(const KeyRecordings& keys, const ChunkSettings& settings, float* left,
                         float* right, std::int32_t length) {
    if (length <= 0) {
        return;
    }
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.gate || voice.releasing) {
            renderVoice<false>(voice, keys[voice.key], settings, left, right, length);
        }
    }
    // A tail that falls silent gives its place to the last one, which is then
    // rendered in that place.
    for (int i = 0; i < tailCount_;) {
        Voice& tail = tails_[static_cast<std::size_t>(i)];
        renderVoice<true>(tail, keys[tail.key], settings, left, right, length);
        if (tail.sounding()) {
            ++i;
        } else {
            tail = tails_[static_cast<std::size_t>(--tailCount_)];
        }
    }
}

template <bool kFading>
void Voices::renderVoice(Voice& voice, const WaveSample& sample, const ChunkSettings& settings,
                         float* left, float* right, std::int32_t length) {
    const double frequency = noteFrequency(voice.key + settings.bend);
    // Frames of the recording per output frame: a key at its root pitch reads one
    // recorded frame per output frame when the recording was made at the output
    // rate, and proportionally more or fewer when not. At equal rates the factor
    // is exactly 1.0 and leaves the step as it is.
    const double step = frequency / sample.rootFrequency * rateRatio(sample, settings.outputRate);
    const double gain = voice.strength * settings.volume * settings.expression * kGainScale;
    const double decay = releaseFactor(frequency, settings.outputRate);
    const std::uint32_t frames = sample.frameCount();
    const double frameCount = frames;
    // 16-bit mono, the format of the sample sets, is read directly wherever both
    // frames of an interpolation lie inside the data; the last frame and every
    // other format go through getSample.
    const std::uint8_t* mono = sample.monoData();

    std::int32_t k = 0;
    // A forward voice on 16-bit mono data spends nearly all its frames here; the
    // loop below takes the frames around the end of the data and every other case.
    // A fading voice lasts a few milliseconds and takes the loop below.
    if (!kFading && mono != nullptr && frames >= 2 && step >= 0.0 && voice.position >= 0.0) {
        const double lastStart = static_cast<double>(frames - 1);
        if (voice.releasing) {
            k = renderMonoRun<true>(voice, mono, lastStart, step, gain, decay, left, right, length);
            if (!voice.releasing) {
                return;  // the release fell silent
            }
        } else {
            k = renderMonoRun<false>(voice, mono, lastStart, step, gain, decay, left, right,
                                     length);
        }
    }
    [[maybe_unused]] const double fadeStep =
        kFading ? 1.0 / (voice.fadeSeconds * settings.outputRate) : 0.0;
    for (; k < length; ++k) {
        double g = gain;
        if (voice.releasing) {
            voice.releaseLevel *= decay;
            if (voice.releaseLevel < kReleaseEnd) {
                voice.releasing = false;  // free; silent for the rest of the chunk
                return;
            }
            g = voice.releaseLevel * gain;
        }
        if constexpr (kFading) {
            voice.fadeLevel -= fadeStep;
            if (voice.fadeLevel <= 0.0) {
                voice.gate = false;  // faded out: free
                voice.releasing = false;
                return;
            }
            g *= voice.fadeLevel;
        }
        // Past the end every value reads 0: the voice keeps sounding silence until
        // it is released. The test also keeps a huge position from overflowing the
        // frame index.
        if (voice.position < frameCount) {
            const double whole = std::floor(voice.position);
            const auto frame = static_cast<std::uint32_t>(whole);
            const double fraction = voice.position - whole;
            if (mono != nullptr && frame + 1 < frames) {
                const double s0 = monoValue(mono, frame);
                const double value = (s0 + (monoValue(mono, frame + 1) - s0) * fraction) * g;
                left[k] = static_cast<float>(left[k] + value);
                right[k] = static_cast<float>(right[k] + value);
            } else {
                left[k] = static_cast<float>(left[k] + interpolate(sample, frame, 0, fraction) * g);
                right[k] =
                    static_cast<float>(right[k] + interpolate(sample, frame, 1, fraction) * g);
            }
        }
        voice.position += step;
    }
}
