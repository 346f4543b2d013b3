// Per-key recordings: a key given its own treated copy plays it alone; its
// neighbours in the zone keep the shared recording; clearing gives it back.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "plugin/engine/treatment.h"
#include "tests/engine/engine_fixture.h"

namespace enginetest {
namespace {

// Slot 0 holds a constant recording rooted at key 60 and slot 1 a noisy one rooted at 66; keys 60
// to 72 play slot 1, so 63, 64, 65 and 72 share it and 59 lies outside the zone.
class KeyRecordingsTest : public ::testing::Test {
  protected:
    KeyRecordingsTest() : engine(recordings()) { engine.mapKeys(60, 72, 1); }
    static std::vector<WaveSample> recordings() {
        std::vector<WaveSample> r;
        r.push_back(makeRecording(constant(1000, 1000), 60));
        // Noise makes every frame differ, so any change a treated copy brings shows up in the
        // compared output.
        r.push_back(makeRecording(noisy(20000), 66));
        return r;
    }
    EngineFixture engine;
};

TEST_F(KeyRecordingsTest, AKeyPreparedAloneChangesOnlyThatKey) {
    // Key 64 sits at index 2, so before[2] is its untreated sound, which the check after clearing
    // compares against.
    const std::vector<int> keys = {59, 63, 64, 65, 72};
    std::vector<std::vector<float>> before;
    for (const int key : keys) {
        before.push_back(engine.playAlone(key, 4000));
    }

    const WaveSample& shared = engine.synth.keys().shared(64);
    for (const PreparationMethod method :
         {PreparationMethod::kScrew, PreparationMethod::kBolt, PreparationMethod::kRubber,
          PreparationMethod::kReverse}) {
        SCOPED_TRACE(static_cast<int>(method));
        auto own = std::make_unique<WaveSample>(treatedRecording(shared, method, 2.3f));
        // setOwn hands back the copy it replaces; nothing is there because every pass of the loop
        // ends by clearing key 64.
        EXPECT_EQ(engine.synth.keys().setOwn(64, std::move(own)), nullptr);
        EXPECT_TRUE(engine.synth.keys().hasOwn(64));
        for (std::size_t i = 0; i < keys.size(); ++i) {
            const std::vector<float> now = engine.playAlone(keys[i], 4000);
            if (keys[i] == 64) {
                EXPECT_NE(now, before[i]);
            } else {
                EXPECT_EQ(now, before[i]) << keys[i];
            }
        }
        // Clearing restores the shared recording bit for bit, and hands the copy back.
        EXPECT_NE(engine.synth.keys().clearOwn(64), nullptr);
        EXPECT_FALSE(engine.synth.keys().hasOwn(64));
        EXPECT_EQ(engine.playAlone(64, 4000), before[2]);
    }
}

TEST_F(KeyRecordingsTest, OwnCopiesOutliveAProgramChangeAndAnotherOneReplacesThem) {
    auto reversed = std::make_unique<WaveSample>(
        treatedRecording(engine.synth.keys().shared(64), PreparationMethod::kReverse, 1.0f));
    // The key gets a copy of *reversed, keeping the original so that its dataSize can be checked
    // against the copy setOwn returns later.
    const std::vector<float> ownSound = [&] {
        engine.synth.keys().setOwn(64, std::make_unique<WaveSample>(*reversed));
        return engine.playAlone(64, 3000);
    }();

    // Another key map (every key on slot 0) leaves the key's own copy playing.
    engine.mapKeys(60, 72, 0);
    EXPECT_EQ(engine.playAlone(64, 3000), ownSound);
    // Key 63 now plays the constant recording in slot 0, so its sound must differ from the
    // reversed noisy copy.
    EXPECT_NE(engine.playAlone(63, 3000), ownSound);

    // A second copy replaces the first, which comes back to the caller to free.
    auto screwed = std::make_unique<WaveSample>(
        treatedRecording(engine.bank.samples[1], PreparationMethod::kScrew, 3.0f));
    const std::unique_ptr<WaveSample> old = engine.synth.keys().setOwn(64, std::move(screwed));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->dataSize, reversed->dataSize);
    EXPECT_NE(engine.playAlone(64, 3000), ownSound);

    // Keys outside 0..127 take nothing.
    auto stray = std::make_unique<WaveSample>(*reversed);
    const WaveSample* strayAddress = stray.get();
    // A key out of range keeps nothing: the same pointer comes back, so the caller still owns the
    // copy.
    EXPECT_EQ(engine.synth.keys().setOwn(128, std::move(stray)).get(), strayAddress);
    EXPECT_EQ(engine.synth.keys().clearOwn(-1), nullptr);
}

TEST(TreatedRecordingTest, TreatsACopyAndLeavesTheRecordingAlone) {
    const WaveSample recording = makeRecording(noisy(5000, 9), 60);
    const WaveSample reversed = treatedRecording(recording, PreparationMethod::kReverse, 1.0f);
    ASSERT_EQ(reversed.frameCount(), recording.frameCount());
    for (std::uint32_t i = 0; i < recording.frameCount(); ++i) {
        // Frame i of the reversed copy must equal frame count − 1 − i of the source; with 5000
        // frames, frame 0 pairs with frame 4999.
        ASSERT_EQ(reversed.getSample(i, 0), recording.getSample(recording.frameCount() - 1 - i, 0));
    }
    const WaveSample unchanged = treatedRecording(recording, PreparationMethod::kNone, 2.0f);
    // kNone leaves the bytes as they were, compared over the source's dataSize.
    EXPECT_EQ(0, std::memcmp(unchanged.data.get(), recording.data.get(), recording.dataSize));
}

}  // namespace
}  // namespace enginetest
