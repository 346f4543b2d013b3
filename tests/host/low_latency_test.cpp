// The low-latency mode: the device's callback renders exactly the frames it
// asks for, and a message sent between two callbacks sounds from the first
// frame of the next one.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "app/host/vst_host_main.h"
#include "tests/host/fake_instrument.h"
#include "tests/host/host_test_support.h"

namespace {

class LowLatencyTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    LowLatencyTest() { rig.backend->setCallbackMode(true); }

    FakeInstrumentState* load() {
        EXPECT_EQ(engine().loadPlugin(0, fakePlugin("fake_instrument")), 1);
        engine().resumePlugin(0);
        return fakeState(engine().plugin(0)->effect());
    }
    CVstHostMain& engine() { return *rig.engine; }

    // One callback of `frames` frames.
    std::vector<int16_t> block(uint32_t frames, bool late = false) {
        std::vector<int16_t> out(frames, -1);
        EXPECT_TRUE(rig.backend->callback(frames, out.data(), late));
        return out;
    }

    MessageRecorder messages;
    ManualRig rig;
};

// A note at full velocity: left and right at 1.0, the mix at full scale.
constexpr int16_t kFull = 32767;

TEST_P(LowLatencyTest, AMessageBetweenCallbacksSoundsFromTheNextBlocksFirstFrame) {
    const uint32_t frames = GetParam();
    FakeInstrumentState* s = load();
    ASSERT_TRUE(engine().start(RenderDrive::device));
    ASSERT_TRUE(engine().isCallbackDriven());
    for (int i = 0; i < 3; ++i) {
        const std::vector<int16_t> quiet = block(frames);
        EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), [](int16_t v) { return v == 0; }));
    }

    engine().sendMidiMessage(0x90, 60, 127);
    const std::vector<int16_t> on = block(frames);
    EXPECT_TRUE(std::all_of(on.begin(), on.end(), [](int16_t v) { return v == kFull; }))
        << "first frame " << on.front() << ", last " << on.back();
    EXPECT_EQ(s->framesRendered, static_cast<int64_t>(frames) * 4);

    engine().sendMidiMessage(0x80, 60, 0);
    const std::vector<int16_t> off = block(frames);
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](int16_t v) { return v == 0; }));
    // Each message was handed over exactly once.
    EXPECT_EQ(s->receivedCount, 2);
    EXPECT_EQ(engine().eventCount(), 0);
    EXPECT_EQ(engine().latePasses(), 0u);
    engine().stop();
    EXPECT_FALSE(engine().isCallbackDriven());
    EXPECT_TRUE(messages.texts().empty());
}

// Device buffers of the usual sizes, and one longer than the engine's block,
// which the engine renders in pieces.
INSTANTIATE_TEST_SUITE_P(DeviceBuffers, LowLatencyTest, ::testing::Values(64u, 128u, 256u, 1024u));

TEST_F(LowLatencyTest, MessagesSentBeforeStartSoundWithTheFirstBlock) {
    load();
    engine().sendMidiMessage(0x90, 60, 127);
    ASSERT_TRUE(engine().start(RenderDrive::device));
    EXPECT_EQ(block(128).front(), kFull);
    engine().stop();
}

TEST_F(LowLatencyTest, TheInstrumentRendersAtTheDevicesRateAndBackAtTheRingsRate) {
    FakeInstrumentState* s = load();
    rig.backend->setDeviceRate(48000);
    ASSERT_TRUE(engine().start(RenderDrive::device));
    EXPECT_EQ(s->sampleRate, 48000.0f);
    EXPECT_EQ(engine().sampleRate(), 48000.0f);
    engine().stop();

    // A plug-in loaded meanwhile starts at the device's rate too.
    ASSERT_TRUE(engine().start(RenderDrive::device));
    ASSERT_EQ(engine().loadPlugin(1, fakePlugin("fake_instrument")), 1);
    EXPECT_EQ(fakeState(engine().plugin(1)->effect())->sampleRate, 48000.0f);
    engine().stop();

    // The ring plays the wave format's 44100 Hz.
    rig.backend->setCallbackMode(false);
    ASSERT_TRUE(engine().start(RenderDrive::device));
    EXPECT_FALSE(engine().isCallbackDriven());
    EXPECT_EQ(s->sampleRate, 44100.0f);
    engine().stop();
}

TEST_F(LowLatencyTest, ADeviceWithoutACallbackFallsBackToTheRenderThread) {
    FakeInstrumentState* s = load();
    rig.backend->setCallbackMode(false);
    ASSERT_TRUE(engine().start(RenderDrive::device));
    EXPECT_FALSE(engine().isCallbackDriven());
    engine().sendMidiMessage(0x90, 60, 127);
    // The render thread fills the ring one latency ahead; the device plays it.
    for (int i = 0; i < 200 && rig.played.size() < 8000; ++i) {
        rig.play(441);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    engine().stop();
    EXPECT_GT(s->framesRendered, 0);
    EXPECT_EQ(s->receivedCount, 1);
}

TEST_F(LowLatencyTest, UnderrunsAfterTheFirstBlockCountAsLatePasses) {
    load();
    ASSERT_TRUE(engine().start(RenderDrive::device));
    block(128, true);  // the device settling at start
    EXPECT_EQ(engine().latePasses(), 0u);
    block(128, true);
    block(128);
    EXPECT_EQ(engine().latePasses(), 1u);
    engine().stop();
}

TEST_F(LowLatencyTest, ASlowCallbackAfterAnUnderrunIsOneLateCallback) {
    // At this rate a block of one frame lasts a fraction of a nanosecond, so
    // every callback takes longer than the block it renders.
    rig.backend->setDeviceRate(4'000'000'000u);
    load();
    ASSERT_TRUE(engine().start(RenderDrive::device));
    block(1);
    block(1, true);
    EXPECT_EQ(engine().slowCallbacks(), 2u);
    EXPECT_EQ(engine().latePasses(), 2u);
    engine().stop();
}

TEST_F(LowLatencyTest, ACallbackBeforeStartOrAfterStopPlaysSilence) {
    load();
    engine().sendMidiMessage(0x90, 60, 127);
    std::vector<int16_t> out(64, -1);
    engine().renderBlock(out.data(), 64, false);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
    ASSERT_TRUE(engine().start(RenderDrive::device));
    engine().stop();
    EXPECT_FALSE(rig.backend->callback(64, out.data()));
    std::fill(out.begin(), out.end(), -1);
    engine().renderBlock(out.data(), 64, false);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v == 0; }));
}

}  // namespace
