// The core's render call: the block cut at the messages' frames, release and
// pitch bend, checked against values computed here from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

// A constant recording at root key 69: key 69 at velocity 127 plays 0.5 on every
// frame, so the output shows exactly when a voice sounds.
class SynthTest : public ::testing::Test {
  protected:
    SynthTest() : engine(recordings()) {
        engine.mapKeys(0, 127, 0);
        engine.mapKeys(60, 60, 1);
    }
    static std::vector<WaveSample> recordings() {
        std::vector<WaveSample> r;
        r.push_back(makeRecording(constant(100000, 16384), 69));
        r.push_back(makeRecording(ramp(30000), 60));
        return r;
    }
    EngineFixture engine;
};

TEST_F(SynthTest, TheBlockIsCutAtEachMessagesFrame) {
    struct Case {
        const char* what;
        std::vector<MidiMessage> messages;
        std::int32_t applied;    // messages the call applies
        std::size_t soundsFrom;  // frames soundsFrom..silentFrom-1 play 0.5, the rest 0
        std::size_t silentFrom;
    };
    const Case cases[] = {
        {"a note at frame 100", {{100, 0x90, 69, 127}}, 1, 100, 256},
        {"silenced at frame 10", {{0, 0x90, 69, 127}, {10, 0xB0, 120, 0}}, 2, 0, 10},
        {"two at frame 0 apply in order: on, then silenced",
         {{0, 0x90, 69, 127}, {0, 0xB0, 120, 0}},
         2,
         0,
         0},
        {"two at frame 0 apply in order: silenced, then on",
         {{0, 0xB0, 120, 0}, {0, 0x90, 69, 127}},
         2,
         0,
         256},
        {"a frame already past applies at once", {{-50, 0x90, 69, 127}}, 1, 0, 256},
        {"at the block's end: applied after its last frame", {{256, 0x90, 69, 127}}, 1, 256, 256},
        {"beyond it: applied after the last frame, the rest left",
         {{300, 0x90, 69, 127}, {400, 0xB0, 120, 0}},
         1,
         256,
         256},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EngineFixture fresh(recordings());
        fresh.mapKeys(0, 127, 0);
        std::int32_t applied = -1;
        const Stereo out = fresh.render(256, c.messages, &applied);
        EXPECT_EQ(applied, c.applied);
        for (std::size_t k = 0; k < 256; ++k) {
            ASSERT_EQ(out.left[k], k >= c.soundsFrom && k < c.silentFrom ? 0.5f : 0.0f) << k;
            ASSERT_EQ(out.right[k], out.left[k]) << k;
        }
        if (c.soundsFrom == 256) {
            // The note applied after the block sounds from the next block's first frame.
            EXPECT_EQ(fresh.render(4).left[0], 0.5f);
        }
    }
    // A block of no frames applies nothing and writes nothing.
    float untouched[2] = {7.0f, 7.0f};
    const MidiMessage note{0, 0x90, 69, 127};
    EXPECT_EQ(engine.synth.render(&note, 1, &untouched[0], &untouched[1], 0), 0);
    EXPECT_EQ(untouched[0], 7.0f);
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
}

TEST_F(SynthTest, AReleaseFallsWithThePitchAndFreesTheVoice) {
    // The frame after the note-off on which the level falls below 0.001.
    for (const int key : {69, 21, 108}) {
        SCOPED_TRACE(key);
        const double decay = 1.0 - noteFrequency(key) / 110000.0;
        double level = 1.0;
        std::size_t expected = 0;
        do {
            level *= decay;
            ++expected;
        } while (level >= 0.001);
        EngineFixture fresh(recordings());
        fresh.mapKeys(0, 127, 0);
        fresh.render(10, {{0, 0x90, static_cast<std::uint8_t>(key), 127},
                          {5, 0x80, static_cast<std::uint8_t>(key), 0}});
        // Frames 0..4 of the release were rendered already.
        const Stereo out = fresh.render(40000);
        std::size_t silentFrom = 0;
        while (silentFrom < out.left.size() && out.left[silentFrom] != 0.0f) {
            ++silentFrom;
        }
        EXPECT_EQ(silentFrom + 5 + 1, expected);
        EXPECT_EQ(fresh.synth.voices().soundingCount(), 0);
    }
}

TEST_F(SynthTest, PitchBendStepsThroughTheRecordingFaster) {
    // Range 2 by RPN 0/0, bend 8191: 1.999755859375 semitones. Key 60 reads the
    // ramp, whose value at a position is the position, so each output frame
    // tells where the voice reads.
    const Stereo out = engine.render(1000, {{0, 0xB0, 101, 0},
                                            {0, 0xB0, 100, 0},
                                            {0, 0xB0, 6, 2},
                                            {0, 0xB0, 38, 0},
                                            {0, 0xE0, 0x7F, 0x7F},
                                            {0, 0x90, 60, 127}});
    const double step = std::pow(2.0, 1.999755859375 / 12.0);
    for (std::size_t k = 0; k < out.left.size(); k += 37) {
        ASSERT_NEAR(out.left[k] * 32768.0, static_cast<double>(k) * step, 1e-3 * k + 1e-6) << k;
    }
    EXPECT_EQ(engine.synth.controls().pitchBend, 8191);
    EXPECT_EQ(engine.synth.controls().pitchBendRange.load(), 2);
}

}  // namespace
}  // namespace enginetest
