// The sustain pedal's whole travel: how long a release lasts at each
// controller value, that moving the pedal never clicks, and that a pedal
// pressed late catches a fading note without making it louder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plugin/engine/damper_curve.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/voice_messages.h"

namespace enginetest {
namespace {

// Key 45 (110 Hz) releases over about a quarter of a second with the pedal up:
// long enough that a pedal 50 ms late still finds it sounding.
constexpr int kKey = 45;

std::vector<WaveSample> constantRecording() {
    std::vector<WaveSample> r;
    r.push_back(makeRecording(constant(600000, 16384), 69));
    return r;
}

VoiceOptions withPedals() {
    VoiceOptions options;
    options.pedals = true;
    return options;
}

// Frames from the note-off until the note is silent, at most `limit`.
int releaseFrames(int pedal, int limit) {
    EngineFixture engine(constantRecording(), withPedals());
    engine.render(64, {cc(kSustain, pedal), on(kKey)});
    engine.render(1, {off(kKey)});
    int frames = 0;
    while (frames < limit && engine.synth.voices().soundingCount() > 0) {
        engine.render(256);
        frames += 256;
    }
    return std::min(frames, limit);
}

TEST(HalfPedalTest, TheReleaseGrowsWithThePedalsValue) {
    const int limit = 44100 * 30;
    const int up = releaseFrames(0, limit);
    EXPECT_GT(up, 0);
    EXPECT_LT(up, 44100);
    // A resting pedal that does not quite reach 0 still damps fully.
    EXPECT_EQ(releaseFrames(damper::kLiftValue, limit), up);
    int before = up;
    for (const int value : {16, 32, 48, 64, 80, 96}) {
        SCOPED_TRACE(value);
        const int frames = releaseFrames(value, limit);
        EXPECT_GT(frames, before);
        before = frames;
    }
    // Near the bottom and beyond, the note does not end within 30 s.
    EXPECT_EQ(releaseFrames(110, limit), limit);
    EXPECT_EQ(releaseFrames(damper::kClearValue, limit), limit);
    EXPECT_EQ(releaseFrames(127, limit), limit);
}

// The largest difference between neighbouring frames.
float largestStep(const std::vector<float>& frames) {
    float largest = 0.0f;
    for (std::size_t k = 1; k < frames.size(); ++k) {
        largest = std::max(largest, std::fabs(frames[k] - frames[k - 1]));
    }
    return largest;
}

TEST(HalfPedalTest, APedalMovingInSmallStepsNeverClicks) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(sine(600000, 110.0), 45));
    EngineFixture engine(std::move(recordings), withPedals());
    const float own = largestStep(engine.render(4410, {cc(kSustain, 127), on(kKey)}).left);
    engine.render(1, {off(kKey)});
    // Down and up through the whole travel, a step of 4 every 64 frames, and
    // in the middle a jump straight up and straight down again.
    std::vector<float> out;
    const auto move = [&](int value) {
        const std::vector<float> part = engine.render(64, {cc(kSustain, value)}).left;
        out.insert(out.end(), part.begin(), part.end());
    };
    for (int value = 124; value >= 60; value -= 4) {
        move(value);
    }
    move(127);
    move(40);
    for (int value = 40; value <= 127; value += 4) {
        move(value);
    }
    EXPECT_GT(own, 0.0f);
    EXPECT_LE(largestStep(out), own * 1.0001f);
}

TEST(HalfPedalTest, APedalPressedLateCatchesTheFadingNote) {
    EngineFixture engine(constantRecording(), withPedals());
    engine.render(4410, {on(kKey)});
    engine.render(2205, {off(kKey)});  // 50 ms of release
    const float atPedal = engine.render(1).left[0];
    ASSERT_GT(atPedal, 0.0f);
    ASSERT_LT(atPedal, 0.5f);
    const Stereo caught = engine.render(2 * 44100, {cc(kSustain, 127)});
    const float loudest = *std::max_element(caught.left.begin(), caught.left.end());
    EXPECT_LE(loudest, atPedal);
    EXPECT_GT(caught.left.back(), atPedal * 0.99f);  // held, not fading
    // The lift releases it from there, like any held note.
    const Stereo lifted = engine.render(44100, {cc(kSustain, 0)});
    EXPECT_LE(*std::max_element(lifted.left.begin(), lifted.left.end()), atPedal);
    EXPECT_EQ(lifted.left.back(), 0.0f);
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
    // A note that has ended is not brought back.
    const Stereo after = engine.render(4410, {cc(kSustain, 127)});
    EXPECT_EQ(*std::max_element(after.left.begin(), after.left.end()), 0.0f);
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
}

}  // namespace
}  // namespace enginetest
