// The strings' delay lines, their tuning and their loops.
#include "plugin/engine/string_resonance.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "plugin/engine/voice.h"

namespace {

// How long an undamped string rings (to -60 dB), by its frequency: about
// eight seconds at middle C, longer in the bass, shorter in the treble, as a
// piano's strings do with the dampers raised.
double ringSeconds(double frequency) {
    return std::clamp(8.0 * std::sqrt(261.63 / frequency), 1.0, 20.0);
}

// The drive a string takes is scaled by (1 - its loop's gain), so that a
// partial held long enough on a string's pitch leaves it ringing at about
// this share of the partial's level, whatever its ring's length: a long-ringing
// string builds up slowly and a short one quickly, as strings do.
constexpr double kCoupling = 1.0;
// The strings' answer at `resonance` 1. Several strings answer each partial, so
// the sum stays below the notes that drive it.
constexpr double kAnswerGain = 0.5;
// Below this a string under its damper is silent and stops being computed.
constexpr float kQuiet = 1.0e-7f;
// The voices' release, per frame at the reference rate (plugin/engine/voices.cpp):
// a damper stops a string as fast as it ends a note.
constexpr double kReleaseSlope = 1.0 / 110000.0;
constexpr double kReferenceRate = 44100.0;

// The loop's three taps for a fraction f of a frame: a quadratic B-spline,
// which always loses a little at high frequencies (as a string loses its high
// partials sooner) and delays by f - 0.5 frames around the middle tap.
void splineTaps(double f, double taps[3]) {
    taps[0] = f * f / 2.0;                          // one frame further back
    taps[1] = (1.0 + 2.0 * f - 2.0 * f * f) / 2.0;  // the middle tap
    taps[2] = (1.0 - f) * (1.0 - f) / 2.0;          // one frame nearer
}

// The taps' response at `omega` (radians per frame) relative to the middle tap.
std::complex<double> tapResponse(const double taps[3], double omega) {
    return taps[0] * std::polar(1.0, -omega) + taps[1] + taps[2] * std::polar(1.0, omega);
}

std::uint32_t powerOfTwoAtLeast(std::uint32_t value) {
    std::uint32_t size = 1;
    while (size < value) {
        size <<= 1;
    }
    return size;
}

}  // namespace

void StringResonance::prepare(double outputRate) {
    outputRate_ = outputRate;
    const auto longest = static_cast<std::uint32_t>(std::ceil(outputRate / kLowestFrequency)) + 4;
    const std::uint32_t size = powerOfTwoAtLeast(longest);
    memory_.assign(static_cast<std::size_t>(size) * kStringCount, 0.0f);
    for (int i = 0; i < kStringCount; ++i) {
        String& string = strings_[static_cast<std::size_t>(i)];
        string = String{};
        string.line = memory_.data() + static_cast<std::size_t>(size) * static_cast<std::size_t>(i);
        string.mask = size - 1;
    }
    driveIn_ = 0.0;
    driveOut_ = 0.0;
}

void StringResonance::setDampers(const std::bitset<kKeyCount>& raised, double contact) {
    raised_ = raised;
    contact_ = contact;
}

void StringResonance::setPreparation(int key, PreparationMethod method, float strength) {
    if (key < kLowestKey || key > kHighestKey) {
        return;
    }
    const double s = std::clamp(static_cast<double>(strength), 1.0, 5.0);
    Preparation preparation;
    switch (method) {
        case PreparationMethod::kRubber:
            preparation.decayScale = 1.0 / (1.0 + 2.0 * s);
            preparation.couplingScale = 0.1;
            break;
        case PreparationMethod::kBolt:
            preparation.cents = -10.0 * s;
            preparation.decayScale = 0.5;
            break;
        case PreparationMethod::kScrew:
            preparation.cents = -3.0 * s;
            preparation.decayScale = 1.0 / (1.0 + 0.25 * s);
            break;
        default:
            break;
    }
    const auto index = static_cast<std::size_t>(key - kLowestKey);
    preparations_[index] = preparation;
    strings_[index].pitch = -1.0e9;  // retuned at the next piece
}

void StringResonance::silence() {
    for (String& string : strings_) {
        if (string.ringing && string.line != nullptr) {
            std::memset(string.line, 0, sizeof(float) * (string.mask + std::size_t{1}));
        }
        string.ringing = false;
    }
    driveIn_ = 0.0;
    driveOut_ = 0.0;
}

void StringResonance::tune(String& string, int key, double pitch) {
    string.pitch = pitch;
    const Preparation& preparation = preparations_[static_cast<std::size_t>(key - kLowestKey)];
    const double highest = outputRate_ / kShortestPeriod;
    const double frequency =
        std::clamp(noteFrequency(pitch + preparation.cents / 100.0), kLowestFrequency, highest);
    const double period = outputRate_ / frequency;
    const double omega = 2.0 * M_PI / period;
    // The middle tap's whole frames and the spline's fraction, then the
    // fraction corrected for the taps' phase at the string's own pitch, so
    // the fundamental sits on the key's pitch and not only the lowest sounds.
    const auto delay = static_cast<std::int32_t>(std::floor(period + 0.5));
    double fraction = period + 0.5 - delay;
    double taps[3];
    for (int pass = 0; pass < 3; ++pass) {
        splineTaps(fraction, taps);
        const double phaseDelay = -std::arg(tapResponse(taps, omega)) / omega;
        fraction = std::clamp(fraction + period - (delay + phaseDelay), 0.0, 1.0);
    }
    splineTaps(fraction, taps);
    string.delay = delay;
    string.fraction = fraction;
    string.tapGain = std::abs(tapResponse(taps, omega));
    const double seconds = ringSeconds(frequency) * preparation.decayScale;
    string.undampedLoss = -3.0 * std::log(10.0) / (seconds * frequency);
    const double release = 1.0 - frequency * kReleaseSlope;
    string.damperLoss =
        release > 0.0 ? period * (kReferenceRate / outputRate_) * std::log(release) : -30.0;
    string.baseCoupling =
        kCoupling * (1.0 - std::exp(string.undampedLoss)) * preparation.couplingScale;
    string.dampingShare = -1.0;  // the loop is set again
}

void StringResonance::setLoop(String& string, double dampingShare) {
    string.dampingShare = dampingShare;
    const double gain = std::exp(string.undampedLoss + dampingShare * string.damperLoss);
    // The taps' own loss at the fundamental is made up for, so that it rings as
    // long as the string should; the loop stays below 1 at every frequency.
    const double makeUp = std::min(1.0 / string.tapGain, 0.9999 / gain);
    double taps[3];
    splineTaps(string.fraction, taps);
    for (int i = 0; i < 3; ++i) {
        string.taps[i] = static_cast<float>(taps[i] * gain * makeUp);
    }
    string.coupling = static_cast<float>(string.baseCoupling * (1.0 - dampingShare));
}

void StringResonance::run(String& string, const float* drive, float* out, std::int32_t length) {
    float* const line = string.line;
    const std::uint32_t size = string.mask + 1;
    const float far = string.taps[0];
    const float middle = string.taps[1];
    const float near = string.taps[2];
    const float coupling = string.coupling;
    const std::int32_t delay = string.delay;
    std::int32_t n = 0;
    while (n < length) {
        const std::uint32_t w = string.write & string.mask;
        const std::uint32_t r =
            (string.write - static_cast<std::uint32_t>(delay) - 1) & string.mask;
        // A stretch in which no index wraps and every value read was written
        // before it: the taps lie at least delay - 1 frames back.
        const std::int32_t stretch =
            std::min({length - n, delay - 1, static_cast<std::int32_t>(size - w),
                      static_cast<std::int32_t>(size - r) - 2});
        if (stretch <= 0) {
            const float a = line[r];
            const float b = line[(r + 1) & string.mask];
            const float c = line[(r + 2) & string.mask];
            const float back = far * a + middle * b + near * c;
            line[w] = back + coupling * drive[n];
            out[n] += back;
            ++string.write;
            ++n;
            continue;
        }
        float* __restrict target = line + w;
        const float* __restrict source = line + r;
        const float* __restrict in = drive + n;
        float* __restrict sum = out + n;
        for (std::int32_t i = 0; i < stretch; ++i) {
            const float back = far * source[i] + middle * source[i + 1] + near * source[i + 2];
            target[i] = back + coupling * in[i];
            sum[i] += back;
        }
        string.write += static_cast<std::uint32_t>(stretch);
        n += stretch;
    }
}

bool StringResonance::quiet(const String& string) {
    // The last period holds the whole of the string's motion.
    const std::uint32_t last = string.write;
    for (std::int32_t i = 1; i <= string.delay + 1; ++i) {
        if (std::fabs(string.line[(last - static_cast<std::uint32_t>(i)) & string.mask]) > kQuiet) {
            return false;
        }
    }
    return true;
}

void StringResonance::process(const tuning::TuningTable& tuning, double amount, float* left,
                              float* right, std::int32_t length) {
    if (!prepared()) {
        return;
    }
    // A high-pass at about 20 Hz: no string takes a constant offset.
    const double keep = 1.0 - 2.0 * M_PI * 20.0 / outputRate_;
    const auto gain = static_cast<float>(amount * kAnswerGain);
    for (std::int32_t offset = 0; offset < length; offset += kPiece) {
        const std::int32_t piece = std::min(kPiece, length - offset);
        float* const l = left + offset;
        float* const r = right + offset;
        for (std::int32_t k = 0; k < piece; ++k) {
            const double in = 0.5 * (static_cast<double>(l[k]) + static_cast<double>(r[k]));
            driveOut_ = in - driveIn_ + keep * driveOut_;
            driveIn_ = in;
            drive_[static_cast<std::size_t>(k)] = static_cast<float>(driveOut_);
        }
        std::fill_n(answer_.begin(), piece, 0.0f);
        bool any = false;
        for (int i = 0; i < kStringCount; ++i) {
            String& string = strings_[static_cast<std::size_t>(i)];
            const int key = kLowestKey + i;
            if (!tuning.sounds(key)) {
                continue;  // its silence is kept: a tuning that lets it sound again finds it so
            }
            const double pitch = tuning.pitch(key);
            if (pitch != string.pitch) {
                tune(string, key, pitch);
            }
            const double share = raised_.test(static_cast<std::size_t>(key)) ? 0.0 : contact_;
            if (share != string.dampingShare) {
                setLoop(string, share);
            }
            if (!string.ringing && string.coupling == 0.0f) {
                continue;
            }
            run(string, drive_.data(), answer_.data(), piece);
            any = true;
            string.ringing = string.coupling != 0.0f || !quiet(string);
        }
        if (any) {
            for (std::int32_t k = 0; k < piece; ++k) {
                const float value = gain * answer_[static_cast<std::size_t>(k)];
                l[k] += value;
                r[k] += value;
            }
        }
    }
}
