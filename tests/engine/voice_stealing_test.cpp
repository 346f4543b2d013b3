// Voices that make way: a key struck again while it sounds, a note struck with
// every voice sounding, and a lowered voice count. The voice that goes fades
// out; nothing is dropped and nothing clicks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/voice_messages.h"

namespace enginetest {
namespace {

constexpr double kRate = 44100.0;

VoiceOptions pianoOptions(int count = 64) {
    VoiceOptions options;
    options.count = count;
    options.pedals = true;
    options.stealing = true;
    return options;
}

// A 110 Hz sine at root 45: key 45 plays it as recorded, and its largest step
// from frame to frame is small, so a cut or a hasty fade stands out.
std::vector<WaveSample> lowSine() {
    std::vector<WaveSample> r;
    r.push_back(makeRecording(sine(200000, 110.0), 45));
    return r;
}

double largestStep(const std::vector<float>& values) {
    double largest = 0.0;
    for (std::size_t k = 1; k < values.size(); ++k) {
        largest = std::max(largest, std::fabs(static_cast<double>(values[k]) - values[k - 1]));
    }
    return largest;
}

double peak(const std::vector<float>& values) {
    double largest = 0.0;
    for (const float v : values) {
        largest = std::max(largest, std::fabs(static_cast<double>(v)));
    }
    return largest;
}

struct Tail {
    std::vector<float> values;     // what the voice that made way played from the strike on
    std::vector<float> continued;  // what it would have played without the strike
};

// Renders `before` and then a block that begins with `strike`, and the same
// with `withoutOld` (the same messages less the voice that makes way), each
// with and without the strike. The differences are what the old voice played
// after the strike and would have played without it.
Tail tailOf(const VoiceOptions& options, const std::vector<MidiMessage>& before,
            const std::vector<MidiMessage>& withoutOld, const std::vector<MidiMessage>& strike) {
    const std::int32_t frames = 4410;
    const auto play = [&](const std::vector<MidiMessage>& first,
                          const std::vector<MidiMessage>& second) {
        EngineFixture engine(lowSine(), options);
        engine.render(3000, first);
        return engine.render(frames, second).left;
    };
    const std::vector<float> struck = play(before, strike);
    const std::vector<float> others = play(withoutOld, strike);
    const std::vector<float> untouched = play(before, {});
    const std::vector<float> othersUntouched = play(withoutOld, {});
    Tail tail;
    for (std::size_t k = 0; k < struck.size(); ++k) {
        tail.values.push_back(struck[k] - others[k]);
        tail.continued.push_back(untouched[k] - othersUntouched[k]);
    }
    return tail;
}

// Frames until the tail has fallen silent for good.
std::size_t tailLength(const std::vector<float>& tail) {
    std::size_t end = tail.size();
    while (end > 0 && std::fabs(tail[end - 1]) < 1e-6f) {
        --end;
    }
    return end;
}

TEST(VoiceStealingTest, AKeyStruckAgainFadesItsOlderVoiceWithoutAClick) {
    // The new voice of key 45 starts at position 0, as on fresh voices.
    const Tail tail = tailOf(pianoOptions(), {cc(kSustain, 127), on(45), {1000, 0x80, 45, 0}},
                             {cc(kSustain, 127)}, {on(45)});
    const double ownStep = largestStep(tail.continued);
    ASSERT_GT(ownStep, 0.005);
    // It goes on from where the note was, steps no more than the note itself
    // does, and is gone after 20 to 50 ms.
    EXPECT_LE(std::fabs(tail.values[0] - tail.continued[0]), ownStep);
    EXPECT_LE(largestStep(tail.values), ownStep * 1.01 + 1e-6);
    const std::size_t length = tailLength(tail.values);
    EXPECT_GE(length, static_cast<std::size_t>(0.020 * kRate));
    EXPECT_LE(length, static_cast<std::size_t>(0.050 * kRate));
}

TEST(VoiceStealingTest, AStolenVoiceFadesOutOverAFewMilliseconds) {
    // Two voices: 45 (the oldest) and 57 sound; 69 takes 45's voice.
    const Tail tail =
        tailOf(pianoOptions(2), {on(45), {500, 0x90, 57, 127}}, {{500, 0x90, 57, 127}}, {on(69)});
    const double ownStep = largestStep(tail.continued);
    EXPECT_LE(std::fabs(tail.values[0] - tail.continued[0]), ownStep);
    // A cut would step by up to the note's peak; the fade's own slope adds
    // well under 1 % of it to a frame.
    EXPECT_LE(largestStep(tail.values), ownStep + 0.01 * peak(tail.continued));
    const std::size_t length = tailLength(tail.values);
    EXPECT_GE(length, static_cast<std::size_t>(0.002 * kRate));
    EXPECT_LE(length, static_cast<std::size_t>(0.010 * kRate));
}

TEST(VoiceStealingTest, ARepeatedKeyNeverHoldsMoreThanTwoVoices) {
    // Struck again and again under the pedal, faster and slower than a fade.
    for (const std::int32_t interval : {7, 200, 2000}) {
        SCOPED_TRACE(interval);
        EngineFixture engine(lowSine(), pianoOptions());
        engine.render(16, {cc(kSustain, 127)});
        for (int strike = 0; strike < 10; ++strike) {
            engine.render(interval, {on(45), {interval / 2, 0x80, 45, 0}});
            ASSERT_LE(engine.synth.voices().soundingCount(45), 2) << strike;
            ASSERT_GE(engine.synth.voices().soundingCount(45), 1) << strike;
        }
        engine.render(4410);
        EXPECT_EQ(engine.synth.voices().soundingCount(45), 1);
        EXPECT_EQ(engine.synth.voices().soundingCount(), 1);
    }
    // All sound off takes the fading voices too.
    EngineFixture engine(lowSine(), pianoOptions());
    engine.render(100, {on(45), {50, 0x90, 45, 127}});
    EXPECT_EQ(engine.synth.voices().fadingCount(), 1);
    engine.render(1, {cc(kAllSoundOff, 0)});
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
    EXPECT_EQ(engine.render(16).left, std::vector<float>(16, 0.0f));
}

// The keys sounding in the voices in use, and those only fading out.
std::multiset<int> keysInUse(const Voices& voices) {
    std::multiset<int> keys;
    for (int i = 0; i < voices.count(); ++i) {
        if (voices[i].sounding()) {
            keys.insert(voices[i].key);
        }
    }
    return keys;
}

std::set<int> fadingKeys(const Voices& voices) {
    std::set<int> keys;
    const std::multiset<int> inUse = keysInUse(voices);
    for (int key = 0; key < 128; ++key) {
        if (voices.soundingCount(key) > static_cast<int>(inUse.count(key))) {
            keys.insert(key);
        }
    }
    return keys;
}

TEST(VoiceStealingTest, ANoteWithEveryVoiceSoundingTakesTheQuietestReleasingOrTheOldest) {
    struct Case {
        const char* what;
        bool stealing;
        std::vector<MidiMessage> steps;  // each one 16 frames after the one before
        std::multiset<int> inUse;
        std::set<int> fading;
    };
    const Case cases[] = {
        {"none releasing: the oldest",
         true,
         {on(60), on(62), on(64), on(65), on(67)},
         {62, 64, 65, 67},
         {60}},
        {"the releasing one furthest down",
         true,
         {on(60), on(62), on(64), on(65), off(62), off(64), on(67)},
         {60, 64, 65, 67},
         {62}},
        {"the quietest, velocity counted",
         true,
         {on(60), on(62, 127), on(64, 10), on(65), off(62), off(64), on(67)},
         {60, 62, 65, 67},
         {64}},
        {"voices the pedal holds are not releasing: the oldest",
         true,
         {cc(kSustain, 127), on(60), off(60), on(62), off(62), on(64), on(65), on(67)},
         {62, 64, 65, 67},
         {60}},
        {"without stealing the note is dropped",
         false,
         {on(60), on(62), on(64), on(65), on(67)},
         {60, 62, 64, 65},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceOptions options = pianoOptions(4);
        options.stealing = c.stealing;
        EngineFixture engine(lowSine(), options);
        for (const MidiMessage& step : c.steps) {
            engine.render(16, {step});
        }
        EXPECT_EQ(keysInUse(engine.synth.voices()), c.inUse);
        EXPECT_EQ(fadingKeys(engine.synth.voices()), c.fading);
        engine.render(4410);
        EXPECT_EQ(fadingKeys(engine.synth.voices()), std::set<int>{});
    }
}

TEST(VoiceStealingTest, TheVoiceCountChangesWithoutDroppingOrCutting) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(constant(200000, 16384), 69));
    EngineFixture engine(std::move(recordings), pianoOptions(8));
    Voices& voices = engine.synth.voices();
    for (int key = 60; key < 68; ++key) {
        engine.render(1, {on(key)});
    }
    EXPECT_EQ(engine.render(1).left[0], 4.0f);

    // Lowered to 3: five voices fade out within a few ms, with no jump.
    voices.setCount(3);
    EXPECT_EQ(voices.count(), 3);
    const Stereo falling = engine.render(441);
    EXPECT_LE(largestStep(falling.left), 0.05);
    EXPECT_EQ(falling.left.back(), 1.5f);
    EXPECT_EQ(voices.soundingCount(), 3);

    // Raised again: the freed voices take new notes without stealing.
    voices.setCount(8);
    for (int key = 70; key < 75; ++key) {
        engine.render(1, {on(key)});
    }
    EXPECT_EQ(voices.soundingCount(), 8);
    EXPECT_EQ(voices.fadingCount(), 0);

    // Out-of-range counts are clamped.
    voices.setCount(0);
    EXPECT_EQ(voices.count(), 1);
    voices.setCount(1000);
    EXPECT_EQ(voices.count(), Voices::kMaxCount);
}

TEST(VoiceStealingTest, AFloodOfNotesKeepsWithinTheVoicesAndTheirFades) {
    // 128 voices all sound; more notes than there is room to fade at once.
    EngineFixture engine(lowSine(), pianoOptions(Voices::kMaxCount));
    std::vector<MidiMessage> flood;
    for (int n = 0; n < 400; ++n) {
        flood.push_back({n / 4, 0x90, static_cast<std::uint8_t>(n % 128), 100});
    }
    engine.render(128, flood);
    const Voices& voices = engine.synth.voices();
    EXPECT_EQ(voices.soundingCount() - voices.fadingCount(), Voices::kMaxCount);
    EXPECT_LE(voices.fadingCount(), Voices::kTailCount);
    engine.render(4410);
    EXPECT_EQ(voices.soundingCount(), Voices::kMaxCount);
    EXPECT_EQ(voices.fadingCount(), 0);
}

}  // namespace
}  // namespace enginetest
