/*
 * Checks LiveInput and LiveMidiInput end to end against a recording instrument. Raw MIDI bytes go
 * through the parser, the ChannelSwitches filter and a sink into the engine, and each check reads
 * back what the instrument received after one render pass. LiveRig wires that chain, while
 * CountingSink and the ManualMidiInputSystem cases cover flow control, closing the port and
 * reports written to a diagnostics file. The tests cover parsing across call boundaries, note
 * bookkeeping when a channel is switched off or everything is released, timing in the
 * device-driven mode, and what is dropped when the engine cannot take more.
 */
#include "app/session/live_input.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "app/session/channel_filter.h"
#include "tests/session/session_test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Messages = std::vector<std::vector<int>>;

// The members are built in declaration order, so the sink wraps the rig's engine and the input
// then uses both the sink and the switches.
struct LiveRig : SessionRig {
    explicit LiveRig(RenderDrive drive = RenderDrive::caller) : SessionRig(drive) {}

    ChannelSwitches channels;
    EngineMidiSink sink{*engine};
    LiveInput input{sink, channels};

    void feed(const Bytes& bytes) { input.feed(bytes.data(), bytes.size()); }
};

struct KindCase {
    const char* name;
    Bytes bytes;
    Messages whenOn;  // what the instrument receives with the channel switched on
};

TEST(LiveInput, ForwardsTheFourKindsWithChannelBitsZeroOnlyWhileTheChannelIsOn) {
    // Every case is on channel 3, and the forwarded status has its low four bits cleared, so 0x93
    // arrives as 0x90. A velocity-0 note on stays a note on. Program change, pressure and system
    // messages are never forwarded, even with the channel on.
    const KindCase cases[] = {
        {"note on", {0x93, 60, 100}, {{0x90, 60, 100}}},
        {"note on velocity 0", {0x93, 60, 0}, {{0x90, 60, 0}}},
        {"note off", {0x83, 60, 64}, {{0x80, 60, 64}}},
        {"control change", {0xB3, 7, 90}, {{0xB0, 7, 90}}},
        {"pitch bend", {0xE3, 0x00, 0x60}, {{0xE0, 0x00, 0x60}}},
        {"program change", {0xC3, 5}, {}},
        {"channel pressure", {0xD3, 30}, {}},
        {"key pressure", {0xA3, 60, 50}, {}},
        {"exclusive", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, {}},
        {"song position", {0xF2, 0x00, 0x10}, {}},
        {"tune request", {0xF6}, {}},
    };
    for (const auto& c : cases) {
        for (bool on : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (on ? ", channel on" : ", channel off"));
            // A fresh rig for each case and switch setting, so no parser state or sounding note
            // carries over between runs.
            LiveRig rig;
            rig.channels.set(3, on);
            rig.feed(c.bytes);
            EXPECT_EQ(rig.receivedAfterPass(), on ? c.whenOn : Messages{});
            EXPECT_TRUE(rig.messages.texts().empty());
        }
    }
}

// In device mode each callback renders one block. A note fed between two callbacks must fill the
// whole next block from its first frame, for every block size tried.
TEST(LiveInput, AMessageBetweenCallbacksSoundsFromTheNextBlocksFirstFrame) {
    for (uint32_t frames : {64U, 128U, 256U}) {
        SCOPED_TRACE(frames);
        LiveRig rig(RenderDrive::device);
        const auto silent = [](int16_t v) { return v == 0; };
        const std::vector<int16_t> before = rig.callback(frames);
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), silent));
        // Channel 3 note 60 at velocity 127.
        rig.feed({0x93, 60, 127});
        // Full velocity: the recording instrument plays full scale at once.
        const std::vector<int16_t> on = rig.callback(frames);
        EXPECT_TRUE(std::all_of(on.begin(), on.end(), [](int16_t v) { return v == 32767; }))
            << "first frame " << on.front();
        rig.feed({0x83, 60, 0});
        const std::vector<int16_t> off = rig.callback(frames);
        EXPECT_TRUE(std::all_of(off.begin(), off.end(), silent));
        EXPECT_TRUE(rig.messages.texts().empty());
    }
}

// A worked trace of the stream. The 0x45 after the clock has no status and is dropped. 3E 64
// reuses 0x91. The clock inside B2 07 F8 50 does not split it. 90 40 is cut short by B0 and
// discarded. Exclusive is skipped, and 30 40 after it has no running status. F1 takes one data
// byte, and 50 60 then have no status. The run that feeds one byte per call shows the parser keeps
// its partial state between feed calls.
TEST(LiveInput, ParsesAStreamWithRunningStatusAndRealTimeBytesCutAnywhere) {
    const Bytes stream = {
        0xF8, 0x45,                    // clock, then a data byte without a status
        0x91, 0x3C, 0x64, 0x3E, 0x64,  // note on, and one more by running status
        0x3C, 0x00,                    // running status, velocity 0: note off
        0xB2, 0x07, 0xF8, 0x50,        // a clock inside a control change
        0xFE,                          // active sensing
        0x90, 0x40,                    // broken off by the next status: discarded
        0xB0, 0x0A, 0x20,              //
        0xF0, 0x43, 0x10, 0x4C, 0xF7,  // exclusive, skipped whole
        0x30, 0x40,                    // exclusive leaves no running status
        0xE0, 0x00, 0x40, 0x7F, 0x7F,  // pitch bend, twice
        0xF1, 0x20, 0x50, 0x60,        // time code ends the running status
    };
    const Messages expected = {{0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}, {0x90, 0x3C, 0x00},
                               {0xB0, 0x07, 0x50}, {0xB0, 0x0A, 0x20}, {0xE0, 0x00, 0x40},
                               {0xE0, 0x7F, 0x7F}};
    for (bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "one byte per call" : "one call");
        LiveRig rig;
        if (byteByByte) {
            for (std::uint8_t b : stream) {
                rig.input.feed(&b, 1);
            }
        } else {
            rig.feed(stream);
        }
        EXPECT_EQ(rig.receivedAfterPass(), expected);
    }
}

// Note 60 was heard before the switch, so its velocity-0 end still passes. Note 62 and the control
// change are filtered. The later 0x82 60 finds nothing sounding and is not forwarded again.
TEST(LiveInput, ANoteStartedBeforeItsChannelWasSwitchedOffStillEnds) {
    LiveRig rig;
    rig.feed({0x92, 60, 100});
    rig.channels.set(2, false);
    rig.feed({0x92, 62, 100, 0xB2, 7, 10, 0x82, 62, 0});  // not heard, so no end either
    rig.feed({0x92, 60, 0});
    rig.feed({0x82, 60, 0});  // already ended
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 60, 100}, {0x90, 60, 0}}));
    EXPECT_FALSE(rig.input.isSounding(2, 60));
}

// Channel 5's note 64 already ended through the input, so releaseAll sends offs only for 60 and
// 38, which arrive as 0x80 with channel bits zero. The second call finds nothing sounding and adds
// nothing.
TEST(LiveInput, ReleaseAllEndsEveryNoteItStartedOnce) {
    LiveRig rig;
    rig.feed({0x90, 60, 100, 0x99, 38, 90, 0x95, 64, 80, 0x85, 64, 0});
    rig.input.releaseAll();
    rig.input.releaseAll();
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 60, 100},
                                                 {0x90, 38, 90},
                                                 {0x90, 64, 80},
                                                 {0x80, 64, 0},
                                                 {0x80, 60, 0},
                                                 {0x80, 38, 0}}));
}

// Counts what the engine accepted, so a flood larger than the instrument's
// record can be checked whole.
struct CountingSink final : LiveMidiSink {
    // Counts only the sends the inner sink accepted, so a refused send that is tried again is
    // counted once.
    explicit CountingSink(CVstHostMain& host) : inner(host) {}
    bool trySend(int status, int data1, int data2) override {
        if (!inner.trySend(status, data1, data2)) {
            return false;
        }
        ++accepted;
        lastStatus = status;
        return true;
    }
    EngineMidiSink inner;
    // Atomic because the counters are read after the render thread has run alongside the feeding.
    std::atomic<int> accepted{0};
    std::atomic<int> lastStatus{0};
};

TEST(LiveInput, AFloodLargerThanTheEventStoreLosesNothing) {
    // 10,000 messages arrive at once; the engine takes 1024 per pass, so most
    // must wait for the passes a render thread runs meanwhile.
    SessionRig rig;
    ChannelSwitches channels;
    CountingSink sink(*rig.engine);
    LiveInput input(sink, channels);
    Bytes flood;
    // Each iteration yields two messages, giving 10000 in all. Notes cycle through 21..108, and
    // the running-status velocity-0 message is the note off.
    for (int i = 0; i < 5000; ++i) {
        const auto note = static_cast<std::uint8_t>(21 + i % 88);
        flood.insert(flood.end(), {0x90, note, 100});
        flood.insert(flood.end(), {note, 0});  // the note off by running status
    }

    std::atomic<bool> fed{false};
    // Renders passes until feeding ends, then runs one more pass so the messages sent last are
    // taken too.
    std::thread render([&] {
        while (!fed.load()) {
            rig.engine->renderPass();
            rig.play(441);
        }
        rig.engine->renderPass();
        rig.play(441);
    });
    // Blocks until every message is accepted, relying on the render thread's passes to make room.
    input.feed(flood.data(), flood.size());
    fed.store(true);
    render.join();

    EXPECT_EQ(sink.accepted.load(), 10000);
    // The last message is a running-status note off, so its status is 0x90, not 0x80.
    EXPECT_EQ(sink.lastStatus.load(), 0x90);
    EXPECT_EQ(input.droppedMessages(), 0u);
    EXPECT_TRUE(rig.messages.texts().empty()) << rig.messages.texts().front();
    for (int note = 0; note < 128; ++note) {
        EXPECT_FALSE(input.isSounding(0, note)) << note;
    }
    // The instrument keeps the first 4096; they came in order, and the last
    // message it applied was a note off.
    const Messages received = rig.receivedAfterPass();
    ASSERT_EQ(received.size(), static_cast<size_t>(FakeInstrumentState::kMaxEvents));
    for (size_t i = 0; i < received.size(); ++i) {
        // Worked example: for i = 5, the note is 21 + 2 = 23 and i is odd, so the velocity is 0.
        const int note = 21 + static_cast<int>(i / 2) % 88;
        ASSERT_EQ(received[i], (std::vector<int>{0x90, note, i % 2 == 0 ? 100 : 0})) << i;
    }
    EXPECT_EQ(rig.fake().noteLevel, 0.0f);
}

// With the engine stopped, feeding must neither block nor report anything; all 2000 messages
// simply vanish.
TEST(LiveInput, StoppedEngineDropsSilently) {
    LiveRig rig;
    rig.engine->stop();
    for (int i = 0; i < 2000; ++i) {
        rig.feed({0x90, 60, 100});
    }
    EXPECT_EQ(rig.engine->eventCount(), 0);
    EXPECT_TRUE(rig.messages.texts().empty());
}

// Rewinds first because the file was written through the same handle. fgets keeps newlines, so
// joining the pieces reproduces the text exactly.
std::string readAll(std::FILE* file) {
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, file) != nullptr) {
        text += buffer;
    }
    return text;
}

TEST(LiveMidiInput, OpensPortKorvaneAppAndFeedsTheEngine) {
    SessionRig rig;
    ChannelSwitches channels;
    ManualMidiInputSystem system;
    std::FILE* diagnostics = std::tmpfile();
    ASSERT_NE(diagnostics, nullptr);
    {
        // Scoped so that destroying LiveMidiInput runs before the received messages and
        // diagnostics are checked.
        LiveMidiInput live(*rig.engine, channels, system, diagnostics);
        ASSERT_TRUE(live.open());
        EXPECT_EQ(system.portName(), "KorvaneApp");
        const Bytes held = {0x94, 64, 70};
        const Bytes played = {0x90, 60, 100, 0x80, 60, 0};
        EXPECT_TRUE(system.deliver(held.data(), held.size()));
        EXPECT_TRUE(system.deliver(played.data(), played.size()));
        // Closing ends the held channel 4 note 64, which shows up last as 0x80 64 0. After that,
        // the system refuses deliveries.
        live.close();
        // Closed: nothing arrives any more, and the held note was ended.
        EXPECT_FALSE(system.isOpen());
        EXPECT_FALSE(system.deliver(played.data(), played.size()));
    }
    EXPECT_EQ(rig.receivedAfterPass(),
              (Messages{{0x90, 64, 70}, {0x90, 60, 100}, {0x80, 60, 0}, {0x80, 64, 0}}));
    EXPECT_EQ(readAll(diagnostics), "");
    std::fclose(diagnostics);
}

TEST(LiveMidiInput, WithoutAPortWritesOneLineAndNothingElse) {
    const std::pair<MidiInputOpenResult, const char*> cases[] = {
        {MidiInputOpenResult::noSequencer,
         "KorvaneApp: no ALSA sequencer (/dev/snd/seq), so no MIDI input port\n"},
        {MidiInputOpenResult::failed,
         "KorvaneApp: the MIDI input port \"KorvaneApp\" did not open\n"},
    };
    // Each failed open writes exactly its one line to the diagnostics file and posts nothing to
    // the message recorder.
    for (const auto& [result, line] : cases) {
        SessionRig rig;
        ChannelSwitches channels;
        ManualMidiInputSystem system;
        system.setOpenResult(result);
        std::FILE* diagnostics = std::tmpfile();
        ASSERT_NE(diagnostics, nullptr);
        {
            LiveMidiInput live(*rig.engine, channels, system, diagnostics);
            EXPECT_FALSE(live.open());
            EXPECT_FALSE(live.isOpen());
        }
        EXPECT_EQ(readAll(diagnostics), line);
        EXPECT_TRUE(rig.messages.texts().empty());
        std::fclose(diagnostics);
    }
}

TEST(LiveMidiInput, CloseReturnsWhileADeliveryWaitsForRoom) {
    // No pass runs, so once the store is full the port's thread waits; closing
    // must end that wait instead of joining a thread that never finishes.
    SessionRig rig;
    ChannelSwitches channels;
    ManualMidiInputSystem system;
    LiveMidiInput live(*rig.engine, channels, system, nullptr);
    ASSERT_TRUE(live.open());
    Bytes burst;
    // A burst as large as the engine's whole per-plugin event store, with no pass to drain it.
    for (int i = 0; i < CVstHostMain::kEventsPerPlugin; ++i) {
        burst.insert(burst.end(), {0xB0, 7, 100});
    }
    std::thread port([&] { system.deliver(burst.data(), burst.size()); });
    // The engine stops accepting kHeadroom events short of full. Once that count is reached, the
    // port thread is waiting for room.
    while (rig.engine->eventCount() < CVstHostMain::kEventsPerPlugin - EngineMidiSink::kHeadroom) {
        std::this_thread::yield();
    }
    live.close();
    port.join();
    // The message that waited and the rest of the burst are dropped.
    EXPECT_EQ(live.droppedMessages(), static_cast<std::uint64_t>(EngineMidiSink::kHeadroom));
    EXPECT_TRUE(rig.messages.texts().empty());
}

}  // namespace
