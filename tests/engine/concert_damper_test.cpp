// How the concert set's dampers end a released note: over a time that grows
// towards the bass, scaled by the sustain pedal's travel, and slowly enough
// that a pedal pressed just late catches the note at the level it had reached.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugin/concert/concert_set.h"
#include "plugin/engine/synth.h"
#include "plugin/engine/voice_release.h"
#include "tests/samples/test_support.h"

namespace {

constexpr double kRate = 44100.0;

// One layer of constant recordings five seconds long, rooted every two
// octaves, so that every key from A0 to C8 sounds a steady level long enough
// to see its release end.
struct SteadySet {
    concert::ConcertSet set;

    SteadySet() {
        const std::vector<std::int16_t> steady(2 * 5 * 44100, 16384);
        testsupport::TempDir directory;
        std::string index = "Concert,1\nL,0,100,only\n";
        const struct {
            int root, low, high;
        } spans[] = {{24, 0, 35}, {48, 36, 59}, {72, 60, 83}, {96, 84, 127}};
        for (const auto& span : spans) {
            const std::string name = "k" + std::to_string(span.root) + ".wav";
            testsupport::writeFile(directory.path() / name, testsupport::wav16(2, steady));
            index += "R," + name + "," + std::to_string(span.root) + "," +
                     std::to_string(span.low) + "," + std::to_string(span.high) + ",0,0," +
                     std::to_string(steady.size() / 2) + "\n";
        }
        testsupport::writeText(directory.path() / concert::kIndexFileName, index);
        concert::ConcertProblem problem;
        EXPECT_TRUE(concert::loadConcertSet(directory.path().string(), set, problem))
            << problem.text();
    }
};

// A synth with pedals, as the LV2 instrument has them, playing `set` in mono.
struct ConcertSynth {
    Synth synth;

    explicit ConcertSynth(const concert::ConcertSet& set) : synth(withPedals()) {
        synth.controls().volume = 1.0f;
        synth.controls().expression = 1.0f;
        synth.voices().setConcert(&set);
        synth.voices().setWidth(0.0);
    }

    static VoiceOptions withPedals() {
        VoiceOptions options;
        options.pedals = true;
        return options;
    }

    std::vector<float> render(int frames) {
        std::vector<float> left(static_cast<std::size_t>(frames));
        std::vector<float> right(static_cast<std::size_t>(frames));
        synth.render(nullptr, 0, left.data(), right.data(), frames);
        return left;
    }
};

// Seconds from the note-off of `key` (held 0.1 s) until it is silent, the
// sustain pedal at `pedal`; at most 30 s.
double releaseSeconds(const concert::ConcertSet& set, int key, int pedal) {
    ConcertSynth concert(set);
    concert.synth.applyMessage(0xB0, 64, pedal);
    concert.synth.applyMessage(0x90, key, 100);
    concert.render(4410);
    concert.synth.applyMessage(0x80, key, 0);
    int frames = 0;
    while (frames < 30 * 44100 && concert.synth.voices().soundingCount() > 0) {
        concert.render(64);
        frames += 64;
    }
    return frames / kRate;
}

TEST(ConcertDamperTest, AReleasedNoteEndsOverATimeThatGrowsTowardsTheBass) {
    const SteadySet steady;
    double treble = 0.0;
    for (const int key : {108, 96, 84, 72, 60, 48, 36, 21}) {
        SCOPED_TRACE(key);
        const double seconds = releaseSeconds(steady.set, key, 0);
        EXPECT_NEAR(seconds, voice_release::concertSeconds(noteFrequency(key)), 64 / kRate);
        EXPECT_GT(seconds, treble);
        treble = seconds;
    }
    EXPECT_GE(releaseSeconds(steady.set, 108, 0), 0.1);
    EXPECT_LE(releaseSeconds(steady.set, 108, 0), 0.15);
    EXPECT_GE(releaseSeconds(steady.set, 21, 0), 0.5);
    EXPECT_LE(releaseSeconds(steady.set, 21, 0), 1.0);
}

TEST(ConcertDamperTest, ThePedalsTravelLengthensTheConcertRelease) {
    const SteadySet steady;
    double before = 0.0;
    // Releases that end within the recording (key 60 reads it an octave down:
    // ten seconds), beyond which the voice is over whatever the pedal.
    for (const int value : {0, 16, 32, 48}) {
        SCOPED_TRACE(value);
        const double seconds = releaseSeconds(steady.set, 60, value);
        EXPECT_GT(seconds, before);
        before = seconds;
    }
}

TEST(ConcertDamperTest, APedalPressedLateCatchesTheFadingNoteAtEveryKey) {
    const SteadySet steady;
    for (const int key : {21, 60, 108}) {
        SCOPED_TRACE(key);
        ConcertSynth concert(steady.set);
        concert.synth.applyMessage(0x90, key, 100);
        const float held = concert.render(4410).back();
        concert.synth.applyMessage(0x80, key, 0);
        const float atPedal = concert.render(2205).back();  // 50 ms of release
        ASSERT_GT(atPedal, 0.0f);
        ASSERT_LT(atPedal, held);
        concert.synth.applyMessage(0xB0, 64, 127);
        const std::vector<float> caught = concert.render(2 * 44100);
        EXPECT_LE(*std::max_element(caught.begin(), caught.end()), atPedal);
        EXPECT_GT(caught.back(), atPedal * 0.99f);  // held, not fading
        // The lift releases it from there, without a jump.
        concert.synth.applyMessage(0xB0, 64, 0);
        const std::vector<float> lifted = concert.render(44100);
        EXPECT_LE(*std::max_element(lifted.begin(), lifted.end()), atPedal);
        EXPECT_EQ(lifted.back(), 0.0f);
        EXPECT_EQ(concert.synth.voices().soundingCount(), 0);
    }
}

}  // namespace
