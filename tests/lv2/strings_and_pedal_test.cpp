// korvane.lv2's sustain pedal over its whole travel and the strings that
// answer what is played, as a host drives them: the pedal's value in MIDI,
// the resonance port, a tuned factory preset, and run() allocating nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace lv2test {
namespace {

constexpr double kRate = 44100.0;
constexpr std::uint32_t kBlock = 128;

double frequencyOf(double key) {
    return 440.0 * std::pow(2.0, (key - 69.0) / 12.0);
}

// The energy of `frames` at `hz`, through a Hann window (Goertzel).
double energyAt(const std::vector<float>& frames, double hz) {
    const double n = static_cast<double>(frames.size());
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

// `frames` frames of the left channel in blocks of kBlock, with `events` at
// their frames from the start; every run() must allocate nothing.
std::vector<float> play(Host& host, std::int64_t frames, const std::vector<Event>& events = {}) {
    std::vector<float> out;
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        std::vector<Event> now;
        for (const Event& e : events) {
            if (e.frame >= start && e.frame < start + kBlock) {
                Event moved = e;
                moved.frame -= start;
                now.push_back(moved);
            }
        }
        const Stereo block = host.run(kBlock, now);
        EXPECT_EQ(host.lastAllocations(), 0) << "at frame " << start;
        out.insert(out.end(), block.left.begin(), block.left.end());
    }
    return out;
}

std::vector<float> slice(const std::vector<float>& frames, std::size_t from, std::size_t count) {
    return {frames.begin() + static_cast<std::ptrdiff_t>(from),
            frames.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

TEST(Lv2HalfPedalTest, TheTailGrowsWithThePedalsValue) {
    World world;
    double before = -1.0;
    for (const int value : {0, 40, 80, 127}) {
        SCOPED_TRACE(value);
        Host host(world);
        ASSERT_TRUE(host.ok());
        const std::vector<float> out = play(host, 44100,
                                            {midi(0, 0xB0, 64, static_cast<std::uint8_t>(value)),
                                             midi(1, 0x90, 48, 100), midi(4410, 0x80, 48, 0)});
        // The energy of the tail from a quarter to half a second after the note-off.
        double energy = 0.0;
        for (std::size_t k = 4410 + 11025; k < 4410 + 22050; ++k) {
            energy += static_cast<double>(out[k]) * out[k];
        }
        EXPECT_GT(energy, before);
        before = energy;
    }
}

class Lv2LatePedalTest : public ::testing::TestWithParam<float> {};

TEST_P(Lv2LatePedalTest, APedalPressedLateCatchesTheFadingNote) {
    World world;
    Host host(world);
    ASSERT_TRUE(host.ok());
    host.setControl("sound_set", GetParam());
    // C2 released, and the pedal down 50 ms later.
    const std::int64_t offAt = 8820;
    const std::int64_t pedalAt = offAt + 2205;
    const std::vector<float> out =
        play(host, pedalAt + 2 * 44100,
             {midi(0, 0x90, 36, 100), midi(offAt, 0x80, 36, 0), midi(pedalAt, 0xB0, 64, 127)});
    float atPedal = 0.0f;
    for (std::int64_t k = pedalAt - 441; k < pedalAt; ++k) {
        atPedal = std::max(atPedal, std::fabs(out[static_cast<std::size_t>(k)]));
    }
    ASSERT_GT(atPedal, 0.0f);
    float after = 0.0f;
    for (std::size_t k = static_cast<std::size_t>(pedalAt); k < out.size(); ++k) {
        after = std::max(after, std::fabs(out[k]));
    }
    EXPECT_LE(after, atPedal);
    // Still sounding two seconds later.
    float last = 0.0f;
    for (std::size_t k = out.size() - 4410; k < out.size(); ++k) {
        last = std::max(last, std::fabs(out[k]));
    }
    EXPECT_GT(last, 1e-4f);
    // Pressed again after a note has ended, nothing returns.
    Host ended(world);
    ASSERT_TRUE(ended.ok());
    ended.setControl("sound_set", GetParam());
    const std::vector<float> late =
        play(ended, 3 * 44100,
             {midi(0, 0x90, 36, 100), midi(4410, 0x80, 36, 0), midi(2 * 44100, 0xB0, 64, 127)});
    for (std::size_t k = 2 * 44100; k < late.size(); ++k) {
        ASSERT_EQ(late[k], 0.0f) << k;
    }
}

INSTANTIATE_TEST_SUITE_P(SoundSets, Lv2LatePedalTest,
                         ::testing::Values(kClassicSoundSet, kConcertSoundSet),
                         [](const ::testing::TestParamInfo<float>& info) {
                             return info.param == kConcertSoundSet ? "Concert" : "Classic";
                         });

struct Tails {
    std::vector<float> on;
    std::vector<float> off;
};

// The same performance with the strings at 1 and at 0.
Tails withAndWithout(const std::vector<Event>& events, std::int64_t frames,
                     const char* preset = nullptr) {
    World world;
    Tails tails;
    for (const float amount : {1.0f, 0.0f}) {
        Host host(world);
        EXPECT_TRUE(host.ok());
        if (preset != nullptr) {
            EXPECT_TRUE(host.restorePreset(preset));
            host.settle();
        }
        host.setControl("resonance", amount);
        (amount > 0.0f ? tails.on : tails.off) = play(host, frames, events);
    }
    return tails;
}

TEST(Lv2StringResonanceTest, UnderThePedalAStaccatoNotesStringsRingOn) {
    // C3 for a tenth of a second under the pedal; its tail from 1 s to 2 s.
    const Tails t = withAndWithout(
        {midi(0, 0xB0, 64, 127), midi(1, 0x90, 48, 100), midi(4410, 0x80, 48, 0)}, 2 * 44100);
    const std::vector<float> on = slice(t.on, 44100, 44100);
    const std::vector<float> off = slice(t.off, 44100, 44100);
    for (const int key : {60, 67, 72}) {
        SCOPED_TRACE(key);
        EXPECT_GT(decibels(energyAt(on, frequencyOf(key)) / energyAt(off, frequencyOf(key))), 6.0);
    }
}

TEST(Lv2StringResonanceTest, WithThePedalUpAHeldKeyAnswersAnOctaveBelow) {
    // C4 struck at the lowest velocity and held for four seconds, then C3 staccato.
    const std::int64_t strike = 4 * 44100;
    const Tails t = withAndWithout(
        {midi(0, 0x90, 60, 1), midi(strike, 0x90, 48, 100), midi(strike + 4410, 0x80, 48, 0)},
        strike + 44100 + 22050);
    const std::vector<float> on = slice(t.on, strike + 22050, 44100);
    const std::vector<float> off = slice(t.off, strike + 22050, 44100);
    const double c4 = frequencyOf(60);
    EXPECT_GT(decibels(energyAt(on, c4) / energyAt(off, c4)), 6.0);
}

TEST(Lv2StringResonanceTest, UnderTheNineteenStepPresetTheStringsRingAtItsPitches) {
    // E2 (key 40, clean in the preset) under the pedal: 12 / 19 of a key
    // per key from middle C, 126.2 Hz instead of E2's 82.4 Hz.
    const Tails t =
        withAndWithout({midi(0, 0xB0, 64, 127), midi(1, 0x90, 40, 100), midi(4410, 0x80, 40, 0)},
                       2 * 44100, "Prepared gamut in 19 equal steps");
    // What the strings add alone: the voices are the same in both.
    std::vector<float> strings(44100);
    for (std::size_t k = 0; k < strings.size(); ++k) {
        strings[k] = t.on[44100 + k] - t.off[44100 + k];
    }
    const double tuned = frequencyOf(60.0 - 20.0 * 12.0 / 19.0);
    double best = 0.0;
    double bestEnergy = -1.0;
    for (double cents = -30.0; cents <= 30.0; cents += 0.5) {
        const double e = energyAt(strings, tuned * std::pow(2.0, cents / 1200.0));
        if (e > bestEnergy) {
            bestEnergy = e;
            best = cents;
        }
    }
    EXPECT_NEAR(best, 0.0, 3.0);
    EXPECT_GT(decibels(bestEnergy / energyAt(strings, frequencyOf(40))), 20.0);
}

}  // namespace
}  // namespace lv2test
