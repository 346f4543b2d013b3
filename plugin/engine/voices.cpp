// The rendering of a chunk, which resamples every sounding voice's recording
// by linear interpolation. What each voice plays is decided in
// voice_allocation.cpp.
#include "plugin/engine/voices.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "plugin/engine/damper_curve.h"
#include "plugin/engine/mono_run.h"
#include "plugin/engine/voice_release.h"

namespace {

constexpr double kGainScale = 1.0 / (127.0 * 32768.0);  // velocity 127, full-scale value: 1.0
constexpr double kReleaseEnd = voice_release::kEnd;

// Recorded frames per output frame at the root pitch. A recording that states no
// rate is taken to be at the output rate.
inline double rateRatio(const WaveSample& sample, double outputRate) {
    if (sample.sampleRate <= 0 || static_cast<double>(sample.sampleRate) == outputRate) {
        return 1.0;
    }
    return static_cast<double>(sample.sampleRate) / outputRate;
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
    return mono_run::valueAt(data, frame);
}

// Frames checked at a time against the end of the data and of the release.
constexpr std::int32_t kTileFrames = 64;

// The frames of a 16-bit mono voice whose interpolation pairs lie inside the
// data, from frame 0 of `left` and `right` (null: left alone) on. Exactly the
// arithmetic of the general loop below: for a position p with
// 0 <= p < frames - 1, floor(p) is p truncated, and frame + 1 < frames; the
// position and the release level take the same steps in the same order.
// Returns the frames rendered: fewer than `length` when the position reaches
// the last frame, or when a release falls silent (releasing is then cleared).
template <bool kReleasing>
std::int32_t renderMonoRun(Voice& voice, const std::uint8_t* mono, double lastStart, double step,
                           double gain, double decay, double tileDecay, float* left, float* right,
                           std::int32_t length) {
    double position = voice.position;
    double level = voice.releaseLevel;
    std::int32_t k = 0;
    const bool paired = lastStart < mono_run::kPairedPositionLimit;
    while (k < length && paired) {
        const std::int32_t tile = std::min(kTileFrames, length - k);
        // Each addition rounds by at most half a unit in the last place of a
        // value below lastStart, far less than one frame over a tile: a tile
        // whose exact end lies a frame short of lastStart needs no test per
        // frame. Likewise each product of a release is off by at most a unit in
        // its last place, so a level that stays a millionth above the end over
        // a whole tile (decay at most 1) cannot fall silent within it.
        bool clear = position + static_cast<double>(tile) * step + 1.0 < lastStart;
        if constexpr (kReleasing) {
            clear = clear && decay > 0.0 && decay <= 1.0 &&
                    level * tileDecay > kReleaseEnd * (1.0 + 1e-6);
        }
        if (!clear) {
            break;
        }
        if (right != nullptr) {
            mono_run::addSteppedFrames<true, kReleasing>(mono, position, step, level, decay, gain,
                                                         left + k, right + k, tile);
        } else {
            mono_run::addSteppedFrames<false, kReleasing>(mono, position, step, level, decay, gain,
                                                          left + k, nullptr, tile);
        }
        k += tile;
    }
    // Near the end of the data or of the release: frame by frame.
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
        mono_run::addFrame(mono, position, g, left + k, right != nullptr ? right + k : nullptr);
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
    // A mono recording adds the same value to both channels. When every voice
    // plays one and the channels start out equal (as from silence), they stay
    // equal float for float: the voices render into left alone, and right
    // becomes its copy.
    float* const target = right;
    if (left != right && allRecordingsMono(keys) &&
        std::memcmp(left, right, sizeof(float) * static_cast<std::size_t>(length)) == 0) {
        right = nullptr;
    }
    bool anySoft = false;
    for (int i = 0; i < count_; ++i) {
        Voice& voice = voices_[static_cast<std::size_t>(i)];
        if (voice.layerCount > 0) {
            // The concert set takes the soft pedal in its choice of layers.
            if (voice.gate || voice.releasing) {
                renderConcertVoice(voice, settings, left, right, length, false);
            }
        } else if (voice.soft) {
            anySoft = anySoft || voice.sounding();
        } else if (voice.gate || voice.releasing) {
            renderVoice<false>(voice, keys[voice.key], settings, left, right, length);
        }
    }
    if (anySoft || softTone_.ringing()) {
        renderSoftVoices(keys, settings, left, right, length);
    }
    // A tail that falls silent gives its place to the last one, which is then
    // rendered in that place.
    for (int i = 0; i < tailCount_;) {
        Voice& tail = tails_[static_cast<std::size_t>(i)];
        if (tail.layerCount > 0) {
            renderConcertVoice(tail, settings, left, right, length, true);
        } else {
            renderVoice<true>(tail, keys[tail.key], settings, left, right, length);
        }
        if (tail.sounding()) {
            ++i;
        } else {
            tail = tails_[static_cast<std::size_t>(--tailCount_)];
        }
    }
    if (right == nullptr) {
        std::memcpy(target, left, sizeof(float) * static_cast<std::size_t>(length));
    }
}

void Voices::renderSoftVoices(const KeyRecordings& keys, const ChunkSettings& settings, float* left,
                              float* right, std::int32_t length) {
    for (std::int32_t offset = 0; offset < length; offset += SoftTone::kPiece) {
        const std::int32_t piece = std::min(SoftTone::kPiece, length - offset);
        float* const busLeft = softTone_.left();
        float* const busRight = right != nullptr ? softTone_.right() : nullptr;
        std::fill_n(busLeft, piece, 0.0f);
        if (busRight != nullptr) {
            std::fill_n(busRight, piece, 0.0f);
        }
        for (int i = 0; i < count_; ++i) {
            Voice& voice = voices_[static_cast<std::size_t>(i)];
            if (voice.soft && voice.layerCount == 0 && (voice.gate || voice.releasing)) {
                renderVoice<false>(voice, keys[voice.key], settings, busLeft, busRight, piece);
            }
        }
        softTone_.addDarkened(settings.outputRate, left + offset,
                              right != nullptr ? right + offset : nullptr, piece);
    }
}

bool Voices::allRecordingsMono(const KeyRecordings& keys) const {
    for (int i = 0; i < count_; ++i) {
        const Voice& voice = voices_[static_cast<std::size_t>(i)];
        if ((voice.gate || voice.releasing) &&
            (voice.layerCount > 0 || keys[voice.key].channels != 1)) {
            return false;
        }
    }
    for (int i = 0; i < tailCount_; ++i) {
        const Voice& tail = tails_[static_cast<std::size_t>(i)];
        if (tail.layerCount > 0 || keys[tail.key].channels != 1) {
            return false;
        }
    }
    return true;
}

template <bool kFading>
void Voices::renderVoice(Voice& voice, const WaveSample& sample, const ChunkSettings& settings,
                         float* left, float* right, std::int32_t length) {
    // Standard tuning's pitch is the key number itself, so untuned voices
    // compute exactly what they did before tunings existed.
    const double frequency = noteFrequency(tuning_.pitch(voice.key) + settings.bend);
    // Frames of the recording per output frame: a key at its root pitch reads one
    // recorded frame per output frame when the recording was made at the output
    // rate, and proportionally more or fewer when not. At equal rates the factor
    // is exactly 1.0 and leaves the step as it is.
    const double step = frequency / sample.rootFrequency * rateRatio(sample, settings.outputRate);
    const double gain = voice.strength * settings.volume * settings.expression * kGainScale;
    // Part-way down, the sustain pedal's dampers slow every release.
    const double decay = damper::dampedFactor(voice_release::factor(frequency, settings.outputRate),
                                              damperContact_);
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
            const double tileDecay = std::pow(decay, static_cast<double>(kTileFrames));
            k = renderMonoRun<true>(voice, mono, lastStart, step, gain, decay, tileDecay, left,
                                    right, length);
            if (!voice.releasing) {
                return;  // the release fell silent
            }
        } else {
            k = renderMonoRun<false>(voice, mono, lastStart, step, gain, decay, 0.0, left, right,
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
                if (right != nullptr) {
                    right[k] = static_cast<float>(right[k] + value);
                }
            } else {
                left[k] = static_cast<float>(left[k] + interpolate(sample, frame, 0, fraction) * g);
                if (right != nullptr) {
                    right[k] =
                        static_cast<float>(right[k] + interpolate(sample, frame, 1, fraction) * g);
                }
            }
        }
        voice.position += step;
    }
}
