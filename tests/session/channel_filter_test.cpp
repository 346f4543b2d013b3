/*
 * Tests ChannelSwitches, ForwardPlayerEvent and LoadInstrument against the session test rigs. Each
 * ForwardPlayerEvent case fills a CMusicEvent and passes it with a fresh ChannelSwitches and
 * SessionRig. It then checks what the instrument received and the status and value the event is
 * left with. Handled events end with status 0. Pressure, meta and exclusive events, out-of-range
 * channels and switched-off channels keep their status. The note and velocity on the event itself
 * must never change.
 */
#include "app/session/channel_filter.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/midi/music_event.h"
#include "tests/session/session_test_support.h"

namespace {

using Messages = std::vector<std::vector<int>>;

TEST(ChannelSwitches, StartEnabledAndToggle) {
    ChannelSwitches channels;
    // All 16 channels start enabled.
    for (int c = 0; c < 16; ++c) {
        EXPECT_TRUE(channels.enabled(c)) << c;
    }
    // Out-of-range channels read as disabled, toggle answers 0 for them and set ignores them.
    for (int c : {-1, 16, 255}) {
        EXPECT_FALSE(channels.enabled(c)) << c;
        EXPECT_EQ(channels.toggle(c), 0);
        channels.set(c, true);
        EXPECT_FALSE(channels.enabled(c));
    }
    // toggle returns the new state: 0 after switching channel 9 off and 1 after switching it back
    // on, without touching channel 8.
    EXPECT_EQ(channels.toggle(9), 0);
    EXPECT_FALSE(channels.enabled(9));
    EXPECT_TRUE(channels.enabled(8));
    EXPECT_EQ(channels.toggle(9), 1);
    EXPECT_TRUE(channels.enabled(9));
    channels.set(15, false);
    EXPECT_FALSE(channels.enabled(15));
}

struct EventCase {
    const char* name;
    // For 0xB0, subtype and value carry the controller number and value; for 0xE0, note and value
    // carry the first and second data bytes.
    int32_t status, channel, note, velocity, subtype, value;
    bool channelOn;
    Messages sent;        // what reaches the instrument
    int32_t statusAfter;  // the event's status after the callback
    int32_t valueAfter;
};

TEST(ForwardPlayerEvent, FiltersAndConsumesByStatusAndChannel) {
    // Sent messages use the status without channel bits. A note off always sends velocity 0. A
    // control value above 127 is sent as 0, and the event's value is zeroed too.
    const EventCase cases[] = {
        {"note on", 0x90, 0, 60, 100, 0, 0, true, {{0x90, 60, 100}}, 0, 0},
        {"note on, channel bits dropped", 0x90, 9, 38, 1, 0, 0, true, {{0x90, 38, 1}}, 0, 0},
        {"note on velocity 0", 0x90, 2, 61, 0, 0, 0, true, {{0x90, 61, 0}}, 0, 0},
        {"note off velocity 90 arrives as 0", 0x80, 3, 60, 90, 0, 0, true, {{0x80, 60, 0}}, 0, 0},
        {"control change", 0xB0, 5, 0, 0, 7, 127, true, {{0xB0, 7, 127}}, 0, 127},
        {"control value 200 becomes 0", 0xB0, 5, 0, 0, 11, 200, true, {{0xB0, 11, 0}}, 0, 0},
        {"program change reaches neither side", 0xC0, 1, 0, 0, 0, 5, true, {}, 0, 5},
        {"pitch bend, low byte first",
         0xE0,
         1,
         0x7F,
         0,
         0,
         0x40,
         true,
         {{0xE0, 0x7F, 0x40}},
         0,
         0x40},
        {"pressure goes to the output", 0xD0, 1, 0, 0, 0, 30, true, {}, 0xD0, 30},
        {"meta on channel 255", 0xFF, 255, 0, 0, 0x51, 500000, true, {}, 0xFF, 500000},
        {"exclusive on channel 255", 0xF0, 255, 0, 0, 0, 0, true, {}, 0xF0, 0},
        {"note on of channel 255", 0x90, 255, 60, 100, 0, 0, true, {}, 0x90, 0},
        {"note on of channel 16", 0x90, 16, 60, 100, 0, 0, true, {}, 0x90, 0},
        {"note on of channel -1", 0x90, -1, 60, 100, 0, 0, true, {}, 0x90, 0},
        {"disabled note on", 0x90, 4, 60, 100, 0, 0, false, {}, 0x90, 0},
        {"disabled note off", 0x80, 4, 60, 90, 0, 0, false, {}, 0x80, 0},
        {"disabled control keeps 200", 0xB0, 4, 0, 0, 7, 200, false, {}, 0xB0, 200},
        {"disabled program change", 0xC0, 4, 0, 0, 0, 5, false, {}, 0xC0, 5},
        {"disabled pitch bend", 0xE0, 4, 0, 0, 0, 0x40, false, {}, 0xE0, 0x40},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(c.name);
        SessionRig rig;
        ChannelSwitches channels;
        // Only the disabled cases switch their channel off.
        if (!c.channelOn) {
            channels.set(c.channel, false);
        }
        CMusicEvent event;
        event.status = c.status;
        event.channel = c.channel;
        event.note = c.note;
        event.velocity = c.velocity;
        event.subtype = c.subtype;
        event.value = c.value;

        ForwardPlayerEvent(&event, channels, *rig.engine);

        EXPECT_EQ(rig.receivedAfterPass(), c.sent);
        EXPECT_EQ(event.status, c.statusAfter);
        EXPECT_EQ(event.value, c.valueAfter);
        // Unchanged even when the sent copy differs, as velocity does for a note off.
        EXPECT_EQ(event.note, c.note);
        EXPECT_EQ(event.velocity, c.velocity);
    }
}

TEST(ForwardPlayerEvent, NullEventAndChannelSwitchedOffMidway) {
    SessionRig rig;
    ChannelSwitches channels;
    // A null event is ignored and sends nothing.
    ForwardPlayerEvent(nullptr, channels, *rig.engine);
    EXPECT_EQ(rig.receivedAfterPass(), Messages{});

    CMusicEvent on;
    on.status = 0x90;
    on.channel = 6;
    on.note = 64;
    on.velocity = 80;
    ForwardPlayerEvent(&on, channels, *rig.engine);
    // Channel 6 is switched off after its note on has gone through.
    EXPECT_EQ(channels.toggle(6), 0);
    // The note already sounding on the channel gets no note off.
    CMusicEvent off;
    off.status = 0x80;
    off.channel = 6;
    off.note = 64;
    ForwardPlayerEvent(&off, channels, *rig.engine);
    // Only the note on arrived; the note off was held back and keeps its status.
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 64, 80}}));
    EXPECT_EQ(off.status, 0x80);
}

TEST(LoadInstrument, SelectsProgramResumesAndSetsGain) {
    ManualRig rig;
    MessageRecorder messages;
    rig.engine->outputGain.store(0.25);
    // Answers 1 for a loaded plug-in, which sits in slot 0 with the requested program 2.
    EXPECT_EQ(LoadInstrument(*rig.engine, fakePlugin("fake_instrument"), 2), 1);
    const FakeInstrumentState& fake = *fakeState(rig.engine->plugin(0)->effect());
    EXPECT_EQ(fake.program, 2);
    EXPECT_NE(fake.wantMidiAnswer, -1);  // asked only when switched on
    // The gain is reset to 1.0 from the 0.25 stored above.
    EXPECT_EQ(rig.engine->outputGain.load(), 1.0);
    EXPECT_TRUE(messages.texts().empty());
}

TEST(LoadInstrument, MissingPluginIsReportedAndLeavesTheSlotEmpty) {
    ManualRig rig;
    MessageRecorder messages;
    rig.engine->outputGain.store(0.25);
    // A failed load answers 0 and still resets the gain to 1.0.
    EXPECT_EQ(LoadInstrument(*rig.engine, fakePlugin("no_such_plugin"), 0), 0);
    EXPECT_EQ(rig.engine->plugin(0), nullptr);
    EXPECT_FALSE(messages.texts().empty());
    EXPECT_EQ(rig.engine->outputGain.load(), 1.0);
}

}  // namespace
