// The output rate: a key sounds at its pitch and a release lasts as long
// whatever rate the host renders at and whatever rate the recording was made at.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/zero_crossings.h"

namespace enginetest {
namespace {

// Seconds from a note-off until the voice falls silent.
double releaseSeconds(double outputRate, int key) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(constant(400000, 16384), 69));
    EngineFixture engine(std::move(recordings));
    EXPECT_TRUE(engine.synth.setOutputRate(outputRate));
    engine.render(100, {{0, 0x90, static_cast<std::uint8_t>(key), 127},
                        {100, 0x80, static_cast<std::uint8_t>(key), 0}});
    const Stereo out = engine.render(static_cast<std::int32_t>(outputRate));
    std::size_t sounding = 0;
    while (sounding < out.left.size() && out.left[sounding] != 0.0f) {
        ++sounding;
    }
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
    return static_cast<double>(sounding) / outputRate;
}

TEST(SampleRateTest, AKeySoundsAtItsPitchAtEveryRate) {
    struct Case {
        double recordingRate;
        double outputRate;
        int key;
    };
    const Case cases[] = {{44100, 44100, 69}, {44100, 48000, 69}, {44100, 48000, 81},
                          {44100, 96000, 57}, {48000, 44100, 69}, {22050, 48000, 76}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.recordingRate << " Hz recording, " << c.outputRate
                                        << " Hz output, key " << c.key);
        // A 440 Hz sine recorded at its rate, with its root at key 69.
        std::vector<WaveSample> recordings;
        recordings.push_back(makeRecording(sine(200000, 440.0, c.recordingRate), 69,
                                           static_cast<int>(c.recordingRate)));
        EngineFixture engine(std::move(recordings));
        ASSERT_TRUE(engine.synth.setOutputRate(c.outputRate));
        const std::vector<float> out =
            engine.playAlone(c.key, static_cast<std::int32_t>(c.outputRate / 2));
        const double expected = noteFrequency(c.key);
        EXPECT_NEAR(measuredFrequency(out, c.outputRate), expected, expected * 1e-4);
    }
}

TEST(SampleRateTest, AReleaseLastsAsLongAtEveryRate) {
    for (const int key : {45, 69, 100}) {
        SCOPED_TRACE(key);
        const double reference = releaseSeconds(44100.0, key);
        EXPECT_GT(reference, 0.001);
        for (const double rate : {48000.0, 96000.0, 22050.0}) {
            // Within one frame at the lower of the two rates.
            EXPECT_NEAR(releaseSeconds(rate, key), reference, 1.0 / std::min(rate, 44100.0))
                << rate;
        }
    }
}

TEST(SampleRateTest, RatesOutsideTheRangeAreRefused) {
    Synth synth;
    ASSERT_TRUE(synth.setOutputRate(48000.0));
    for (const double rate : {0.0, -44100.0, 999.0, 2.0e6, std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::infinity()}) {
        EXPECT_FALSE(synth.setOutputRate(rate)) << rate;
        EXPECT_EQ(synth.outputRate(), 48000.0);
    }
}

}  // namespace
}  // namespace enginetest
