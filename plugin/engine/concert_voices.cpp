// Voices of the concert set: two stereo recordings crossfaded by the strike's
// velocity, resampled to the key's pitch, treated as they play and placed in
// the stereo image.
//
// The treatments run in the voice rather than on copies of the recordings: a
// treated copy of four layers of two channels of a key ringing 30 s would cost
// tens of megabytes per key. Reading backwards, reading faster or slower, a
// band filter and an envelope cost nothing to hold. Each does what the classic
// treatment of the same name does to a recording:
// - reverse: the recording from its end to its start;
// - screw: the recording sped up `strength` times at half level, over the
//   unsped attack dying within a few milliseconds;
// - bolt: the 2 kHz and higher band, sped up `strength` times and louder, over
//   the unsped band fading out within a few seconds (the classic treatment's
//   wrap-around beyond full scale is not imitated: it is a fault of 16-bit
//   storage, not a sound);
// - rubber: the 100 to 500 Hz band mixed with two copies slowed down
//   `strength` and 2 × `strength` times, held for strength × 2000 frames and
//   faded out over as many.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "plugin/engine/concert_plain.h"
#include "plugin/engine/damper_curve.h"
#include "plugin/engine/preparation_treatments.h"
#include "plugin/engine/voice_release.h"
#include "plugin/engine/voices.h"
#include "plugin/processor/processor_features.h"

namespace {

constexpr double kFullScale = 1.0 / 32768.0;
// How far the keys at the ends of the keyboard are placed from the centre at
// full width: the left channel of the lowest key at 1 + kSpread, the right at
// 1 - kSpread. Enough to hear the keyboard spread out, little enough that the
// recordings' own stereo stays the larger part of the image.
constexpr double kSpread = 0.35;
constexpr double kMiddleKey = 64.5;
constexpr double kHalfKeyboard = 43.5;  // A0 (21) to C8 (108) around the middle

// The screw's attack: 0.97 × 0.95^n over the recording's frames, gone below a
// 16-bit step after this many frames.
constexpr double kScrewAttackFrames = 210.0;
// The bolt's unsped band: 0.999^n, below a 16-bit step after this many frames.
constexpr double kBoltTailFrames = 9700.0;
// The rubber's hold at full strength, which it fades out over as long again.
constexpr double kMostHold = 5.0 * 2000.0;

// Stereo value of one recording at `position` (its own frames), linearly
// interpolated; silence outside it.
struct Frame {
    double left = 0.0;
    double right = 0.0;
};

inline Frame readLayer(const ConcertLayerPlay& layer, double position) {
    if (!(position >= 0.0) || position >= static_cast<double>(layer.frames)) {
        return {};
    }
    const auto frame = static_cast<std::uint32_t>(position);
    const double fraction = position - static_cast<double>(frame);
    const std::int16_t* a = layer.samples + 2 * static_cast<std::size_t>(frame);
    if (frame + 1 >= layer.frames) {
        return {a[0] * layer.gain, a[1] * layer.gain};
    }
    const std::int16_t* b = a + 2;
    return {(a[0] + (b[0] - a[0]) * fraction) * layer.gain,
            (a[1] + (b[1] - a[1]) * fraction) * layer.gain};
}

// Every layer of the voice at `position` (frames of its first recording);
// `reversed` reads each from its own end.
inline Frame readLayers(const Voice& voice, double position, bool reversed) {
    Frame sum;
    for (int i = 0; i < voice.layerCount; ++i) {
        const ConcertLayerPlay& layer = voice.layers[static_cast<std::size_t>(i)];
        double at = position * layer.ratio;
        if (reversed) {
            at = static_cast<double>(layer.frames) - 1.0 - at;
        }
        const Frame value = readLayer(layer, at);
        sum.left += value.left;
        sum.right += value.right;
    }
    return sum;
}

// A band-pass biquad (constant peak gain) between low and high Hz at `rate`.
struct Band {
    double b0 = 1.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
};

Band bandBetween(double low, double high, double rate) {
    const double nyquist = rate * 0.5;
    high = std::min(high, nyquist * 0.9);
    const double centre = std::sqrt(low * high);
    const double q = centre / (high - low);
    const double w = 2.0 * std::numbers::pi * centre / rate;
    const double alpha = std::sin(w) / (2.0 * q);
    const double a0 = 1.0 + alpha;
    return {alpha / a0, -alpha / a0, -2.0 * std::cos(w) / a0, (1.0 - alpha) / a0};
}

inline double filter(const Band& band, std::array<double, 4>& s, double x) {
    const double y = band.b0 * x + band.b2 * s[1] - band.a1 * s[2] - band.a2 * s[3];
    s[1] = s[0];
    s[0] = x;
    s[3] = s[2];
    s[2] = y;
    return y;
}

using PlainLayer = concert_plain::Layer;

// An untreated or reversed voice, held, releasing or fading: the recordings
// read with nothing but the image and the envelope applied, the common case,
// without the general loop's per-frame choices; the number of recordings is
// fixed for the compiler, so that the loop over them unrolls.
template <int kCount>
void renderPlain(Voice& voice, const std::array<PlainLayer, 2>& layers,
                 const concert_plain::Image& image, concert_plain::Envelope& envelope, float* left,
                 float* right, std::int32_t length) {
    auto n = static_cast<std::int64_t>(voice.stepsTaken);
    std::int32_t k = 0;
#if defined(KORVANE_CAN_BUILD_AVX2)
    if (length >= concert_plain::kFrames && processor::hasAvx2()) {
        k = concert_plain::addFramesAvx2<kCount>(layers, image, n, envelope, left, right, length);
    }
#endif
    for (; k < length; ++k) {
        float gain = 1.0f;
        if (!envelope.next(gain)) {
            break;
        }
        // In float from the frames on, as the kernel computes it (concert_plain.h).
        float sumLeft = 0.0f;
        float sumRight = 0.0f;
        bool inside = false;
        for (int i = 0; i < kCount; ++i) {
            const PlainLayer& layer = layers[static_cast<std::size_t>(i)];
            const std::int64_t place = layer.start + n * layer.step;
            const std::int64_t frame = concert_plain::frameOf(place);
            if (frame < 0 || frame >= static_cast<std::int64_t>(layer.frames)) {
                continue;
            }
            inside = true;
            const std::int16_t* a = layer.samples + 2 * frame;
            float l = a[0];
            float r = a[1];
            if (frame + 1 < static_cast<std::int64_t>(layer.frames)) {
                const float fraction = concert_plain::fractionOf(place);
                l += static_cast<float>(a[2] - a[0]) * fraction;
                r += static_cast<float>(a[3] - a[1]) * fraction;
            }
            sumLeft += l * layer.gain;
            sumRight += r * layer.gain;
        }
        if (!inside) {
            // Past every recording, in the way it reads: silence to the
            // block's end, and the voice ends before the next.
            n += length - k;
            break;
        }
        const float outLeft = sumLeft * image.leftFromLeft + sumRight * image.leftFromRight;
        const float outRight = sumLeft * image.rightFromLeft + sumRight * image.rightFromRight;
        left[k] += outLeft * gain;
        right[k] += outRight * gain;
        ++n;
    }
    voice.stepsTaken = static_cast<double>(n);
}

}  // namespace

void Voices::setConcertTreatment(int key, int method, double strength) {
    if (key < 0 || key >= KeyRecordings::kKeyCount) {
        return;
    }
    if (method < static_cast<int>(PreparationMethod::kNone) ||
        method > static_cast<int>(PreparationMethod::kReverse)) {
        method = 0;
    }
    concertTreatments_[static_cast<std::size_t>(key)] = {
        method, std::isnan(strength) ? 1.0 : std::clamp(strength, 1.0, 5.0)};
}

void Voices::setWidth(double width) {
    width_ = std::isnan(width) ? kDefaultWidth : std::clamp(width, 0.0, 1.0);
}

void Voices::startConcert(Voice& voice, std::int32_t key, std::int32_t velocity) {
    // The soft pedal plays softer, and so darker, as a piano's una corda does.
    const int played =
        soft_ ? std::max(1, static_cast<int>(std::lround(velocity * options_.softPedalGain)))
              : velocity;
    const concert::ConcertStrike strike = concert_->strike(key, played);
    if (strike.count == 0) {
        return;
    }
    // Below the softest layer its recording grows quieter in proportion to the
    // velocity, down from its own level at its own velocity: no step there.
    const auto& layers = concert_->index().layers;
    const int softest = layers.empty() ? 1 : layers.front().velocity;
    const double below =
        played < softest ? static_cast<double>(std::max(played, 1)) / softest : 1.0;
    // Where the recording really sounds: the set is tuned stretched, and each
    // key is played at its own (tuned) pitch.
    const auto pitchOf = [](const concert::ConcertRecording& recording) {
        return recording.rootKey + recording.cents / 100.0;
    };
    const double rootPitch = pitchOf(*strike.voices[0].recording);
    for (int i = 0; i < strike.count; ++i) {
        const concert::ConcertVoice& source = strike.voices[static_cast<std::size_t>(i)];
        ConcertLayerPlay& layer = voice.layers[static_cast<std::size_t>(i)];
        layer.set = concert_;
        layer.number = source.number;
        layer.samples = source.audio->samples;
        layer.frames = layer.samples != nullptr ? source.audio->frames : 0;
        layer.ratio = noteFrequency(rootPitch) / noteFrequency(pitchOf(*source.recording));
        layer.gain =
            source.weight * std::pow(10.0, source.recording->gainDb / 20.0) * below * kFullScale;
    }
    voice.layerCount = strike.count;
    voice.rootPitch = rootPitch;
    const ConcertTreatment& treatment = concertTreatments_[static_cast<std::size_t>(key & 0x7F)];
    voice.treatment = ConcertTreatmentState{};
    voice.treatment.method = treatment.method;
    voice.treatment.strength = treatment.strength;
}

void Voices::renderConcertVoice(Voice& voice, const ChunkSettings& settings, float* left,
                                float* right, std::int32_t length, bool fading) {
    for (int i = 0; i < voice.layerCount; ++i) {
        const ConcertLayerPlay& play = voice.layers[static_cast<std::size_t>(i)];
        if (play.set != nullptr) {
            play.set->sounding(play.number);
        }
    }
    const double pitch = tuning_.pitch(voice.key) + settings.bend;
    if (pitch != voice.pacePitch || settings.outputRate != voice.paceRate ||
        damperContact_ != voice.paceContact) {
        const double frequency = noteFrequency(pitch);
        voice.paceStep = frequency / noteFrequency(voice.rootPitch) *
                         (static_cast<double>(concert::kSampleRate) / settings.outputRate);
        // A damper stops a concert string as a real one does; part-way down,
        // the sustain pedal's dampers slow every release.
        voice.paceDecay = damper::dampedFactor(
            voice_release::concertFactor(frequency, settings.outputRate), damperContact_);
        voice.pacePitch = pitch;
        voice.paceRate = settings.outputRate;
        voice.paceContact = damperContact_;
    }
    const double step = voice.paceStep;
    const double decay = voice.paceDecay;
    const double fadeStep = fading ? 1.0 / (voice.fadeSeconds * settings.outputRate) : 0.0;
    const double level = settings.volume * settings.expression;

    // The image: each channel keeps `width` of the recording's side signal,
    // and the key's place shifts the balance.
    const double place = std::clamp((voice.key - kMiddleKey) / kHalfKeyboard, -1.0, 1.0);
    const double pan = width_ * kSpread * place;
    const double leftGain = level * (1.0 - pan);
    const double rightGain = level * (1.0 + pan);
    const double side = width_;

    // A new step (a bend, a tuning, another rate) goes on from where the voice is.
    if (step != voice.stepLength) {
        voice.position += voice.stepsTaken * voice.stepLength;
        voice.stepsTaken = 0.0;
        voice.stepLength = step;
    }

    const auto method = static_cast<PreparationMethod>(voice.treatment.method);
    // A voice that has read past the end of every recording is over, though
    // its key may still be held: it would keep its place among the voices and
    // its recordings in memory for silence. Every treatment reads no slower
    // than the recording's own speed once its first 20,000 frames are by; a
    // band filter's ring is given a second to die away.
    double end = 0.0;
    for (int i = 0; i < voice.layerCount; ++i) {
        const ConcertLayerPlay& play = voice.layers[static_cast<std::size_t>(i)];
        end = std::max(end, static_cast<double>(play.frames) / play.ratio);
    }
    if (method == PreparationMethod::kBolt || method == PreparationMethod::kRubber) {
        end = std::max(end, 2.0 * kMostHold) + concert::kSampleRate;
    }
    if (voice.position + voice.stepsTaken * voice.stepLength >= end) {
        voice.gate = false;
        voice.releasing = false;
        return;
    }

    if (method == PreparationMethod::kNone || method == PreparationMethod::kReverse) {
        // Each channel of the output as a sum of the recordings' two.
        const double same = 0.5 * (1.0 + side);
        const double other = 0.5 * (1.0 - side);
        const concert_plain::Image image{
            static_cast<float>(leftGain * same), static_cast<float>(leftGain * other),
            static_cast<float>(rightGain * other), static_cast<float>(rightGain * same)};
        std::array<PlainLayer, 2> layers{};
        bool placed = true;
        for (int i = 0; i < voice.layerCount; ++i) {
            const ConcertLayerPlay& play = voice.layers[static_cast<std::size_t>(i)];
            const double start = voice.position * play.ratio;
            const double each = step * play.ratio;
            placed = placed && std::fabs(start) < concert_plain::kFarthestStart &&
                     std::fabs(each) < concert_plain::kLongestStep;
            if (!placed) {
                break;
            }
            PlainLayer& layer = layers[static_cast<std::size_t>(i)];
            layer = {play.samples, play.frames, std::llround(start * concert_plain::kPlaceUnit),
                     std::llround(each * concert_plain::kPlaceUnit), static_cast<float>(play.gain)};
            if (method == PreparationMethod::kReverse) {
                // From the last frame back.
                layer.start = (static_cast<std::int64_t>(play.frames) - 1) *
                                  static_cast<std::int64_t>(concert_plain::kPlaceUnit) -
                              layer.start;
                layer.step = -layer.step;
            }
        }
        if (placed) {
            concert_plain::Envelope envelope;
            envelope.releasing = voice.releasing;
            envelope.level = voice.releaseLevel;
            envelope.decay = decay;
            envelope.fading = fading;
            envelope.fade = voice.fadeLevel;
            envelope.fadeStep = fadeStep;
            (voice.layerCount == 2 ? renderPlain<2> : renderPlain<1>)(voice, layers, image,
                                                                      envelope, left, right,
                                                                      length);
            voice.releaseLevel = envelope.level;
            voice.fadeLevel = envelope.fade;
            if (envelope.silent) {
                voice.gate = false;
                voice.releasing = false;
            }
            return;
        }
    }
    const double r = voice.treatment.strength;
    Band band;
    if (method == PreparationMethod::kBolt) {
        band = bandBetween(2000.0, 20000.0, settings.outputRate);
    } else if (method == PreparationMethod::kRubber) {
        band = bandBetween(100.0, 500.0, settings.outputRate);
    }
    const double hold = std::trunc(r * 2000.0);
    auto& filters = voice.treatment.filter;

    for (std::int32_t k = 0; k < length; ++k) {
        double g = 1.0;
        if (voice.releasing) {
            voice.releaseLevel *= decay;
            if (voice.releaseLevel < voice_release::kEnd) {
                voice.releasing = false;
                return;
            }
            g = voice.releaseLevel;
        }
        if (fading) {
            voice.fadeLevel -= fadeStep;
            if (voice.fadeLevel <= 0.0) {
                voice.gate = false;
                voice.releasing = false;
                return;
            }
            g *= voice.fadeLevel;
        }
        const double p = voice.position + voice.stepsTaken * step;
        Frame v;
        switch (method) {
            case PreparationMethod::kReverse:
                v = readLayers(voice, p, true);
                break;
            case PreparationMethod::kScrew: {
                const Frame sped = readLayers(voice, p * r, false);
                v = {sped.left * 0.5, sped.right * 0.5};
                if (p < kScrewAttackFrames) {
                    const double attack = 0.97 * std::pow(0.95, p) * 0.5;
                    const Frame a = readLayers(voice, p, false);
                    v.left += a.left * attack;
                    v.right += a.right * attack;
                }
                break;
            }
            case PreparationMethod::kBolt: {
                const Frame sped = readLayers(voice, p * r, false);
                Frame x{sped.left * (4.0 / 3.0), sped.right * (4.0 / 3.0)};
                if (p < kBoltTailFrames) {
                    const double tail = std::pow(0.999, p) / 3.0;
                    const Frame a = readLayers(voice, p, false);
                    x.left += a.left * tail;
                    x.right += a.right * tail;
                }
                v = {filter(band, filters[0], x.left), filter(band, filters[1], x.right)};
                break;
            }
            case PreparationMethod::kRubber: {
                double envelope = 0.0;
                if (p < hold) {
                    envelope = 1.0;
                } else if (p < 2.0 * hold) {
                    envelope = 1.0 - (p - hold) / hold;
                }
                Frame x;
                if (envelope > 0.0) {
                    const Frame a = readLayers(voice, p, false);
                    const Frame b = readLayers(voice, p / r, false);
                    const Frame c = readLayers(voice, p / (2.0 * r), false);
                    x = {(a.left + b.left + c.left) * envelope / 3.0,
                         (a.right + b.right + c.right) * envelope / 3.0};
                }
                // The filter runs on after the envelope closes, so that its ring dies away.
                v = {filter(band, filters[0], x.left), filter(band, filters[1], x.right)};
                break;
            }
            default:
                v = readLayers(voice, p, false);
                break;
        }
        const double mid = (v.left + v.right) * 0.5;
        const double sideValue = (v.left - v.right) * 0.5 * side;
        left[k] = static_cast<float>(left[k] + (mid + sideValue) * leftGain * g);
        right[k] = static_cast<float>(right[k] + (mid - sideValue) * rightGain * g);
        voice.stepsTaken += 1.0;
    }
}
