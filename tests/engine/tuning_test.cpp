// Tuned voices: the table decides each key's pitch, bend bends from it, and a
// key the table leaves silent starts nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "plugin/tuning/keyboard_map.h"
#include "plugin/tuning/tuning_table.h"
#include "tests/engine/engine_fixture.h"
#include "tests/engine/voice_messages.h"

namespace enginetest {
namespace {

// Twelve equal steps with every key two keys sharp: key 58 (degree 0) sounds
// at middle C, so key 60 sounds as D, key 62 untuned. Key 61's entry is "x".
constexpr const char* kSharpMap =
    "12\n0\n127\n58\n58\n261.6255653005986\n12\n0\n1\n2\nx\n4\n5\n6\n7\n8\n9\n10\n11\n";

tuning::TuningTable sharpTable() {
    const auto map = tuning::parseKeyboardMap(kSharpMap, "sharp.kbm");
    EXPECT_TRUE(map.ok()) << map.error().text();
    return tuning::buildTuningTable(nullptr, &map.value(), {});
}

class TunedVoicesTest : public ::testing::Test {
  protected:
    TunedVoicesTest() : engine(recordings()) { engine.mapKeys(0, 127, 0); }
    static std::vector<WaveSample> recordings() {
        std::vector<WaveSample> r;
        r.push_back(makeRecording(noisy(20000), 60));
        return r;
    }
    // `key` struck with the wheel at `bendValue` (14 bits, 8192 centre).
    std::vector<float> play(int key, int bendValue = 8192) {
        const std::vector<MidiMessage> messages = {
            {0, 0xE0, static_cast<std::uint8_t>(bendValue & 0x7F),
             static_cast<std::uint8_t>(bendValue >> 7)},
            on(key)};
        const Stereo out = engine.render(4096, messages);
        engine.synth.applyMessage(0xB0, kAllSoundOff, 0);
        return out.left;
    }
    EngineFixture engine;
};

void expectSameSound(const std::vector<float>& actual, const std::vector<float>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    double energy = 0.0;
    for (std::size_t i = 0; i < actual.size(); ++i) {
        // The table's pitch is exact to about 1e-13 of a key, which moves the
        // read position by far less than a sample's rounding over a block.
        ASSERT_NEAR(actual[i], expected[i], 1e-5f) << "frame " << i;
        energy += static_cast<double>(expected[i]) * expected[i];
    }
    EXPECT_GT(energy, 1.0);  // the comparison is between sounds, not silences
}

TEST_F(TunedVoicesTest, AKeySoundsAtItsTunedPitchAndBendsFromIt) {
    const std::vector<float> untunedD = play(62);
    const std::vector<float> untunedDSharp = play(63);
    engine.synth.voices().setTuning(sharpTable());
    ASSERT_NEAR(engine.synth.voices().tuning().pitch(60), 62.0, 1e-9);
    expectSameSound(play(60), untunedD);
    // A semitone up on the wheel (half the default range) from the tuned D.
    expectSameSound(play(60, 8192 + 4096), untunedDSharp);
}

TEST_F(TunedVoicesTest, AKeyTheTableLeavesSilentStartsNoVoice) {
    engine.synth.voices().setTuning(sharpTable());
    const Stereo out = engine.render(512, {on(61)});
    EXPECT_EQ(engine.synth.voices().soundingCount(), 0);
    for (float value : out.left) {
        ASSERT_EQ(value, 0.0f);
    }
    // Its neighbours still play.
    engine.render(16, {on(62)});
    EXPECT_EQ(engine.synth.voices().soundingCount(62), 1);
}

TEST_F(TunedVoicesTest, StandardTableChangesNothingBitForBit) {
    const std::vector<float> before = play(67, 9000);
    engine.synth.voices().setTuning(tuning::buildTuningTable(nullptr, nullptr, {}));
    EXPECT_EQ(play(67, 9000), before);
}

}  // namespace
}  // namespace enginetest
