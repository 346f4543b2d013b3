// The strings that answer what is played: which strings ring after a note,
// with the sustain pedal down and up, at which pitches under a tuning and a
// preparation, and that at 0 they leave the output exactly as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/tuning/scala_scale.h"
#include "plugin/tuning/tuning_table.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/voice_messages.h"

namespace enginetest {
namespace {

constexpr double kRate = 44100.0;

// A tone with six partials falling by half each, dying over about a second,
// with its root at C3: what a struck string gives the others to answer.
std::vector<std::int16_t> harmonicTone(std::size_t count) {
    std::vector<std::int16_t> values(count);
    const double root = noteFrequency(48);
    for (std::size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / kRate;
        double v = 0.0;
        for (int p = 1; p <= 6; ++p) {
            v += std::sin(2.0 * M_PI * root * p * t) / (1 << (p - 1));
        }
        values[i] = static_cast<std::int16_t>(std::lround(12000.0 * v * std::exp(-t / 0.25)));
    }
    return values;
}

VoiceOptions withStrings() {
    VoiceOptions options;
    options.count = 64;
    options.pedals = true;
    options.stealing = true;
    options.resonance = true;
    return options;
}

std::vector<WaveSample> toneRecording() {
    std::vector<WaveSample> r;
    r.push_back(makeRecording(harmonicTone(88200), 48));
    return r;
}

// The energy of `frames` at `hz`, through a Hann window.
double energyAt(const std::vector<float>& frames, double hz) {
    const double n = static_cast<double>(frames.size());
    // Goertzel's recurrence on the windowed frames.
    const double coefficient = 2.0 * std::cos(2.0 * M_PI * hz / kRate);
    double s1 = 0.0;
    double s2 = 0.0;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / n);
        const double s0 = frames[i] * window + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return s1 * s1 + s2 * s2 - coefficient * s1 * s2;
}

double decibels(double ratio) {
    return 10.0 * std::log10(ratio);
}

struct Tail {
    std::vector<float> on;
    std::vector<float> off;
};

// `setup` rendered, then a staccato C3 of 0.1 s, and `tail` frames from
// `start` frames after its strike, with the strings at 1 and at 0.
template <class Setup>
Tail staccatoTail(Setup setup, std::int32_t start, std::int32_t tail) {
    Tail result;
    for (const double amount : {1.0, 0.0}) {
        EngineFixture engine(toneRecording(), withStrings());
        engine.synth.setResonance(amount);
        setup(engine);
        engine.render(4410, {on(48, 100)});
        engine.render(start - 4410, {off(48)});
        (amount > 0.0 ? result.on : result.off) = engine.render(tail).left;
    }
    return result;
}

TEST(StringResonanceTest, UnderThePedalTheStringsOfANotesPartialsRingOn) {
    const Tail tail =
        staccatoTail([](EngineFixture& e) { e.render(64, {cc(kSustain, 127)}); }, 44100, 44100);
    for (const int key : {60, 67, 72}) {  // C4, G4, C5: partials 2, 3 and 4 of C3
        SCOPED_TRACE(key);
        const double gain = decibels(energyAt(tail.on, noteFrequency(key)) /
                                     energyAt(tail.off, noteFrequency(key)));
        EXPECT_GT(gain, 6.0);
    }
}

TEST(StringResonanceTest, WithThePedalUpOnlyAHeldKeysStringAnswers) {
    // C4 struck at the lowest velocity and held three seconds: its own note
    // has died away by the time C3 is played.
    const auto holdC4 = [](EngineFixture& e) {
        e.render(64, {on(60, 1)});
        for (int i = 0; i < 3; ++i) {
            e.render(44100);
        }
    };
    const Tail tail = staccatoTail(holdC4, 22050, 44100);
    const double c4 = noteFrequency(60);
    const double g4 = noteFrequency(67);  // a partial of C3 whose key is up
    EXPECT_GT(decibels(energyAt(tail.on, c4) / (energyAt(tail.off, c4) + 1e-30)), 40.0);
    EXPECT_GT(decibels(energyAt(tail.on, c4) / (energyAt(tail.on, g4) + 1e-30)), 30.0);
}

TEST(StringResonanceTest, AtZeroTheOutputIsTheInstrumentsWithoutStrings) {
    std::vector<MidiMessage> song = {cc(kSustain, 127),
                                     on(48),
                                     {3000, 0x90, 60, 90},
                                     {9000, 0x80, 48, 0},
                                     {12000, 0xB0, 64, 40}};
    VoiceOptions plainOptions = withStrings();
    plainOptions.resonance = false;
    EngineFixture plain(toneRecording(), plainOptions);
    EngineFixture atZero(toneRecording(), withStrings());
    EngineFixture turnedDown(toneRecording(), withStrings());
    turnedDown.synth.setResonance(1.0);
    const Stereo a = plain.render(20000, song);
    const Stereo b = atZero.render(20000, song);
    const Stereo c = turnedDown.render(20000, song);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
    EXPECT_NE(a.left, c.left);
    // Turned down after ringing, the strings fall silent at once.
    turnedDown.synth.setResonance(0.0);
    const std::vector<MidiMessage> more = {on(55), {5000, 0x80, 55, 0}};
    const Stereo after = plain.render(10000, more);
    const Stereo afterDown = turnedDown.render(10000, more);
    EXPECT_EQ(after.left, afterDown.left);
    EXPECT_EQ(after.right, afterDown.right);
    // Out-of-range amounts are clamped, NaN is 0.
    turnedDown.synth.setResonance(std::nan(""));
    EXPECT_EQ(turnedDown.synth.resonance(), 0.0);
    turnedDown.synth.setResonance(7.0);
    EXPECT_EQ(turnedDown.synth.resonance(), 1.0);
}

// The frequency within ±60 cents of `hz` at which `frames` peak, to a tenth of a cent.
double peakNear(const std::vector<float>& frames, double hz) {
    double best = 0.0;
    for (const double step : {2.0, 0.1}) {
        const double centre = best;
        double bestEnergy = -1.0;
        const double reach = step > 1.0 ? 60.0 : 2.0;
        for (double cents = centre - reach; cents <= centre + reach; cents += step) {
            const double e = energyAt(frames, hz * std::pow(2.0, cents / 1200.0));
            if (e > bestEnergy) {
                bestEnergy = e;
                best = cents;
            }
        }
    }
    return hz * std::pow(2.0, best / 1200.0);
}

TEST(StringResonanceTest, StringsSitAtTheTuningsPitchesAndABoltPullsOneFlat) {
    // Nineteen equal steps to the octave, degree 0 on middle C.
    std::string scale = "nineteen\n19\n";
    for (int step = 1; step <= 19; ++step) {
        scale += std::to_string(1200.0 * step / 19.0) + "\n";
    }
    const auto parsed = tuning::parseScale(scale, "19.scl");
    ASSERT_TRUE(parsed.ok()) << parsed.error().text();
    const tuning::TuningTable table = tuning::buildTuningTable(&parsed.value(), nullptr, {});
    struct Case {
        int key;
        PreparationMethod method;
        double cents;  // from the key's tuned pitch
    };
    const Case cases[] = {
        {33, PreparationMethod::kNone, 0.0},    {55, PreparationMethod::kNone, 0.0},
        {61, PreparationMethod::kNone, 0.0},    {74, PreparationMethod::kNone, 0.0},
        {100, PreparationMethod::kNone, 0.0},   {108, PreparationMethod::kNone, 0.0},
        {61, PreparationMethod::kBolt, -20.0},  {108, PreparationMethod::kBolt, -20.0},
        {61, PreparationMethod::kReverse, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        SCOPED_TRACE(static_cast<int>(c.method));
        // The key's own note, a short burst of noise, sets its string ringing;
        // the pedal is up, so no other string takes anything.
        std::vector<WaveSample> recordings;
        recordings.push_back(makeRecording(noisy(400, 7), 69));
        EngineFixture engine(std::move(recordings), withStrings());
        engine.synth.voices().setTuning(table);
        engine.synth.setResonance(1.0);
        engine.synth.strings().setPreparation(c.key, c.method, 2.0f);
        engine.render(8820, {on(c.key)});
        const std::vector<float> ring = engine.render(44100).left;
        const double expected =
            noteFrequency(60.0 + (c.key - 60) * 12.0 / 19.0) * std::pow(2.0, c.cents / 1200.0);
        EXPECT_NEAR(1200.0 * std::log2(peakNear(ring, expected) / expected), 0.0, 2.0);
    }
}

}  // namespace
}  // namespace enginetest
