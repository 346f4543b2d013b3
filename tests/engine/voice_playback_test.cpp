// The voices: pitch, interpolation, gain, pitch bend, release and the voice limit,
// checked against values computed here from the formulas.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

// The frame (counted from 1 after the note-off) on which a release at this pitch
// falls below 0.001.
int releaseFrames(double frequency) {
    // The level falls by a fixed factor each frame, and the do-while counts the frame that first
    // takes it under 0.001, so the count is at least 1. For 440 Hz the factor is 0.996 and the
    // count is 1724, the value the release table expects for key 69.
    const double decay = 1.0 - frequency / 110000.0;
    double level = 1.0;
    int frames = 0;
    do {
        level *= decay;
        ++frames;
    } while (level >= 0.001);
    return frames;
}

// The recordings' slots and the keys that play them.
enum Slot { kNoisy, kStereo, kRamp, kConstant, kShort, kEmpty };

// Each test gets a fresh engine whose keys read one of six recordings, indexed by the Slot values;
// keys given no narrower range play the constant recording, 0.5 per voice at velocity 127.
class VoicePlaybackTest : public ::testing::Test {
  protected:
    // wave is declared before engine, so it is filled before the engine is built from it here. A
    // later range replaces the first call's slot for its keys, which is why key 69 reads the noise
    // and not the constant.
    VoicePlaybackTest() : wave(noisy(20000)), engine(recordings(wave)) {
        engine.mapKeys(0, 127, kConstant);
        engine.mapKeys(60, 60, kRamp);
        engine.mapKeys(69, 70, kNoisy);
        engine.mapKeys(81, 81, kNoisy);
        engine.mapKeys(71, 71, kStereo);
        engine.mapKeys(90, 105, kShort);
        engine.mapKeys(106, 106, kEmpty);
    }
    // The push order must follow the Slot enum, since mapKeys names recordings by index.
    static std::vector<WaveSample> recordings(const std::vector<std::int16_t>& wave) {
        std::vector<WaveSample> r;
        r.push_back(makeRecording(wave, 69));
        // Left counts up from 0, right down three times as fast.
        std::vector<std::int16_t> interleaved;
        for (int i = 0; i < 5000; ++i) {
            interleaved.push_back(static_cast<std::int16_t>(i));
            interleaved.push_back(static_cast<std::int16_t>(-3 * i));
        }
        WaveSample stereo = makeRecording(interleaved, 69);
        stereo.channels = 2;
        stereo.blockAlign = 4;
        r.push_back(std::move(stereo));
        r.push_back(makeRecording(ramp(32000), 60));
        // 200000 frames outlast the longest release checked below, 27628 frames for key 21.
        r.push_back(makeRecording(constant(200000, 16384), 69));
        r.push_back(makeRecording(constant(100, 16384), 69));
        r.emplace_back();  // a file that failed to load: no data
        return r;
    }

    std::vector<std::int16_t> wave;
    EngineFixture engine;
};

TEST_F(VoicePlaybackTest, AKeyAtItsRootPitchPlaysTheRecordingFrameByFrame) {
    const Stereo out = engine.render(20010, {{0, 0x90, 69, 127}});
    for (std::size_t k = 0; k < 20000; ++k) {
        // At the root pitch the step is exactly 1, so no interpolation happens and the values can
        // match exactly.
        ASSERT_EQ(out.left[k], static_cast<float>(wave[k] / 32768.0)) << k;
        ASSERT_EQ(out.right[k], out.left[k]) << k;
    }
    // Past the end the held voice adds silence.
    EXPECT_EQ(out.left[20005], 0.0f);
}

TEST_F(VoicePlaybackTest, AnOctaveUpReadsEveryOtherFrame) {
    const Stereo out = engine.render(10000, {{0, 0x90, 81, 127}});
    // Key 81 is an octave above root 69, so the step is 2; the last k, 9998, reads frame 19996.
    for (std::size_t k = 0; k < 9999; ++k) {
        ASSERT_EQ(out.left[k], static_cast<float>(wave[2 * k] / 32768.0)) << k;
    }
}

TEST_F(VoicePlaybackTest, BetweenFramesTheValuesAreInterpolatedLinearly) {
    const Stereo out = engine.render(5000, {{0, 0x90, 70, 127}});
    const double step = noteFrequency(70) / noteFrequency(69);
    double position = 0.0;
    for (std::size_t k = 0; k < 5000; ++k) {
        const auto i = static_cast<std::size_t>(position);
        const double frac = position - static_cast<double>(i);
        // With a step near 1.0595, output frame 1 reads 5.9 percent of the way from wave[0] to
        // wave[1].
        const double expected = (wave[i] + (wave[i + 1] - wave[i]) * frac) / 32768.0;
        ASSERT_NEAR(out.left[k], expected, 1e-6) << k;
        position += step;
    }
}

TEST_F(VoicePlaybackTest, StereoRecordingsKeepTheirChannels) {
    const Stereo out = engine.render(100, {{0, 0x90, 71, 127}});  // root 69: two semitones up
    const double step = noteFrequency(71) / noteFrequency(69);
    for (std::size_t k = 0; k < 100; ++k) {
        const double position = static_cast<double>(k) * step;
        // Left stores its own frame index, so left times 32768 is the read position, about 111.1
        // at k = 99; right's values and tolerance are three times larger.
        ASSERT_NEAR(out.left[k] * 32768.0, position, 1e-3) << k;
        ASSERT_NEAR(out.right[k] * 32768.0, -3.0 * position, 3e-3) << k;
    }
}

TEST_F(VoicePlaybackTest, GainFollowsVelocityVolumeAndExpression) {
    const struct {
        int velocity, volume, expression;
    } cases[] = {{127, 127, 127}, {64, 127, 127}, {127, 64, 127}, {100, 90, 30}, {1, 127, 127}};
    for (const auto& c : cases) {
        const float first = engine
                                .render(1, {{0, 0xB0, 7, static_cast<std::uint8_t>(c.volume)},
                                            {0, 0xB0, 11, static_cast<std::uint8_t>(c.expression)},
                                            {0, 0x90, 69, static_cast<std::uint8_t>(c.velocity)}})
                                .left[0];
        // The float casts round volume and expression the way the output must for EXPECT_FLOAT_EQ
        // to hold; for {64, 127, 127} the gain is 64/127.
        const double expected = c.velocity * static_cast<float>(c.volume / 127.0) *
                                static_cast<float>(c.expression / 127.0) * wave[0] /
                                (127.0 * 32768.0);
        EXPECT_FLOAT_EQ(first, static_cast<float>(expected));
        // All Sound Off ends the voice, so each case's note sounds alone.
        engine.synth.applyMessage(0xB0, 120, 0);
    }
}

TEST(VoicePlayback, TheDefaultExpressionPeaksAtAbout0787) {
    SampleSet bank;
    bank.samples[0] = makeRecording(constant(100, 32767), 69);
    const SampleSet::KeyMap map{};
    Synth synth;
    synth.keys().mapShared(bank, map);
    const MidiMessage note{0, 0x90, 69, 127};
    float left = 0.0f;
    float right = 0.0f;
    // No volume or expression message precedes the note, so the output shows the gain the controls
    // start with, on a nearly full-scale value.
    synth.render(&note, 1, &left, &right, 1);
    EXPECT_NEAR(left, 0.787, 0.0005);
}

TEST_F(VoicePlaybackTest, PitchBendMovesThePitchByRangeTimesBendOver8192) {
    // Key 60 plays the ramp at its root pitch: the output is the read position.
    const struct {
        std::int32_t bend;  // -8192..8191
        std::uint8_t rangeSemitones;
    } cases[] = {{8191, 2}, {-8192, 2}, {4096, 12}, {-1000, 7}, {8191, 0}};
    for (const auto& c : cases) {
        // The 14-bit wheel value goes as two 7-bit bytes, low first: bend 4096 gives raw 12288,
        // bytes 0 and 96.
        const int raw = c.bend + 8192;
        // Controllers 101 and 100 at 0 select the bend range, 6 sets its semitones and 38 its
        // cents; range 0 keeps the step at 1.
        const Stereo out = engine.render(1001, {{0, 0xB0, 101, 0},
                                                {0, 0xB0, 100, 0},
                                                {0, 0xB0, 6, c.rangeSemitones},
                                                {0, 0xB0, 38, 0},
                                                {0, 0xE0, static_cast<std::uint8_t>(raw & 0x7F),
                                                 static_cast<std::uint8_t>(raw >> 7)},
                                                {0, 0x90, 60, 127}});
        // For bend 4096 at range 12 this is 6 semitones, so frame 1000 reads the ramp near 1414.2.
        const double semitones = c.rangeSemitones * c.bend / 8192.0;
        const double expected = 1000.0 * noteFrequency(60 + semitones) / noteFrequency(60);
        EXPECT_NEAR(out.left[1000] * 32768.0, expected, 0.01)
            << c.bend << " x " << int(c.rangeSemitones);
        engine.synth.applyMessage(0xB0, 120, 0);
        engine.synth.applyMessage(0xE0, 0, 64);
    }
    EXPECT_DOUBLE_EQ(2 * 8191 / 8192.0, 1.999755859375);
}

TEST_F(VoicePlaybackTest, ReleaseLengthFollowsThePitch) {
    // Each key plays the long constant recording; the note-off comes at frame 10.
    engine.mapKeys(0, 127, kConstant);
    const struct {
        std::uint8_t key;
        int bendRaw;
        int frames;  // the frame after the note-off on which the voice falls silent
    } cases[] = {{69, 8192, 1724},
                 {21, 8192, 27628},
                 {108, 8192, 179},
                 {127, 8192, 58},
                 {69, 16383, releaseFrames(noteFrequency(69 + 2.0 * 8191 / 8192))},
                 {69, 0, releaseFrames(noteFrequency(67))}};
    for (const auto& c : cases) {
        // No range is sent, so 2 semitones is used: raw 16383 bends up 2 x 8191/8192 and raw 0
        // down 2, matching key 67's count.
        const double semitones = 2.0 * (c.bendRaw - 8192) / 8192.0;
        ASSERT_EQ(releaseFrames(noteFrequency(c.key + semitones)), c.frames);
        const Stereo out = engine.render(10 + c.frames + 10,
                                         {{0, 0xE0, static_cast<std::uint8_t>(c.bendRaw & 0x7F),
                                           static_cast<std::uint8_t>(c.bendRaw >> 7)},
                                          {0, 0x90, c.key, 127},
                                          {10, 0x80, c.key, 0}});
        const double decay = 1.0 - noteFrequency(c.key + semitones) / 110000.0;
        double level = 1.0;
        // The note-off frame itself decays once: frame 9 + n holds 0.5 x decay^n, and frame 9 +
        // frames is the first silent one.
        for (int n = 1; n < c.frames; ++n) {
            level *= decay;
            ASSERT_FLOAT_EQ(out.left[static_cast<std::size_t>(9 + n)],
                            static_cast<float>(0.5 * level))
                << "key " << int(c.key) << ", frame " << n;
        }
        EXPECT_EQ(out.left[static_cast<std::size_t>(9 + c.frames)], 0.0f) << int(c.key);
        EXPECT_EQ(out.left.back(), 0.0f);
        // Only the wheel is reset; the voice has freed itself, as the silent last frame shows.
        engine.synth.applyMessage(0xE0, 0, 64);
    }
}

TEST_F(VoicePlaybackTest, SixteenVoicesAtMostAndNoneIsStolen) {
    std::vector<MidiMessage> notes;
    for (std::uint8_t key = 20; key < 37; ++key) {  // 17 keys on the constant recording
        notes.push_back({0, 0x90, key, 127});
    }
    // Sixteen voices of 0.5 give 8.0: the seventeenth note-on finds no free voice and is dropped.
    EXPECT_FLOAT_EQ(engine.render(1, notes).left[0], 16 * 0.5f);

    // A releasing voice keeps its place: the next note is dropped until the release ends.
    const double decay = 1.0 - noteFrequency(20) / 110000.0;
    // Both messages fall on frame 0: key 20 decays once while releasing, and key 37 still finds no
    // voice.
    EXPECT_FLOAT_EQ(engine.render(1, {{0, 0x80, 20, 0}, {0, 0x90, 37, 127}}).left[0],
                    static_cast<float>(15 * 0.5 + 0.5 * decay));
    // Once key 20's level is under 0.001 its voice is free: one frame shows the 15 held voices,
    // then key 37 takes it.
    engine.render(releaseFrames(noteFrequency(20)));
    EXPECT_FLOAT_EQ(engine.render(1).left[0], 15 * 0.5f);
    EXPECT_FLOAT_EQ(engine.render(1, {{0, 0x90, 37, 127}}).left[0], 16 * 0.5f);
}

TEST_F(VoicePlaybackTest, AHeldVoicePastTheEndOfItsRecordingKeepsItsPlace) {
    std::vector<MidiMessage> notes;
    for (std::uint8_t key = 90; key < 106; ++key) {  // 16 keys on the 100-frame recording
        notes.push_back({0, 0x90, key, 127});
    }
    // Every voice is held past the 100-frame end, so all 16 stay taken and key 69 starts nothing.
    engine.render(2000, notes);
    EXPECT_EQ(engine.render(1, {{0, 0x90, 69, 127}}).left[0], 0.0f);
}

TEST_F(VoicePlaybackTest, OneNoteOffReleasesEveryVoiceOfItsKey) {
    EXPECT_FLOAT_EQ(engine.render(1, {{0, 0x90, 50, 127}, {0, 0x90, 50, 127}}).left[0], 1.0f);
    const Stereo out = engine.render(releaseFrames(noteFrequency(50)) + 1, {{0, 0x80, 50, 0}});
    const double decay = 1.0 - noteFrequency(50) / 110000.0;
    // One note-off releases both voices, each decayed once on its first release frame.
    EXPECT_FLOAT_EQ(out.left[0], static_cast<float>(2 * 0.5 * decay));
    EXPECT_EQ(out.left.back(), 0.0f);
}

TEST_F(VoicePlaybackTest, StrayNoteOffsChangeNothing) {
    // A note-off for a key not held, then a second note-off for a releasing key:
    // neither touches the voice, and the release is not restarted.
    const Stereo out = engine.render(
        12, {{0, 0x90, 69 - 30, 127}, {2, 0x80, 72, 0}, {5, 0x80, 39, 0}, {8, 0x80, 39, 0}});
    // Key 39 holds until frame 5, then decays each frame; the note-off for 72 and the repeat at 8
    // leave the sequence unchanged.
    const double decay = 1.0 - noteFrequency(39) / 110000.0;
    double level = 1.0;
    for (std::size_t k = 0; k < 12; ++k) {
        if (k >= 5) {
            level *= decay;
        }
        ASSERT_FLOAT_EQ(out.left[k], static_cast<float>(0.5 * level)) << k;
    }
}

TEST_F(VoicePlaybackTest, AllNotesOffSilencesHeldVoicesAndLetsReleasesRun) {
    const Stereo out = engine.render(
        8, {{0, 0x90, 40, 127}, {0, 0x80, 40, 0}, {0, 0x90, 41, 127}, {4, 0xB0, 123, 0}});
    const double decay = 1.0 - noteFrequency(40) / 110000.0;
    double level = 1.0;
    for (std::size_t k = 0; k < 8; ++k) {
        level *= decay;
        // Key 40 releases from frame 0; key 41 adds 0.5 only before the All Notes Off at frame 4,
        // then stops with no tail.
        const double expected = 0.5 * level + (k < 4 ? 0.5 : 0.0);
        ASSERT_FLOAT_EQ(out.left[k], static_cast<float>(expected)) << k;
    }
}

TEST_F(VoicePlaybackTest, SilenceWithoutVoicesAndForAnEmptyRecording) {
    const Stereo quiet = engine.render(64);
    for (std::size_t k = 0; k < 64; ++k) {
        ASSERT_EQ(quiet.left[k], 0.0f);
        ASSERT_EQ(quiet.right[k], 0.0f);
    }
    const Stereo empty = engine.render(64, {{0, 0x90, 106, 127}});
    // The empty slot has no data, so key 106 adds nothing on either channel.
    EXPECT_EQ(empty.left[10], 0.0f);
    EXPECT_EQ(empty.right[63], 0.0f);
}

}  // namespace
}  // namespace enginetest
