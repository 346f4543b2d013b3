/*
 * Drives CVstHostMain through a ManualRig, whose device plays only when the test advances it, with
 * the fake instrument loaded into slots. Messages are stamped one latency ahead of the play
 * position, and each renderPass renders up to play position plus latency in blocks of at most 882
 * frames. The mixed 16-bit output collects in rig.played, where the timing of every note can be
 * read frame by frame. The tests also cover slot routing by the status byte's low bits, the event
 * store's capacity and overflow messages, loading and unloading, stop and failed start, and passes
 * that fall behind.
 */
#include "app/host/vst_host_main.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/host/host_messages.h"
#include "tests/host/fake_instrument.h"
#include "tests/host/host_test_support.h"

namespace {

constexpr int32_t kLatency = 4851;  // (100 + 10) ms at 44100 Hz

// Each test gets a fresh rig and engine, and a MessageRecorder that captures the user-facing
// texts.
class HostMainTest : public ::testing::Test {
  protected:
    // Returns null when the slot stayed empty; the EXPECT marks the test failed but lets it go on.
    FakeInstrumentState* load(int32_t slot, const char* name = "fake_instrument") {
        EXPECT_EQ(engine().loadPlugin(slot, fakePlugin(name)), 1);
        CVstPlugin* plugin = engine().plugin(slot);
        return plugin ? fakeState(plugin->effect()) : nullptr;
    }
    CVstHostMain& engine() { return *rig.engine; }

    // First frame from `from` on whose played value is not silence.
    int64_t firstSound(size_t from = 0) {
        for (size_t i = from; i < rig.played.size(); ++i) {
            if (rig.played[i] != 0) {
                return static_cast<int64_t>(i);
            }
        }
        return -1;
    }

    MessageRecorder messages;
    ManualRig rig;
};

TEST_F(HostMainTest, DerivesItsFramesFromTheMilliseconds) {
    EXPECT_EQ(engine().latencyFrames(), kLatency);
    // 882 frames is 20 ms at 44100 Hz, and 88200 bytes per second is 44100 mono 16-bit frames.
    EXPECT_EQ(engine().blockFrames(), 882);
    EXPECT_EQ(engine().format().avgBytesPerSec, 88200u);
}

// Traced: the first pass renders to 14700. A message sent at play position 10000 is due at 10000 +
// 4851 = 14851, which is 151 frames into the next pass, so its deltaFrames is 151. byteSize 32 is
// the size of a VstMidiEvent.
TEST_F(HostMainTest, StampsEachMessageOneLatencyAheadOfThePlayPosition) {
    FakeInstrumentState* s = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    rig.play(9849);
    engine().renderPass();  // renders up to 9849 + 4851 = 14700
    EXPECT_EQ(engine().renderedFrame(), 14700u);
    rig.play(151);  // the device has now played 10000 frames
    engine().sendMidiMessage(0x90, 60, 127);
    rig.play(10);
    engine().renderPass();
    ASSERT_EQ(s->receivedCount, 1);
    EXPECT_EQ(s->received[0].deltaFrames, 151);
    EXPECT_EQ(s->received[0].type, kVstMidiType);
    EXPECT_EQ(s->received[0].byteSize, 32);
    EXPECT_EQ(static_cast<unsigned char>(s->received[0].midiData[0]), 0x90);
    EXPECT_EQ(s->received[0].midiData[1], 60);
    EXPECT_EQ(s->received[0].midiData[2], 127);
    EXPECT_EQ(s->received[0].midiData[3], 0);
}

TEST_F(HostMainTest, NoteIsHeardAtThePlayPositionPlusTheLatency) {
    load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    rig.run(30000);
    const uint32_t sentAt = engine().device().position();
    engine().sendMidiMessage(0x90, 64, 127);
    rig.run(2 * kLatency);
    EXPECT_EQ(firstSound(), static_cast<int64_t>(sentAt) + kLatency);
    // Velocity 127 sets the fake's note level to 1.0 on both channels, which mixes to full scale.
    EXPECT_EQ(rig.played[static_cast<size_t>(sentAt) + kLatency], 32767);
}

struct MixCase {
    float left;
    float right;
    double gain;
    int16_t expected;
};

// The traced cases show the mix as (left + right) / 2 times gain times 32767, truncated toward
// zero and clamped to ±32767. For example 0.5 gives 16383.5, stored as 16383; -0.3 gives -9830;
// 0.25 times 32767 gives 8191; and -1.5 clamps to -32767, not -32768.
TEST_F(HostMainTest, MixAveragesTheChannelsAppliesTheGainAndClamps) {
    FakeInstrumentState* s = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    const MixCase cases[] = {
        {0.5f, 0.5f, 1.0, 16383},    {1.0f, 0.0f, 1.0, 16383},   {1.5f, 1.5f, 1.0, 32767},
        {-1.5f, -1.5f, 1.0, -32767}, {-0.3f, -0.3f, 1.0, -9830}, {0.5f, 0.5f, 0.5, 8191},
        {1.0f, 1.0f, 4.0, 32767},    {0.25f, -0.25f, 1.0, 0},
    };
    for (const auto& c : cases) {
        s->params[0] = c.left;
        s->params[1] = c.right;
        // The gain is a public field and takes effect on the next rendering.
        engine().outputGain = c.gain;
        // Cleared so that back() is the last frame of this run.
        rig.played.clear();
        rig.run(kLatency + 882);  // what is played now was rendered one latency ago
        ASSERT_FALSE(rig.played.empty());
        EXPECT_EQ(rig.played.back(), c.expected) << c.left << " / " << c.right << " x " << c.gain;
    }
}

// Each instrument with left 1.0 and right 0 mixes to 0.5, and the two sum to 1.0, full scale. Then
// b's -0.5 gives -0.25, the total is 0.25 and the sample is 8191. The third slot must not change
// either sum.
TEST_F(HostMainTest, PluginsAreSummedAndOneWithoutOutputsIsLeftOut) {
    FakeInstrumentState* a = load(0);
    FakeInstrumentState* b = load(1);
    load(2, "fake_no_outputs");
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    a->params[0] = 1.0f;  // full scale left, silent right: 0.5 each
    b->params[0] = 1.0f;
    rig.run(kLatency + 882);
    EXPECT_EQ(rig.played.back(), 32767);
    b->params[0] = -0.5f;  // 0.5 - 0.25
    rig.played.clear();
    rig.run(kLatency + 882);
    EXPECT_EQ(rig.played.back(), 8191);
}

// The status byte's low four bits pick the slot. A message to an empty slot still takes a store
// record, which the pass then discards.
TEST_F(HostMainTest, ChannelBitsChooseTheSlot) {
    FakeInstrumentState* zero = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    engine().sendMidiMessage(0x91, 60, 100);   // slot 1 is empty
    EXPECT_EQ(engine().eventCount(), 1);       // ... but the record is used
    engine().sendMidiMessage(0x190, 60, 100);  // only the low 8 bits count: channel 0
    rig.play(441);
    engine().renderPass();
    EXPECT_EQ(engine().eventCount(), 0);
    ASSERT_EQ(zero->receivedCount, 1);
    EXPECT_EQ(static_cast<unsigned char>(zero->received[0].midiData[0]), 0x90);

    FakeInstrumentState* one = load(1);
    engine().sendMidiMessage(0x91, 61, 100);
    rig.play(441);  // a pass with nothing to render flushes nothing
    engine().renderPass();
    ASSERT_EQ(one->receivedCount, 1);
    EXPECT_EQ(one->received[0].midiData[1], 61);
    EXPECT_EQ(zero->receivedCount, 1);
}

// One instrument gives a store of 1024 records. Each message beyond that reports
// kMsgEventStoreFull on its own, and the pass empties the store so the next message is taken
// again. The fake counts across passes, hence 1025.
TEST_F(HostMainTest, FullStoreReportsEachExtraMessageUntilThePass) {
    FakeInstrumentState* s = load(0);
    EXPECT_EQ(engine().eventCapacity(), 1024);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    for (int i = 0; i < 1024; ++i) {
        engine().sendMidiMessage(0xB0, 7, i & 0x7F);
    }
    EXPECT_TRUE(messages.texts().empty());
    engine().sendMidiMessage(0x90, 60, 100);
    engine().sendMidiMessage(0x90, 61, 100);
    EXPECT_EQ(messages.texts(), (std::vector<std::string>{kMsgEventStoreFull, kMsgEventStoreFull}));
    rig.play(441);
    engine().renderPass();
    EXPECT_EQ(s->receivedCount, 1024);
    messages.clear();
    engine().sendMidiMessage(0x90, 62, 100);
    EXPECT_TRUE(messages.texts().empty());
    rig.play(441);
    engine().renderPass();
    EXPECT_EQ(s->receivedCount, 1025);
    EXPECT_EQ(s->received[1024].midiData[1], 62);
}

// Slot calls on empty slots change nothing, and messages with no instrument to reach take no
// record and raise no message.
TEST_F(HostMainTest, WithoutPluginsItPlaysSilenceAndDropsMessagesQuietly) {
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    for (int i = 0; i < 2000; ++i) {
        engine().sendMidiMessage(0x90, 60, 100);
    }
    EXPECT_EQ(engine().eventCount(), 0);
    engine().setPluginParameter(0, 0, 1.0f);
    engine().setPluginProgram(0, 1);
    engine().resumePlugin(0);
    rig.run(10000);
    EXPECT_GE(rig.played.size(), 10000u);
    EXPECT_EQ(firstSound(), -1);
    EXPECT_TRUE(messages.texts().empty());
}

// Only the load reports; the other slot calls on refused numbers must simply do nothing.
TEST_F(HostMainTest, SlotNumbersOutsideZeroToFifteenAreRefused) {
    for (int32_t slot : {16, -1, 1000}) {
        messages.clear();
        EXPECT_EQ(engine().loadPlugin(slot, fakePlugin("fake_instrument")), 0);
        EXPECT_EQ(messages.texts(), std::vector<std::string>{kMsgBadChannel});
        engine().setPluginParameter(slot, 0, 1.0f);
        engine().setPluginProgram(slot, 1);
        engine().resumePlugin(slot);
        engine().suspendPlugin(slot);
        engine().unloadPlugin(slot);
    }
    EXPECT_EQ(engine().pluginCount(), 0);
}

TEST_F(HostMainTest, SlotCallsReachTheInstance) {
    FakeInstrumentState* s = load(3);
    engine().setPluginProgram(3, 2);
    engine().resumePlugin(3);
    engine().setPluginParameter(3, 1, 0.75f);
    engine().suspendPlugin(3);
    EXPECT_EQ(s->program, 2);
    EXPECT_EQ(s->params[1], 0.75f);
    // Suspend sends effMainsChanged, so it is the last opcode the fake recorded.
    EXPECT_EQ(s->opcodes[s->opcodeCount - 1], effMainsChanged);
    engine().unloadPlugin(3);
    EXPECT_EQ(engine().pluginCount(), 0);
    EXPECT_EQ(engine().plugin(3), nullptr);
}

// The failed load into slot 0 also takes out the instance that was there. The bad-magic fake
// aborts if it is ever called, so the host must reject it without calling it.
TEST_F(HostMainTest, FailedLoadLeavesTheSlotEmpty) {
    load(0);
    EXPECT_EQ(engine().loadPlugin(0, fakePlugin("fake_bad_magic")), 0);
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kMsgNotVstPlugin});
    EXPECT_EQ(engine().plugin(0), nullptr);
    EXPECT_EQ(engine().pluginCount(), 0);
}

// The capacity grows by 1024 per loaded instrument, from 1024 to 2048, and any waiting events are
// dropped because the store is rebuilt.
TEST_F(HostMainTest, LoadingDiscardsWaitingEventsAndGrowsTheStore) {
    FakeInstrumentState* zero = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    engine().sendMidiMessage(0x90, 60, 100);
    load(1);
    EXPECT_EQ(engine().eventCapacity(), 2048);
    EXPECT_EQ(engine().eventCount(), 0);
    engine().renderPass();
    EXPECT_EQ(zero->receivedCount, 0);  // the old record is gone, not read
    engine().unloadPlugin(1);
    EXPECT_EQ(engine().eventCapacity(), 2048);  // the store keeps its size
}

TEST_F(HostMainTest, FinishedBuffersAreIgnoredAfterStop) {
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    // One buffer's worth of frames finishes exactly one buffer.
    rig.backend->advance(16384);
    ASSERT_EQ(rig.owner.pending(), 1u);
    engine().stop();
    EXPECT_FALSE(engine().isRunning());
    EXPECT_FALSE(engine().device().isOpen());
    // The finished buffer and those the reset returned arrive now: ignored.
    std::vector<WaveHeader*> late;
    rig.owner.drain([&](WaveHeader* h) { late.push_back(h); });
    // The one finished buffer and the three that reset returned.
    EXPECT_EQ(late.size(), 4u);
    for (WaveHeader* h : late) {
        engine().onWaveBufferDone(h);
        // After stop, a returned header is not queued again.
        EXPECT_EQ(h->flags.load() & kWaveHeaderInQueue, 0u);
    }
    EXPECT_TRUE(messages.texts().empty());
}

// The injected write failure makes queueing fail during start. Start must close the device again,
// or the second start could not open it.
TEST_F(HostMainTest, FailedStartClosesTheDeviceSoALaterStartCanOpenIt) {
    ManualAudioBackend::Failures failures;
    failures.write = true;
    rig.backend->setFailures(failures);
    EXPECT_FALSE(engine().start(RenderDrive::caller));
    EXPECT_FALSE(engine().isRunning());
    EXPECT_EQ(messages.texts(), std::vector<std::string>{kMsgQueueFailed});
    rig.backend->setFailures({});
    messages.clear();
    EXPECT_TRUE(engine().start(RenderDrive::caller));
    EXPECT_TRUE(messages.texts().empty());
}

// The first pass renders exactly to sentAt + kLatency, so both messages fall just past its end and
// are carried to the next pass. The third, sent 100 frames later, lands 100 frames after them.
TEST_F(HostMainTest, MessagesDueAtTheEndOfAPassAllReachTheNext) {
    FakeInstrumentState* s = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    rig.run(10000);
    // Sent at the play position the next pass finds: due right after what it
    // renders. A later message then starts a new event list.
    const uint32_t sentAt = engine().device().position();
    engine().sendMidiMessage(0x90, 60, 100);
    engine().sendMidiMessage(0x90, 64, 100);
    engine().renderPass();
    rig.play(100);
    engine().sendMidiMessage(0x80, 60, 0);
    rig.play(341);
    engine().renderPass();
    ASSERT_EQ(s->receivedCount, 3);
    EXPECT_EQ(s->appliedAt[0], sentAt + kLatency);
    EXPECT_EQ(s->appliedAt[1], sentAt + kLatency);
    EXPECT_EQ(s->appliedAt[2], sentAt + 100 + kLatency);
}

TEST_F(HostMainTest, LatePassCatchesUpWithinTheLatency) {
    FakeInstrumentState* s = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    // Under a full-velocity note each channel is 1.5, which clamps to 32767, so note on and off
    // show as steps between 16383 and 32767.
    s->params[0] = s->params[1] = 0.5f;  // a steady 16383 under the notes
    engine().renderPass();
    // With the device at position 0, the first pass renders exactly one latency ahead.
    EXPECT_EQ(engine().renderedFrame(), static_cast<uint32_t>(kLatency));
    rig.run(10000);
    // The render thread stalls for 3000 frames while notes are sent; then one
    // pass renders everything up to the target, block by block.
    rig.play(1000);
    const uint32_t onAt = engine().device().position();
    engine().sendMidiMessage(0x90, 60, 127);
    rig.play(1500);
    const uint32_t offAt = engine().device().position();
    engine().sendMidiMessage(0x80, 60, 0);
    rig.play(500);
    engine().renderPass();
    // A 3000-frame stall is under the 4851-frame lead, so the pass catches up to position plus
    // latency without counting as late.
    EXPECT_EQ(engine().renderedFrame(), engine().device().position() + kLatency);
    EXPECT_EQ(engine().latePasses(), 0u);
    EXPECT_LE(s->lastFrames, 882);
    ASSERT_EQ(s->receivedCount, 2);
    for (int i = 0; i < 2; ++i) {
        // Each event goes with the block it falls in, at an offset inside it.
        EXPECT_GE(s->received[i].deltaFrames, 0);
        EXPECT_LT(s->received[i].deltaFrames, 882);
    }
    rig.run(2 * kLatency);

    // Nothing was skipped: the steady sound has no gap, and the notes sound one
    // latency after they were sent.
    const auto from = static_cast<size_t>(kLatency);
    ASSERT_GT(rig.played.size(), static_cast<size_t>(offAt) + kLatency + 10);
    EXPECT_EQ(std::count(rig.played.begin() + from, rig.played.end(), int16_t{0}), 0);
    EXPECT_EQ(rig.played[onAt + kLatency - 1], 16383);
    EXPECT_EQ(rig.played[onAt + kLatency], 32767);
    EXPECT_EQ(rig.played[offAt + kLatency - 1], 32767);
    EXPECT_EQ(rig.played[offAt + kLatency], 16383);
}

// After three full rings every buffer holds the 16383 sound. A stall of kLatency + 2000 frames
// lets play overtake what was rendered, so that pass counts as late and jumps its target to played
// + kLatency. The 0.25 level that follows gives 8191.
TEST_F(HostMainTest, StallBeyondTheLatencyLosesFramesToSilence) {
    FakeInstrumentState* s = load(0);
    ASSERT_TRUE(engine().start(RenderDrive::caller));
    s->params[0] = s->params[1] = 0.5f;
    rig.run(3 * 4 * 16384);  // every frame of the ring has held the sound
    s->params[0] = s->params[1] = 0.25f;
    const uint32_t rendered = engine().renderedFrame();
    // Play passes the last rendered frame by 2000 frames, and those frames are never rendered.
    rig.play(kLatency + 2000);  // the render thread stalls for longer than the latency
    const uint32_t played = engine().device().position();
    engine().renderPass();
    EXPECT_EQ(engine().latePasses(), 1u);
    EXPECT_EQ(engine().renderedFrame(), played + kLatency);
    rig.run(kLatency + 882);

    // The frames never rendered play silence, not the sound the ring held a
    // ring earlier; after them the new sound follows at once.
    EXPECT_EQ(rig.played[rendered - 1], 16383);
    EXPECT_EQ(std::count(rig.played.begin() + rendered, rig.played.begin() + played, int16_t{0}),
              static_cast<std::ptrdiff_t>(played - rendered));
    EXPECT_EQ(rig.played[played], 8191);
    EXPECT_EQ(rig.played.back(), 8191);

    // A whole ring behind: around the ring the target is where the rendering
    // stands, yet the pass is late.
    rig.play(4 * 16384);
    engine().renderPass();
    // Counted as late even though, taken modulo the ring, the target matches where rendering
    // stands.
    EXPECT_EQ(engine().latePasses(), 2u);
}

}  // namespace
