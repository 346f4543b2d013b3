// The pedals and the controllers that end notes, on voices made with pedals:
// which keys are held, releasing or silent after a sequence of messages, what
// the soft pedal does to a note's level, and that voices made without pedals
// ignore them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/engine_fixture.h"
#include "tests/engine/voice_messages.h"

namespace enginetest {
namespace {

// kSilent covers keys with no voice as well as voices that are neither gated nor releasing.
enum class Sound { kSilent, kHeld, kReleasing };

// Names let EXPECT_STREQ print a readable state on failure; the default branch also catches
// kSilent.
const char* name(Sound sound) {
    switch (sound) {
        case Sound::kHeld:
            return "held";
        case Sound::kReleasing:
            return "releasing";
        default:
            return "silent";
    }
}

// How `key` sounds among the voices in use (fading voices aside).
Sound soundOf(const Voices& voices, int key) {
    // The first voice of the key that is gated or releasing decides; a voice of that key that is
    // neither is passed over, so a fading voice reads as silent.
    for (int i = 0; i < voices.count(); ++i) {
        const Voice& voice = voices[i];
        if (voice.key == key && voice.gate) {
            return Sound::kHeld;
        }
        if (voice.key == key && voice.releasing) {
            return Sound::kReleasing;
        }
    }
    return Sound::kSilent;
}

// Counted apart from soundOf so that a voice sounding on a key the case does not list still makes
// the total differ from the expected count.
int soundingInUse(const Voices& voices) {
    int sounding = 0;
    for (int i = 0; i < voices.count(); ++i) {
        sounding += voices[i].sounding() ? 1 : 0;
    }
    return sounding;
}

// A constant recording at root 69 for every key: long enough that no voice
// reaches its end in these tests.
std::vector<WaveSample> constantRecording() {
    std::vector<WaveSample> r;
    // 16384 is half of the 16-bit full scale of 32768, so a held note at velocity 127 with
    // expression 1.0 plays at exactly 0.5.
    r.push_back(makeRecording(constant(200000, 16384), 69));
    return r;
}

TEST(PedalsTest, KeysAreHeldReleasedOrSilencedAsThePedalsSay) {
    struct Case {
        const char* what;
        bool pedals;
        std::vector<MidiMessage> steps;  // each one 16 frames after the one before
        std::vector<std::pair<int, Sound>>
            keys;  // every key that still sounds, and some that do not
    };
    // Each case gives its messages and the state of each listed key afterwards; a key listed as
    // kSilent must have no gated or releasing voice.
    const Case cases[] = {
        // Sustain.
        {"a key released under the sustain pedal sounds on",
         true,
         {on(60), cc(kSustain, 127), off(60)},
         {{60, Sound::kHeld}}},
        {"lifting it releases the keys that are up, not those still down",
         true,
         {on(60), on(64), cc(kSustain, 127), off(60), cc(kSustain, 0)},
         {{60, Sound::kReleasing}, {64, Sound::kHeld}}},
        {"a key still down at the lift is released by its note-off",
         true,
         {on(64), cc(kSustain, 127), cc(kSustain, 0), off(64)},
         {{64, Sound::kReleasing}}},
        {"notes struck under the pedal are held by it",
         true,
         {cc(kSustain, 127), on(60), off(60), on(62), off(62)},
         {{60, Sound::kHeld}, {62, Sound::kHeld}}},
        {"and released by its lift",
         true,
         {cc(kSustain, 127), on(60), off(60), cc(kSustain, 0)},
         {{60, Sound::kReleasing}}},
        {"below 64 the pedal is up",
         true,
         {cc(kSustain, 63), on(60), off(60)},
         {{60, Sound::kReleasing}}},
        {"half down after a note-off it slows the release but does not stop it",
         true,
         {on(60), off(60), cc(kSustain, 64)},
         {{60, Sound::kReleasing}}},
        {"fully down after a note-off it catches the release",
         true,
         {on(60), off(60), cc(kSustain, 127)},
         {{60, Sound::kHeld}}},
        {"half down it holds no key that is up",
         true,
         {cc(kSustain, 100), on(60), off(60)},
         {{60, Sound::kReleasing}}},
        {"from fully to half down it releases the keys that are up",
         true,
         {cc(kSustain, 127), on(60), on(62), off(60), cc(kSustain, 90)},
         {{60, Sound::kReleasing}, {62, Sound::kHeld}}},
        // Sostenuto.
        {"sostenuto holds the keys down when it goes down",
         true,
         {on(60), cc(kSostenuto, 127), off(60)},
         {{60, Sound::kHeld}}},
        {"but not keys struck after it",
         true,
         {on(60), cc(kSostenuto, 127), on(62), off(62), off(60)},
         {{60, Sound::kHeld}, {62, Sound::kReleasing}}},
        {"pressed again while down it catches no new key",
         true,
         {cc(kSostenuto, 127), on(62), cc(kSostenuto, 127), off(62)},
         {{62, Sound::kReleasing}}},
        {"its lift releases what it held",
         true,
         {on(60), cc(kSostenuto, 127), off(60), cc(kSostenuto, 0)},
         {{60, Sound::kReleasing}}},
        {"a key it holds, struck again, is still held",
         true,
         {on(60), cc(kSostenuto, 127), off(60), on(60), off(60)},
         {{60, Sound::kHeld}}},
        // Both.
        {"sustain lifted: sostenuto keeps its own keys",
         true,
         {on(60), cc(kSostenuto, 127), cc(kSustain, 127), off(60), on(62), off(62),
          cc(kSustain, 0)},
         {{60, Sound::kHeld}, {62, Sound::kReleasing}}},
        {"sostenuto lifted: sustain keeps every key",
         true,
         {on(60), cc(kSostenuto, 127), cc(kSustain, 127), off(60), on(62), off(62),
          cc(kSostenuto, 0)},
         {{60, Sound::kHeld}, {62, Sound::kHeld}}},
        {"both lifted",
         true,
         {on(60), cc(kSostenuto, 127), cc(kSustain, 127), off(60), on(62), off(62),
          cc(kSostenuto, 0), cc(kSustain, 0)},
         {{60, Sound::kReleasing}, {62, Sound::kReleasing}}},
        // All notes off, reset all controllers, all sound off.
        {"123 releases the keys that are down",
         true,
         {on(60), on(62), cc(kAllNotesOff, 0)},
         {{60, Sound::kReleasing}, {62, Sound::kReleasing}}},
        {"123 leaves the sustain pedal holding them",
         true,
         {on(60), cc(kSustain, 127), on(62), cc(kAllNotesOff, 0)},
         {{60, Sound::kHeld}, {62, Sound::kHeld}}},
        {"123 leaves the sostenuto holding its keys",
         true,
         {on(60), cc(kSostenuto, 127), on(62), cc(kAllNotesOff, 0)},
         {{60, Sound::kHeld}, {62, Sound::kReleasing}}},
        {"121 lifts the sustain pedal",
         true,
         {on(60), cc(kSustain, 127), off(60), cc(kResetAll, 0)},
         {{60, Sound::kReleasing}}},
        {"121 lifts the sostenuto",
         true,
         {on(60), cc(kSostenuto, 127), off(60), cc(kResetAll, 0)},
         {{60, Sound::kReleasing}}},
        {"after 121 notes are not held",
         true,
         {cc(kSustain, 127), cc(kResetAll, 0), on(60), off(60)},
         {{60, Sound::kReleasing}}},
        {"120 silences held, pedalled and releasing voices at once",
         true,
         {on(59), off(59), cc(kSustain, 127), on(60), off(60), on(62), cc(kAllSoundOff, 0)},
         {{59, Sound::kSilent}, {60, Sound::kSilent}, {62, Sound::kSilent}}},
        {"120 leaves the pedal down",
         true,
         {cc(kSustain, 127), cc(kAllSoundOff, 0), on(60), off(60)},
         {{60, Sound::kHeld}}},
        // Voices made without pedals: the instrument as it always was.
        {"without pedals the sustain pedal holds nothing",
         false,
         {cc(kSustain, 127), on(60), off(60)},
         {{60, Sound::kReleasing}}},
        {"without pedals sostenuto holds nothing",
         false,
         {on(60), cc(kSostenuto, 127), off(60)},
         {{60, Sound::kReleasing}}},
        {"without pedals 123 silences held voices; releases go on",
         false,
         {on(59), off(59), on(60), cc(kAllNotesOff, 0)},
         {{59, Sound::kReleasing}, {60, Sound::kSilent}}},
        {"without pedals 120 does the same",
         false,
         {on(59), off(59), on(60), cc(kAllSoundOff, 0)},
         {{59, Sound::kReleasing}, {60, Sound::kSilent}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceOptions options;
        options.pedals = c.pedals;
        // A fresh engine per case, so pedal and voice state from one case never reaches the next.
        EngineFixture engine(constantRecording(), options);
        for (const MidiMessage& step : c.steps) {
            // Each message goes into its own 16-frame render, so it takes effect before the next
            // one arrives.
            engine.render(16, {step});
        }
        const Voices& voices = engine.synth.voices();
        int sounding = 0;
        for (const auto& [key, sound] : c.keys) {
            EXPECT_STREQ(name(soundOf(voices, key)), name(sound)) << "key " << key;
            // Only non-silent keys count, so the listed keys must account for every sounding voice
            // in use.
            sounding += sound != Sound::kSilent ? 1 : 0;
        }
        EXPECT_EQ(soundingInUse(voices), sounding);
    }
}

TEST(PedalsTest, APedalledNoteSoundsPastItsNoteOffAndEndsAfterTheLift) {
    VoiceOptions options;
    options.pedals = true;
    EngineFixture engine(constantRecording(), options);
    // Sustain goes down first, then the note, with its note-off at frame 100 of the block; every
    // one of the 4000 frames equals 0.5, so the note-off starts no release and the note starts
    // with no ramp.
    const Stereo held = engine.render(4000, {cc(kSustain, 127), on(69), {100, 0x80, 69, 0}});
    for (std::size_t k = 0; k < held.left.size(); ++k) {
        ASSERT_EQ(held.left[k], 0.5f) << k;
    }
    // After the lift the note falls as any release does, and is gone in well
    // under a second.
    const Stereo lifted = engine.render(44100, {cc(kSustain, 0)});
    // The first frame after the lift already falls below 0.5 but by less than 0.01, so the release
    // begins smoothly from the held level.
    EXPECT_LT(lifted.left[0], 0.5f);
    EXPECT_GT(lifted.left[0], 0.49f);
    // A one-second block ends in silence and no voice still sounds.
    EXPECT_EQ(lifted.left.back(), 0.0f);
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
}

TEST(PedalsTest, TheSoftPedalQuietensNotesStruckWhileItIsDown) {
    // Level of key 69 at its root with velocity 127 on the half-scale recording.
    const float full = 0.5f;
    const auto soft = static_cast<float>(0.5 * VoiceOptions::kSoftPedalGain);
    struct Case {
        const char* what;
        bool pedals;
        std::vector<MidiMessage> steps;
        float level;  // of key 69 after the steps
    };
    // The pedal acts at the strike: a note struck before it went down keeps full level, as do
    // notes struck after a lift or after controller 121, and voices without pedals ignore it.
    const Case cases[] = {
        {"struck while it is down", true, {cc(kSoft, 127), on(69)}, soft},
        {"struck before it went down", true, {on(69), cc(kSoft, 127)}, full},
        {"struck after it lifted", true, {cc(kSoft, 127), cc(kSoft, 0), on(69)}, full},
        {"struck after 121", true, {cc(kSoft, 127), cc(kResetAll, 0), on(69)}, full},
        {"without pedals", false, {cc(kSoft, 127), on(69)}, full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VoiceOptions options;
        options.pedals = c.pedals;
        EngineFixture engine(constantRecording(), options);
        for (const MidiMessage& step : c.steps) {
            engine.render(16, {step});
        }
        // 4410 frames is a tenth of a second at 44100; the recording is constant, so once the
        // filter has settled only the gain remains in the level.
        engine.render(4410);  // past the darkening filter's first response
        EXPECT_FLOAT_EQ(engine.render(1).left[0], c.level);
    }
    // The level the pedal chooses is a few decibels down, not a mute.
    EXPECT_GT(VoiceOptions::kSoftPedalGain, 0.5);
    // The bounds put the gain between about 1.9 dB and 6.0 dB down: 20·log10(0.8) ≈ −1.94 and
    // 20·log10(0.5) ≈ −6.02.
    EXPECT_LT(VoiceOptions::kSoftPedalGain, 0.8);
}

// The level of a note of `hz` struck with the soft pedal against one struck
// without it, in dB, over its second tenth of a second.
double softPedalDrop(double hz) {
    // energy[0] sums the squared output without the pedal and energy[1] with it, over frames 4410
    // to 8819.
    double energy[2] = {};
    for (const bool soft : {false, true}) {
        std::vector<WaveSample> recordings;
        recordings.push_back(makeRecording(sine(20000, hz), 69));
        VoiceOptions options;
        options.pedals = true;
        EngineFixture engine(std::move(recordings), options);
        // The run without the pedal still sends the soft controller, at 0, so both runs carry the
        // same messages apart from its value.
        const Stereo out = engine.render(8820, {cc(kSoft, soft ? 127 : 0), on(69)});
        for (std::size_t k = 4410; k < out.left.size(); ++k) {
            energy[soft ? 1 : 0] += static_cast<double>(out.left[k]) * out.left[k];
            // Left must equal right at every frame, so the soft pedal's darkening acts the same on
            // both channels.
            EXPECT_EQ(out.left[k], out.right[k]);
        }
    }
    // Energy is power, so 10·log10 of the ratio gives dB; a result of −6 means the pedalled note
    // carries a quarter of the energy.
    return 10.0 * std::log10(energy[1] / energy[0]);
}

TEST(PedalsTest, TheSoftPedalDarkensTheToneGently) {
    // The gain is an amplitude factor, hence 20·log10; a gain of 0.7 would give about −3.1 dB.
    const double level = 20.0 * std::log10(VoiceOptions::kSoftPedalGain);
    // The body of the sound loses only the level; the upper partials a few dB more.
    EXPECT_NEAR(softPedalDrop(110.0), level, 0.3);
    // At 4000 Hz the filter takes between 3 and 6 dB beyond the gain.
    EXPECT_LT(softPedalDrop(4000.0), level - 3.0);
    EXPECT_GT(softPedalDrop(4000.0), level - 6.0);
}

// The VST 2 instrument's voices take controllers 64, 66, 67 and 121 as any
// other unknown controller: the output is that of the same notes without them.
TEST(PedalsTest, VoicesWithoutPedalsRenderThePedalControllersAsNothing) {
    // Note-ons and note-offs at set frames within one 4000-frame block, ending with key 48 struck
    // at frame 1200.
    const std::vector<MidiMessage> notes = {
        on(60), {300, 0x80, 60, 0}, {500, 0x90, 72, 90}, {900, 0x80, 72, 0}, {1200, 0x90, 48, 127}};
    std::vector<MidiMessage> pedalled = notes;
    pedalled.insert(pedalled.begin(), cc(kSustain, 127));
    // Insert positions keep the list in frame order: sustain goes first, sostenuto at 200 lands
    // after on(60) and before the note-off at 300, soft at 450 before the note-on at 500, and the
    // reset at 1300 after the last note-on at 1200.
    pedalled.insert(pedalled.begin() + 2, {200, 0xB0, static_cast<std::uint8_t>(kSostenuto), 127});
    pedalled.insert(pedalled.begin() + 4, {450, 0xB0, static_cast<std::uint8_t>(kSoft), 127});
    pedalled.push_back({1300, 0xB0, static_cast<std::uint8_t>(kResetAll), 0});
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(noisy(30000), 60));
    // Both engines take default options and an identical noisy recording; the moved-from vector is
    // cleared before it is filled again.
    EngineFixture plain(std::move(recordings));
    recordings.clear();
    recordings.push_back(makeRecording(noisy(30000), 60));
    EngineFixture withPedals(std::move(recordings));
    const Stereo expected = plain.render(4000, notes);
    const Stereo actual = withPedals.render(4000, pedalled);
    // Whole output vectors are compared with ==, so the pedal controllers must change not a single
    // sample on either channel.
    EXPECT_EQ(actual.left, expected.left);
    EXPECT_EQ(actual.right, expected.right);
}

}  // namespace
}  // namespace enginetest
