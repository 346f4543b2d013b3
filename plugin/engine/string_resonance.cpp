// The strings' delay lines, their tuning and their loops.
#include "plugin/engine/string_resonance.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>

#include "plugin/engine/denormal_guard.h"
#include "plugin/engine/voice.h"
#include "plugin/processor/processor_features.h"

namespace {

// How long an undamped string rings (to -60 dB), by its frequency: about
// eight seconds at middle C, longer in the bass, shorter in the treble, as a
// piano's strings do with the dampers raised.
double ringSeconds(double frequency) {
    return std::clamp(8.0 * std::sqrt(261.63 / frequency), 1.0, 20.0);
}

// How much of the drive a string takes: as much as a string ringing for
// kTakeSeconds would need to reach kCoupling of a partial held on its pitch.
// A string rings longer than that, so a held partial leaves it louder, and it
// answers partials a little off its pitch too (a piano's partials are never
// quite on the other strings' pitches), and the strike of a note, which has
// something at every pitch.
constexpr double kCoupling = 0.25;
constexpr double kTakeSeconds = 1.0;

// The natural log of what a string taking the drive as above keeps of each
// period at `frequency`.
double takeLoss(double frequency) {
    return -3.0 * std::log(10.0) / (kTakeSeconds * frequency);
}
// The strings' answer at `resonance` 1. Several strings answer each partial, so
// the sum stays below the notes that drive it.
constexpr double kAnswerGain = 0.5;
// Below this a string under its damper is silent and stops being computed.
constexpr float kQuiet = 1.0e-7f;
// The voices' release, per frame at the reference rate (plugin/engine/voices.cpp):
// a damper stops a string as fast as it ends a note.
constexpr double kReleaseSlope = 1.0 / 110000.0;
constexpr double kReferenceRate = 44100.0;

// The loop's four taps for a delay of `delay` + f frames (0 <= f < 1): a cubic
// Lagrange interpolation, which keeps the partials well below the rate's top
// at full level, so that they ring as long as the string does, and never
// gains. taps[0] lies delay + 2 frames back, taps[3] delay - 1.
void lagrangeTaps(double f, double taps[4]) {
    taps[0] = (f + 1.0) * f * (f - 1.0) / 6.0;
    taps[1] = -(f + 1.0) * f * (f - 2.0) / 2.0;
    taps[2] = (f + 1.0) * (f - 1.0) * (f - 2.0) / 2.0;
    taps[3] = -f * (f - 1.0) * (f - 2.0) / 6.0;
}

// The taps' response at `omega` (radians per frame), relative to the tap
// `delay` frames back.
std::complex<double> tapResponse(const double taps[4], double omega) {
    return taps[0] * std::polar(1.0, -2.0 * omega) + taps[1] * std::polar(1.0, -omega) + taps[2] +
           taps[3] * std::polar(1.0, omega);
}

// One stretch of a string: each frame the loop's three taps from a period
// back, plus the drive, written on; what comes back round the loop is the
// string's answer. No frame read lies among those written.
[[gnu::always_inline]] inline void ringStretch(float* __restrict target,
                                               const float* __restrict source,
                                               const float* __restrict drive,
                                               float* __restrict answer, const float taps[4],
                                               float coupling, std::int32_t count) {
    const float t0 = taps[0];
    const float t1 = taps[1];
    const float t2 = taps[2];
    const float t3 = taps[3];
    for (std::int32_t i = 0; i < count; ++i) {
        const float back =
            (t0 * source[i] + t1 * source[i + 1]) + (t2 * source[i + 2] + t3 * source[i + 3]);
        target[i] = back + coupling * drive[i];
        answer[i] += back;
    }
}

// The first of string `index`'s resonators in the bank: the highest string's
// come first, so that the few strings a rate puts there share few groups.
int firstLane(int index) {
    return PartialBank::kPartials * (StringResonance::kStringCount - 1 - index);
}

// The drive's mean is followed over this time and taken away.
constexpr double kOffsetSeconds = 0.05;

// Adds a lower rate's answer, `frames` at the output rate / 2^kLevel, to
// `piece` frames of `sum`: each of its frames interpolated towards the next,
// a frame of that rate late. `phase`: output frames before this piece. A
// whole frame of the lower rate at a time, so that the loop over its output
// frames has a fixed length and needs no choice per frame.
template <int kLevel>
void addInterpolated(const float* frames, float& previous, float& current, std::uint32_t phase,
                     float* sum, std::int32_t piece) {
    constexpr std::int32_t kSpan = 1 << kLevel;
    // The share of a lower rate's frame that one output frame is.
    constexpr float kStep = 1.0f / static_cast<float>(kSpan);
    std::int32_t k = 0;
    std::int32_t read = 0;
    // The rest of a frame begun in the piece before.
    for (auto within = static_cast<std::int32_t>(phase & (kSpan - 1)); within != 0 && k < piece;
         within = (within + 1) & (kSpan - 1), ++k) {
        sum[k] += previous + (current - previous) * (static_cast<float>(within) * kStep);
    }
    for (; k < piece; k += kSpan) {
        previous = current;
        current = frames[read++];
        const float rise = current - previous;
        const std::int32_t count = std::min(kSpan, piece - k);
        if (count == kSpan) {
            for (std::int32_t j = 0; j < kSpan; ++j) {
                sum[k + j] += previous + rise * (static_cast<float>(j) * kStep);
            }
        } else {
            for (std::int32_t j = 0; j < count; ++j) {
                sum[k + j] += previous + rise * (static_cast<float>(j) * kStep);
            }
        }
    }
}

// Strings with a shorter period, in frames, ring in the bank of partials: a
// vector would read back what the processor is still storing.
constexpr std::int32_t kVectorPeriod = 32;
// Strings whose period at the output rate is shorter than this ring in the
// bank: there a string costs the same whatever its pitch, and these few
// partials are what is heard of them.
constexpr double kBankPeriod = 64.0;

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
    const std::size_t floats = static_cast<std::size_t>(size) * kStringCount;
    // new float[]() and memset zero in one call, where a vector's fill is a
    // loop that sanitizer and coverage builds instrument at every value; the
    // same size (44.1 and 48 kHz) keeps its memory.
    if (floats != memorySize_) {
        memory_ = std::make_unique<float[]>(floats);
        memorySize_ = floats;
    } else {
        std::memset(memory_.get(), 0, sizeof(float) * floats);
    }
    for (int i = 0; i < kStringCount; ++i) {
        String& string = strings_[static_cast<std::size_t>(i)];
        string = String{};
        string.line = memory_.get() + static_cast<std::size_t>(size) * static_cast<std::size_t>(i);
        string.mask = size - 1;
    }
    silence();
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
    offset_ = 0.0;
    halvings_ = {};
    phase_ = 0;
    previous_ = {};
    current_ = {};
    bank_.silenceAll();
}

void StringResonance::tune(String& string, int key, double pitch) {
    string.pitch = pitch;
    const Preparation& preparation = preparations_[static_cast<std::size_t>(key - kLowestKey)];
    const double frequency = std::clamp(noteFrequency(pitch + preparation.cents / 100.0),
                                        kLowestFrequency, outputRate_ / kShortestPeriod);
    // The lowest rate at which the string still has a period long enough to
    // be computed many frames at a time.
    int level = 0;
    while (level + 1 < kLevels && outputRate_ / (frequency * (2 << level)) >= kVectorPeriod) {
        ++level;
    }
    const bool banked = outputRate_ / frequency < kBankPeriod;
    if (level != string.level || banked != string.banked) {
        string.level = level;
        std::memset(string.line, 0, sizeof(float) * (string.mask + std::size_t{1}));
        for (int p = 0; p < PartialBank::kPartials; ++p) {
            bank_.silence(firstLane(key - kLowestKey) + p);
        }
    }
    string.banked = banked;
    string.frequency = frequency;
    string.couplingScale = preparation.couplingScale;
    const double period = outputRate_ / (1 << level) / frequency;
    const double omega = 2.0 * M_PI / period;
    // The whole frames and the fraction, then the fraction corrected for the
    // taps' phase at the string's own pitch, so that the fundamental sits on
    // the key's pitch.
    const auto delay = static_cast<std::int32_t>(std::floor(period));
    double fraction = period - delay;
    double taps[4];
    for (int pass = 0; pass < 3; ++pass) {
        lagrangeTaps(fraction, taps);
        const double phaseDelay = -std::arg(tapResponse(taps, omega)) / omega;
        fraction = std::clamp(fraction + period - (delay + phaseDelay), 0.0, 1.0);
    }
    lagrangeTaps(fraction, taps);
    string.delay = delay;
    string.fraction = fraction;
    string.tapGain = std::abs(tapResponse(taps, omega));
    const double seconds = ringSeconds(frequency) * preparation.decayScale;
    string.undampedLoss = -3.0 * std::log(10.0) / (seconds * frequency);
    const double release = 1.0 - frequency * kReleaseSlope;
    string.damperLoss = release > 0.0 ? kReferenceRate / frequency * std::log(release) : -30.0;
    string.baseCoupling =
        kCoupling * (1.0 - std::exp(takeLoss(frequency))) * preparation.couplingScale;
    string.dampingShare = -1.0;  // the loop is set again
}

void StringResonance::setLoop(String& string, double dampingShare) {
    string.dampingShare = dampingShare;
    const double gain = std::exp(string.undampedLoss + dampingShare * string.damperLoss);
    // The taps' own loss at the fundamental is made up for, so that it rings as
    // long as the string should; the loop stays below 1 at every frequency.
    const double makeUp = std::min(1.0 / string.tapGain, 0.9999 / gain);
    double taps[4];
    lagrangeTaps(string.fraction, taps);
    for (int i = 0; i < 4; ++i) {
        string.taps[i] = static_cast<float>(taps[i] * gain * makeUp);
    }
    string.coupling = static_cast<float>(string.baseCoupling * (1.0 - dampingShare));
}

void StringResonance::setPartials(const String& string, int index) {
    // Partial p rings p times as short as the fundamental, and each takes the
    // drive as a line's partial would.
    const double period = outputRate_ / string.frequency;
    for (int p = 1; p <= PartialBank::kPartials; ++p) {
        const double radians = 2.0 * M_PI * p * string.frequency / outputRate_;
        const double undamped = string.undampedLoss * p / period;
        const double loss = undamped + string.dampingShare * string.damperLoss / period;
        const double take = takeLoss(string.frequency) / period;
        const double coupling = kCoupling * string.couplingScale * (1.0 - std::exp(take)) * 2.0 *
                                std::sin(radians) * (1.0 - string.dampingShare);
        bank_.set(firstLane(index) + p - 1, radians < 0.9 * M_PI ? radians : M_PI, loss, coupling);
    }
}

[[gnu::always_inline]] inline void StringResonance::run(String& string, const float* drive,
                                                        float* out, std::int32_t length) {
    float* const line = string.line;
    const std::uint32_t size = string.mask + 1;
    const float coupling = string.coupling;
    const std::int32_t delay = string.delay;
    std::int32_t n = 0;
    while (n < length) {
        const std::uint32_t w = string.write & string.mask;
        const std::uint32_t r =
            (string.write - static_cast<std::uint32_t>(delay) - 2) & string.mask;
        // A stretch in which no index wraps and every value read was written
        // before it (the nearest tap lies delay - 1 frames back).
        const std::int32_t stretch =
            std::min({length - n, delay - 1, static_cast<std::int32_t>(size - w),
                      static_cast<std::int32_t>(size - r) - 3});
        if (stretch <= 0) {
            // The taps straddle the end of the line.
            const float* t = string.taps;
            const float back =
                (t[0] * line[r] + t[1] * line[(r + 1) & string.mask]) +
                (t[2] * line[(r + 2) & string.mask] + t[3] * line[(r + 3) & string.mask]);
            line[w] = back + coupling * drive[n];
            out[n] += back;
            ++string.write;
            ++n;
            continue;
        }
        ringStretch(line + w, line + r, drive + n, out + n, string.taps, coupling, stretch);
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

[[gnu::always_inline]] inline void StringResonance::ringStringsHere(
    const tuning::TuningTable& tuning, const std::array<std::int32_t, kLevels>& counts) {
    for (int i = 0; i < kStringCount; ++i) {
        String& string = strings_[static_cast<std::size_t>(i)];
        const int key = kLowestKey + i;
        if (!tuning.sounds(key)) {
            // Its line is kept as it is, for a tuning that lets it sound
            // again; its partials in the bank stop.
            if (string.banked) {
                for (int p = 0; p < PartialBank::kPartials; ++p) {
                    bank_.silence(firstLane(i) + p);
                }
                string.pitch = -1.0e9;
            }
            continue;
        }
        const double pitch = tuning.pitch(key);
        if (pitch != string.pitch) {
            tune(string, key, pitch);
        }
        const double share = raised_.test(static_cast<std::size_t>(key)) ? 0.0 : contact_;
        if (share != string.dampingShare) {
            setLoop(string, share);
            if (string.banked) {
                setPartials(string, i);
            }
        }
        if (string.banked) {
            continue;
        }
        if (!string.ringing && string.coupling == 0.0f) {
            continue;
        }
        const auto level = static_cast<std::size_t>(string.level);
        run(string, drive_[level].data(), answer_[level].data(), counts[string.level]);
        string.ringing = string.coupling != 0.0f || !quiet(string);
    }
}

void StringResonance::ringStrings(const tuning::TuningTable& tuning,
                                  const std::array<std::int32_t, kLevels>& counts) {
#if defined(KORVANE_CAN_BUILD_AVX2)
    if (processor::hasAvx2()) {
        ringStringsAvx2(tuning, counts);
        return;
    }
#endif
    ringStringsHere(tuning, counts);
}

// On processors with AVX2 a copy built for them runs, eight frames an
// instruction (no FMA: the answer is the same on every such processor).
#if defined(KORVANE_CAN_BUILD_AVX2)
__attribute__((target("avx2"))) void StringResonance::ringStringsAvx2(
    const tuning::TuningTable& tuning, const std::array<std::int32_t, kLevels>& counts) {
    ringStringsHere(tuning, counts);
}
#endif

std::int32_t StringResonance::halve(Halving& h, const float* above, std::int32_t count,
                                    float* below) {
    // Every second frame of the rate above, counted over every piece, through
    // a 1-2-1 filter; the first taken frames reach back into the pieces before.
    const auto at = [&](std::int32_t i) { return i >= 0 ? above[i] : (i == -1 ? h.old : h.older); };
    std::int32_t n = 0;
    std::int32_t k = (h.frames & 1u) != 0 ? 1 : 0;
    for (; k < count && k < 2; k += 2) {
        below[n++] = 0.25f * (at(k - 2) + at(k)) + 0.5f * at(k - 1);
    }
    for (; k < count; k += 2) {
        below[n++] = 0.25f * (above[k - 2] + above[k]) + 0.5f * above[k - 1];
    }
    if (count >= 2) {
        h.older = above[count - 2];
        h.old = above[count - 1];
    } else if (count == 1) {
        h.older = h.old;
        h.old = above[0];
    }
    h.frames += static_cast<std::uint32_t>(count);
    return n;
}

void StringResonance::process(const tuning::TuningTable& tuning, double amount, float* left,
                              float* right, std::int32_t length) {
    if (!prepared()) {
        return;
    }
    // Strings and resonators ringing down alone would otherwise end in
    // numbers that slow the processor many times over.
    const DenormalGuard guard;
    const auto gain = static_cast<float>(amount * kAnswerGain);
    for (std::int32_t offset = 0; offset < length; offset += kPiece) {
        const std::int32_t piece = std::min(kPiece, length - offset);
        float* const l = left + offset;
        float* const r = right + offset;
        std::array<std::int32_t, kLevels> counts{};
        counts[0] = piece;
        // The mix, less its slowly followed mean: no string takes a
        // constant offset.
        float* const drive = drive_[0].data();
        float sums[4] = {};
        for (std::int32_t k = 0; k < piece; ++k) {
            drive[k] = 0.5f * (l[k] + r[k]);
            sums[k & 3] += drive[k];
        }
        const double mean = static_cast<double>((sums[0] + sums[1]) + (sums[2] + sums[3])) / piece;
        offset_ += (mean - offset_) * (1.0 - std::exp(-piece / (kOffsetSeconds * outputRate_)));
        const auto offsetNow = static_cast<float>(offset_);
        for (std::int32_t k = 0; k < piece; ++k) {
            drive[k] -= offsetNow;
        }
        // Each halving takes every second frame of the rate above through a
        // 1-2-1 filter, which has nothing left at the rate's top and halves
        // what the halved rate cannot hold.
        for (int level = 1; level < kLevels; ++level) {
            const auto lv = static_cast<std::size_t>(level);
            counts[lv] =
                halve(halvings_[lv], drive_[lv - 1].data(), counts[lv - 1], drive_[lv].data());
        }
        const std::uint32_t firstPhase = phase_;
        phase_ += static_cast<std::uint32_t>(piece);
        for (int level = 0; level < kLevels; ++level) {
            std::fill_n(answer_[static_cast<std::size_t>(level)].begin(), counts[level], 0.0f);
        }
        ringStrings(tuning, counts);
        bank_.process(drive_[0].data(), answer_[0].data(), counts[0]);
        // Back to the output rate: each lower rate's answer is interpolated
        // between its last two frames, a frame of that rate late.
        float* const sum = answer_[0].data();
        addInterpolated<1>(answer_[1].data(), previous_[1], current_[1], firstPhase, sum, piece);
        addInterpolated<2>(answer_[2].data(), previous_[2], current_[2], firstPhase, sum, piece);
        addInterpolated<3>(answer_[3].data(), previous_[3], current_[3], firstPhase, sum, piece);
        for (std::int32_t k = 0; k < piece; ++k) {
            l[k] += gain * sum[k];
            r[k] += gain * sum[k];
        }
    }
}
