// Timing of a playback on the virtual timer: when each event reaches the
// event callback, what reaches the output device and when.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

#include "app/midi/midi_player_core.h"
#include "app/platform/timer_service.h"
#include "player_fixture.h"

namespace {

using Times = std::vector<std::pair<std::uint64_t, int>>;  // (ms since Play, note)

// (time, note) of the note-on callbacks.
Times noteOnTimes(const std::vector<CallbackCall>& calls) {
    Times times;
    for (const CallbackCall& call : calls) {
        if (call.status == kStatusNoteOn) {
            times.emplace_back(call.timeMs, call.note);
        }
    }
    return times;
}

// The virtual clock with a timer thread that runs ticks late: every tick by
// `everyTickMs`, and tick number `stalledTick` (counted from 1) by `stallMs`
// more, as a busy machine does.
class LateTimers final : public TimerService {
  public:
    LateTimers(TimerService& clock, std::uint32_t everyTickMs, int stalledTick,
               std::uint32_t stallMs)
        : clock_(clock), everyTickMs_(everyTickMs), stalledTick_(stalledTick), stallMs_(stallMs) {}

    std::uint32_t setEvent(std::uint32_t delayMs, std::uint32_t resolutionMs, Callback callback,
                           void* user) override {
        const std::uint32_t late = everyTickMs_ + (++armed_ == stalledTick_ ? stallMs_ : 0);
        return clock_.setEvent(delayMs + late, resolutionMs, callback, user);
    }
    bool killEvent(std::uint32_t timerId) override { return clock_.killEvent(timerId); }
    void sleep(std::uint32_t ms) override { clock_.sleep(ms); }
    std::uint64_t now() const override { return clock_.now(); }
    std::thread startThread(std::function<void()> body) override {
        return clock_.startThread(std::move(body));
    }

  private:
    TimerService& clock_;
    const std::uint32_t everyTickMs_;
    const int stalledTick_;
    const std::uint32_t stallMs_;
    int armed_ = 0;
};

}  // namespace

TEST_F(PlayerTest, QuarterNoteLasts250MsWithoutTempoAndSongStaysUnchanged) {
    // 480 ticks per quarter in the file; the play copy has 96.
    TrackBytes track;
    track.event(0, {0x90, 60, 100})
        .event(480, {0x80, 60, 0})
        .event(0, {0x90, 62, 100})
        .event(480, {0x80, 62, 0})
        .endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(480, track)).c_str(), kSongCapacity);
    ASSERT_EQ(song.division, 480);

    play(song);
    runToEnd();

    std::vector<CallbackCall> calls = eventCalls();
    ASSERT_EQ(calls.size(), 5u);
    // The first event at the first tick (timerPeriod = 60000 / (96 * 240) = 2).
    EXPECT_EQ(calls[0].timeMs, 2u);
    EXPECT_EQ(calls[1].timeMs, 252u);  // note off 60
    EXPECT_EQ(calls[1].status, kStatusNoteOff);
    EXPECT_EQ(calls[1].tick, 96);
    EXPECT_EQ(calls[2].timeMs, 252u);  // note on 62, same tick
    EXPECT_EQ(calls[3].timeMs, 502u);  // note off 62
    EXPECT_EQ(calls[3].tick, 192);
    ASSERT_EQ(recordedEnds().size(), 1u);

    // The song is untouched and plays the same way again.
    EXPECT_EQ(song.division, 480);
    EXPECT_EQ(song.state, CMidiFormat0Data::kStateNoteForm);
    std::vector<CallbackCall> first = calls;
    play(song);
    runToEnd();
    std::vector<CallbackCall> second = eventCalls();
    ASSERT_EQ(second.size(), 10u);
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(second[5 + i].timeMs, first[i].timeMs) << i;
        EXPECT_EQ(second[5 + i].index, first[i].index) << i;
    }
}

TEST_F(PlayerTest, TempoEventSetsTheGapsThatFollowIt) {
    // A tempo of 500000 (120 beats per minute) in front of the first note: the
    // pre-roll sends it, so timerPeriod is 60000 / 11520 = 5 and gaps of 96, 48
    // and 1 tick last 500, 250 and 5 ms.
    TrackBytes track;
    track.tempo(0, 500000)
        .event(0, {0x90, 60, 100})
        .event(480, {0x80, 60, 0})
        .event(0, {0x90, 62, 100})
        .event(240, {0x80, 62, 0})
        .event(0, {0x90, 64, 100})
        .event(5, {0x80, 64, 0})
        .endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(480, track)).c_str(), kSongCapacity);

    play(song);
    runToEnd();

    EXPECT_EQ(playback.core().timerPeriod, 5);
    // 50 ms of pre-roll after the tempo, then the first tick 5 ms later.
    Times expected = {{55, 60}, {555, 62}, {805, 64}};
    EXPECT_EQ(noteOnTimes(eventCalls()), expected);
    std::vector<CallbackCall> calls = eventCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().timeMs, 810u);  // the End-of-Track after the 1-tick note
    // The callback saw the pre-rolled tempo first, when it went out.
    EXPECT_EQ(calls.front().index, 0);
    EXPECT_EQ(calls.front().status, 0xFF);
    EXPECT_EQ(calls.front().timeMs, 0u);
    EXPECT_EQ(reportsStartingWith("MDPL"), 0);
}

TEST_F(PlayerTest, GapsShorterThanTheirMillisecondsDoNotAddUpToAFasterSong) {
    // At 120 beats per minute a tick of the play copy lasts 5.21 ms: 97 notes
    // a tick apart span a quarter, 500 ms, as the song says, where timing
    // every gap apart in whole milliseconds made it 480.
    TrackBytes track;
    track.tempo(0, 500000);
    for (int k = 0; k < 97; ++k) {
        track.event(0, {0x90, static_cast<std::uint8_t>(40 + k % 40), 100})
            .event(1, {0x80, static_cast<std::uint8_t>(40 + k % 40), 0});
    }
    track.endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);

    play(song);
    runToEnd();

    const Times times = noteOnTimes(eventCalls());
    ASSERT_EQ(times.size(), 97u);
    EXPECT_EQ(times.back().first - times.front().first, 500u);
    // Each note within a millisecond of its tick's own time.
    for (std::size_t k = 0; k < times.size(); ++k) {
        const double exact = static_cast<double>(times.front().first) + k * 500.0 / 96.0;
        EXPECT_LE(static_cast<double>(times[k].first), exact) << k;
        EXPECT_GT(static_cast<double>(times[k].first), exact - 1.0) << k;
    }
}

TEST_F(PlayerTest, TempoOutsideTheRangeIsClampedWithItsReport) {
    struct Case {
        std::uint32_t tempo;
        const char* report;   // expected report prefix, or null
        std::uint64_t gapMs;  // of the quarter note after the tempo
    };
    const Case cases[] = {
        {7000000, "MDPL08000003", 6000},  // 8 beats per minute: played at 10
        {999, "MDPL08000006", 1000},      // below 1000 microseconds: played at 60
        {1999, nullptr, 1},               // 60000 beats per minute
        {6000000, nullptr, 6000},         // exactly 10 beats per minute
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tempo);
        TrackBytes track;
        track.event(0, {0x90, 60, 100}).tempo(0, c.tempo).event(96, {0x80, 60, 0}).endOfTrack();
        CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);
        int before = c.report ? reportsStartingWith(c.report) : 0;
        std::size_t callsBefore = eventCalls().size();

        play(song);
        runToEnd();

        std::vector<CallbackCall> calls = eventCalls();
        ASSERT_EQ(calls.size(), callsBefore + 4);
        EXPECT_EQ(calls[callsBefore + 2].timeMs - calls[callsBefore + 1].timeMs, c.gapMs);
        if (c.report) {
            EXPECT_EQ(reportsStartingWith(c.report), before + 1);
        }
    }
    EXPECT_EQ(reportsStartingWith("MDPL08000003") + reportsStartingWith("MDPL08000006"), 2);
}

TEST_F(PlayerTest, SilenceBeforeTheFirstNoteIsNotPlayed) {
    // Two seconds (8 quarters at 240 beats per minute) before the first event.
    TrackBytes track;
    track.event(3840, {0x90, 60, 100}).event(480, {0x80, 60, 0}).endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(480, track)).c_str(), kSongCapacity);

    play(song);
    runToEnd();

    std::vector<CallbackCall> calls = eventCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].timeMs, 2u);
    EXPECT_EQ(calls[0].tick, 768);  // the tick position still counts the silence
    EXPECT_EQ(calls[1].timeMs, 252u);
}

TEST_F(PlayerTest, CallbackSeesTheAnnouncementThenEveryEventInOrder) {
    TrackBytes track;
    track
        .event(0, {0xC0, 5})        // pre-rolled, at once
        .event(3, {0xB0, 7, 100})   // pre-rolled, 50 ms later
        .event(5, {0x90, 60, 100})  // the first timer tick
        .event(0, {0xB0, 10, 64})   // same tick
        .event(96, {0x80, 60, 0})
        .endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);

    play(song);
    runToEnd();

    std::vector<CallbackCall> calls = recordedCalls();
    ASSERT_EQ(calls.size(), 7u);
    EXPECT_FALSE(calls[0].hasEvent);
    EXPECT_EQ(calls[0].index, 0);
    EXPECT_EQ(calls[0].tick, 0);
    EXPECT_EQ(calls[0].timeMs, 0u);
    for (std::size_t i = 1; i < calls.size(); ++i) {
        EXPECT_TRUE(calls[i].hasEvent);
        EXPECT_EQ(calls[i].index, static_cast<int>(i) - 1);
    }
    // The pre-rolled events reach the callback as they go out, each at its
    // tick; the pre-roll waits 50 ms after each event it sends.
    const std::vector<std::uint64_t> times = {0, 50, 102, 102, 352, 352};
    const std::vector<int> ticks = {0, 3, 8, 8, 104, 104};
    for (std::size_t i = 0; i < times.size(); ++i) {
        EXPECT_EQ(calls[i + 1].timeMs, times[i]) << i;
        EXPECT_EQ(calls[i + 1].tick, ticks[i]) << i;
    }

    using Sent = std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>;
    Sent expected = {
        {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},  // General MIDI system on
        {0, {0xC0, 5}},
        {50, {0xB0, 7, 100}},
        {102, {0x90, 60, 100}},
        {102, {0xB0, 10, 64}},
        {352, {0x80, 60, 0}},
    };
    EXPECT_EQ(sent(), expected);
}

TEST_F(PlayerTest, ConsumedEventsDoNotReachTheDevice) {
    setEventTreatment(EventTreatment::consumeNotes);
    TrackBytes track;
    track.event(0, {0x90, 60, 100})
        .event(0, {0xB0, 7, 90})
        .event(96, {0x80, 60, 64})
        .event(0, {0xE0, 0, 64})
        .endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);

    play(song);
    runToEnd();

    using Sent = std::vector<std::pair<std::uint64_t, std::vector<std::uint8_t>>>;
    Sent expected = {
        {0, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
        {2, {0xB0, 7, 90}},
        {252, {0xE0, 0, 64}},
    };
    EXPECT_EQ(sent(), expected);
    EXPECT_EQ(eventCalls().size(), 5u);  // the callback still saw every event
}

TEST_F(PlayerTest, TickPositionStopsAtTheLargestTickWhenTheDeltasAddUpPastIt) {
    // Nine of the longest deltas a file can hold add up past 2^31 - 1 ticks
    // before the first note (the events in front of it are pre-rolled, so the
    // silence costs no time). Started with the leading measures trimmed, the
    // position starts beyond the largest tick; the notes still play, and the
    // position stays at that largest tick instead of turning negative.
    constexpr std::uint32_t kLongestDelta = 0x0FFFFFFF;
    TrackBytes track;
    for (std::uint8_t i = 0; i < 8; ++i) {
        track.event(kLongestDelta, {0xB0, 7, static_cast<std::uint8_t>(100 + i)});
    }
    track.event(kLongestDelta, {0x90, 60, 100}).event(96, {0x80, 60, 0}).endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);

    play(song, 1);
    runToEnd();

    std::vector<int> ticks;
    for (const CallbackCall& call : recordedCalls()) {
        ticks.push_back(call.tick);
    }
    // The start announcement, the pre-rolled controllers, note on, note off,
    // End-of-Track.
    EXPECT_EQ(ticks, std::vector<int>(12, INT32_MAX));
    EXPECT_EQ(recordedEnds().size(), 1u);
    EXPECT_EQ(sent().size(), 11u);  // system on, the controllers and the note
}

TEST_F(PlayerTest, LateTicksDoNotAddUpOverTheSongAndALongStallEndsInNoBurst) {
    // Six quarter notes in a row, 250 ms apart at 240 beats per minute.
    TrackBytes track;
    track.event(0, {0x90, 60, 100});
    for (std::uint8_t note = 61; note < 66; ++note) {
        track.event(96, {0x80, static_cast<std::uint8_t>(note - 1), 0}).event(0, {0x90, note, 100});
    }
    track.event(96, {0x80, 65, 0}).endOfTrack();
    CMidiFormat0Data song(writeTempFile(formatZeroFile(96, track)).c_str(), kSongCapacity);

    const struct {
        std::uint32_t everyTickMs;
        int stalledTick;  // the first tick plays note 60, tick n + 1 note 60 + n
        std::uint32_t stallMs;
        std::vector<std::uint64_t> gaps;  // between the note ons
    } cases[] = {
        {0, 0, 0, {250, 250, 250, 250, 250}},
        // Each tick 7 ms late: the song keeps its time instead of losing 7 ms a note.
        {7, 0, 0, {250, 250, 250, 250, 250}},
        // Late by less than the catch-up bound once: the next note comes on time.
        {0, 3, 60, {250, 310, 190, 250, 250}},
        // A stall of two seconds: the song goes on from there, without sending
        // the notes it missed all at once.
        {0, 3, 2000, {250, 2250, 250, 250, 250}},
    };
    for (const auto& c : cases) {
        LateTimers late(timers, c.everyTickMs, c.stalledTick, c.stallMs);
        setTimerService(&late);
        const std::size_t before = eventCalls().size();
        play(song);
        runToEnd();
        setTimerService(&timers);

        std::vector<std::uint64_t> onTimes;
        const std::vector<CallbackCall> calls = eventCalls();
        for (std::size_t i = before; i < calls.size(); ++i) {
            if (calls[i].status == kStatusNoteOn) {
                onTimes.push_back(calls[i].timeMs);
            }
        }
        ASSERT_EQ(onTimes.size(), 6u) << c.everyTickMs << " " << c.stallMs;
        std::vector<std::uint64_t> gaps;
        for (std::size_t i = 1; i < onTimes.size(); ++i) {
            gaps.push_back(onTimes[i] - onTimes[i - 1]);
        }
        EXPECT_EQ(gaps, c.gaps) << "every tick " << c.everyTickMs << " ms late, tick "
                                << c.stalledTick << " " << c.stallMs << " ms more";
    }
}
