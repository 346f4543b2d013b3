// Voices playing the concert set: crossfaded layers, stereo image, pitch and
// the treatments applied in the voice, on a small set written by the test.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/concert/concert_set.h"
#include "plugin/engine/preparation_treatments.h"
#include "plugin/engine/synth.h"
#include "tests/samples/test_support.h"

namespace {

constexpr int kFrames = 64;

// Two layers (velocities 40 and 100) of one recording at key 60 each: the soft
// one constant 1000 left and 500 right, the loud one a rising ramp on the left
// and 2000 on the right, so a test sees how much of each it hears.
struct ConcertFixture {
    concert::ConcertSet set;

    // `loudPitch`: the loud recording's pitch field, from ",cents" (none: its root's).
    explicit ConcertFixture(const std::string& loudPitch = "") {
        std::vector<std::int16_t> soft;
        std::vector<std::int16_t> loud;
        for (int i = 0; i < kFrames; ++i) {
            soft.insert(soft.end(), {1000, 500});
            loud.insert(loud.end(), {static_cast<std::int16_t>(100 * i), 2000});
        }
        testsupport::TempDir directory;
        testsupport::writeText(directory.path() / concert::kIndexFileName,
                               "Concert,1\n"
                               "L,0,40,soft\n"
                               "L,1,100,loud\n"
                               "R,soft.wav,60,0,127,0,0,64\n"
                               "R,loud.wav,60,0,127,1,0,64" +
                                   loudPitch + "\n");
        testsupport::writeFile(directory.path() / "soft.wav", testsupport::wav16(2, soft));
        testsupport::writeFile(directory.path() / "loud.wav", testsupport::wav16(2, loud));
        concert::ConcertProblem problem;
        EXPECT_TRUE(concert::loadConcertSet(directory.path().string(), set, problem))
            << problem.text();
    }
};

struct Output {
    std::vector<float> left = std::vector<float>(kFrames);
    std::vector<float> right = std::vector<float>(kFrames);
};

// `frames` frames of one strike of `key`, in a synth with pedals as the LV2
// instrument has them.
Output strike(const concert::ConcertSet& set, int key, int velocity, double width = 0.0,
              int method = 0, double strength = 1.0, int frames = 8) {
    VoiceOptions options;
    options.pedals = true;
    Synth synth(options);
    // Full scale: not the MIDI default expression of 100.
    synth.controls().volume = 1.0f;
    synth.controls().expression = 1.0f;
    synth.voices().setConcert(&set);
    synth.voices().setWidth(width);
    synth.voices().setConcertTreatment(key, method, strength);
    synth.applyMessage(0x90, key, velocity);
    Output out;
    synth.render(nullptr, 0, out.left.data(), out.right.data(), frames);
    return out;
}

constexpr double kUnit = 1.0 / 32768.0;

TEST(ConcertVoices, TheVelocityCrossfadesTheLayersAndFadesBelowTheSoftest) {
    const ConcertFixture fixture;
    // Right channel at frame 0, width 0 averaging both: soft (1000 + 500) / 2,
    // loud (0 + 2000) / 2.
    struct Case {
        int velocity;
        double expected;  // in 16-bit units
    };
    const Case cases[] = {
        {1, 750.0 / 40.0}, {20, 750.0 * 20 / 40}, {40, 750.0},
        {70, 875.0},       {100, 1000.0},         {127, 1000.0},
    };
    for (const Case& c : cases) {
        const Output out = strike(fixture.set, 60, c.velocity);
        EXPECT_NEAR(out.right[0], c.expected * kUnit, 1e-6) << c.velocity;
        EXPECT_EQ(out.left[0], out.right[0]) << "width 0 is mono, velocity " << c.velocity;
    }
}

TEST(ConcertVoices, TheWidthKeepsTheRecordingsStereoAndPlacesTheKeys) {
    const ConcertFixture fixture;
    const Output middle = strike(fixture.set, 64, 40, 1.0);
    // Close to the middle: nearly the recording's own channels.
    EXPECT_NEAR(middle.left[0] / kUnit, 1000.0, 1000.0 * 0.01);
    EXPECT_NEAR(middle.right[0] / kUnit, 500.0, 500.0 * 0.01);
    // A bass key leans left, a treble key right, both channels playing.
    const Output bass = strike(fixture.set, 30, 40, 1.0);
    const Output treble = strike(fixture.set, 100, 40, 1.0);
    EXPECT_GT(bass.left[0] / bass.right[0], treble.left[0] / treble.right[0]);
    EXPECT_GT(treble.right[0], 0.0f);
}

TEST(ConcertVoices, AKeyPlaysItsRecordingAtItsOwnPitch) {
    const ConcertFixture fixture;
    // Key 72 steps through the loud ramp twice as fast as key 60, its root;
    // key 61 a semitone faster.
    const Output root = strike(fixture.set, 60, 100);
    const double rootStep = root.right[1] - root.right[0];
    const struct {
        int key;
        double ratio;
    } cases[] = {{72, 2.0}, {61, std::pow(2.0, 1.0 / 12.0)}, {48, 0.5}};
    for (const auto& c : cases) {
        const Output out = strike(fixture.set, c.key, 100);
        EXPECT_NEAR((out.right[1] - out.right[0]) / rootStep, c.ratio, 1e-4) << c.key;
    }
    // A recording measured 50 cents sharp of its root is read that much slower,
    // so that its key sounds at its equal-tempered pitch.
    const ConcertFixture sharp(",50");
    const Output corrected = strike(sharp.set, 60, 100);
    EXPECT_NEAR((corrected.right[1] - corrected.right[0]) / rootStep, std::pow(2.0, -50.0 / 1200.0),
                1e-4);
}

TEST(ConcertVoices, AReversedKeyReadsEveryLayerBackwardsInBothChannels) {
    const ConcertFixture fixture;
    const int reverse = static_cast<int>(PreparationMethod::kReverse);
    // Velocity 70: half of each layer. The first frame is the last of each:
    // soft (1000, 500) and loud (6300, 2000), halved, at width 0 averaged.
    const Output out = strike(fixture.set, 60, 70, 0.0, reverse);
    EXPECT_NEAR(out.left[0] / kUnit, (1500.0 + 8300.0) / 4.0, 1e-3);
    // And it falls as the ramp is read backwards.
    EXPECT_LT(out.left[1], out.left[0]);
    // At width 1 the two channels still differ: the stereo survives the treatment.
    const Output wide = strike(fixture.set, 60, 70, 1.0, reverse);
    EXPECT_NE(wide.left[0], wide.right[0]);
}

TEST(ConcertVoices, EveryTreatmentTreatsBothLayersAndBothChannels) {
    const ConcertFixture fixture;
    const PreparationMethod methods[] = {PreparationMethod::kScrew, PreparationMethod::kBolt,
                                         PreparationMethod::kRubber, PreparationMethod::kReverse};
    for (const PreparationMethod method : methods) {
        const int m = static_cast<int>(method);
        const Output soft = strike(fixture.set, 60, 40, 1.0, m, 2.0, kFrames);
        const Output loud = strike(fixture.set, 60, 100, 1.0, m, 2.0, kFrames);
        const Output clean = strike(fixture.set, 60, 100, 1.0, 0, 2.0, kFrames);
        EXPECT_NE(soft.left, loud.left) << m << ": the layers differ";
        EXPECT_NE(loud.left, loud.right) << m << ": stereo";
        EXPECT_NE(loud.left, clean.left) << m << ": treated";
    }
}

// A key held on past the end of its recordings gives its voice up, once a
// filtered treatment's ring has died away; not before its recordings end.
TEST(ConcertVoices, AHeldKeysVoiceEndsWithItsRecordings) {
    const ConcertFixture fixture;
    struct Case {
        PreparationMethod method;
        int lastFrame;  // the voice is over by the block that ends here
    };
    const Case cases[] = {
        {PreparationMethod::kNone, 2 * kFrames},  {PreparationMethod::kReverse, 2 * kFrames},
        {PreparationMethod::kScrew, 2 * kFrames}, {PreparationMethod::kBolt, 70000},
        {PreparationMethod::kRubber, 70000},
    };
    for (const Case& c : cases) {
        VoiceOptions options;
        options.pedals = true;
        Synth synth(options);
        synth.voices().setConcert(&fixture.set);
        synth.voices().setConcertTreatment(60, static_cast<int>(c.method), 5.0);
        synth.applyMessage(0x90, 60, 100);
        std::vector<float> left(16);
        std::vector<float> right(16);
        synth.render(nullptr, 0, left.data(), right.data(), 16);
        EXPECT_EQ(synth.voices().soundingCount(), 1) << static_cast<int>(c.method);
        for (int done = 16; done < c.lastFrame; done += 16) {
            synth.render(nullptr, 0, left.data(), right.data(), 16);
        }
        EXPECT_EQ(synth.voices().soundingCount(), 0) << static_cast<int>(c.method);
    }
}

TEST(ConcertVoices, WithoutASetTheKeysPlayTheirRecordingsAsBefore) {
    const ConcertFixture fixture;
    VoiceOptions options;
    options.pedals = true;
    Synth synth(options);
    synth.voices().setConcert(&fixture.set);
    synth.voices().setConcert(nullptr);
    synth.applyMessage(0x90, 60, 100);
    EXPECT_EQ(synth.voices()[0].layerCount, 0);
}

}  // namespace
