// The player core (reports under MDPL): the state of one playback run, its
// preparation, and the sending and advancing of events that the timer-driven
// players share. Each playback owns its core, so runs of different playbacks
// never share state.
//
// Timing: the gap after an event is d ticks * 60000 / T milliseconds, with
// T = division * tempoPercent * tempoBpm / 100 ticks per minute, computed after
// that event was sent, so a tempo event takes effect for the gap behind it.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/midi/midi_control.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/music_event.h"
#include "app/midi/play_callbacks.h"

class PlayerCore {
  public:
    PlayerCore() = default;
    PlayerCore(const PlayerCore&) = delete;
    PlayerCore& operator=(const PlayerCore&) = delete;

    // Opens the output device, sends General MIDI system on, resets the state
    // and positions the run at `startTick` (the chase of the state table when
    // it is not 0), pre-rolls to the first note and computes timerPeriod.
    // `offset` gets the ticks before the first event. Returns the resolution of
    // the first timer, or 0 when the run cannot start: the song not in on/off
    // form (08000004), no device, a timer period below the timer's minimum
    // (08000001). A run that must not arm a timer (pre-roll reached the end, or
    // a failure after the device opened) leaves playerRunning 0, so it ends at
    // once. Thread: playback.
    std::uint32_t PreparePlayback(CMidiFormat0Data* song, int deviceId, std::int32_t startTick,
                                  std::int32_t& offset);

    // Sends one event to the output device by its status; a tempo event sets
    // tempoBpm (below 1000 microseconds: 60 with 08000006; below 10 beats per
    // minute: 10 with 08000003). Thread: playback or timer.
    void SendEvent(const CMusicEvent& event);

    // Sends the event, moves to the next and returns its delta, or -1 at the end
    // of the track; a negative delta reports 08000007. Thread: playback or timer.
    std::int32_t AdvanceEvent(const CMusicEvent& event);

    // Sends the events in front of the first note on, 50 ms apart, each first
    // to the event callback (with its tick position, as a tick dispatches) and
    // then, unless the callback consumed it, to the device. False when the
    // track has no events or the end is reached (every event was then sent).
    // Thread: playback.
    bool PrerollToFirstNote();

    // Ticks per minute at the current tempo (truncated), 0 when there is no
    // tempo. Thread: playback or timer.
    std::int64_t TicksPerMinute() const;

    // Kills every timer event the running player armed, waiting for a tick that
    // is running, and clears pendingTimer. Thread: any but timer.
    void KillPendingTimers();

    // Ends the timer period begun by the preparation, if any. Thread: playback.
    void EndTimerPeriod();

    // Arms a one-shot tick for the running player `delayMs` after the tick that
    // arms it was due (tickDueMs), so that the timer's lateness does not add up
    // over a song; a tick that ran more than kPlayerCatchUpMs late counts from
    // now instead, so a long stall does not end in a burst of notes. Records the
    // tick as the pending timer; a failure reports 08000002 and ends the run.
    // Thread: playback or timer.
    std::uint32_t ArmPlayerTimer(std::int64_t delayMs, std::uint32_t resolutionMs,
                                 void (*proc)(std::uint32_t, void*), void* player);

    // Prepares the run (PreparePlayback), adds the ticks before the first event
    // to tickPosition and arms the first tick timerPeriod milliseconds from now.
    // Returns that timer, or 0 when the run ends at once. Thread: playback.
    std::uint32_t StartPlayerRun(CMidiFormat0Data* song, int deviceId, std::int32_t startTick,
                                 void (*proc)(std::uint32_t, void*), void* player);

    // Stops the timer chain (waiting for a running tick), ends the timer period
    // and closes and destroys the output device. Thread: playback.
    void ReleasePlayerRun();

    // The event a tick is due to play, or null when the run ends here (a stop
    // was asked for, or the position lies outside the track: 08000005).
    // Thread: timer.
    CMusicEvent* DueEvent();

    // Milliseconds until an event `delta` ticks ahead at the current tempo, or
    // -1 when there is no tempo (08000006; the run ends). What falls short of
    // a whole millisecond is added to the next gap. Thread: timer.
    std::int64_t GapInMs(std::int32_t delta);

    CMidiFormat0Data* currentSong = nullptr;  // the play copy being played
    std::int32_t eventIndex = 0;              // next event to dispatch
    std::int32_t tickPosition = 0;            // start plus the deltas dispatched (AddTicks)
    std::int32_t endPosition = -1;            // tick of an early end, -1 none
    PlayEventCallback eventCallback;
    PlayEndCallback endCallback;
    std::uint32_t tempoBpm = 240;     // whole beats per minute, 240 at each start
    std::int32_t tempoPercent = 100;  // speed factor, never changed
    std::int32_t timerPeriod = 0;     // milliseconds, computed at each start
    std::atomic<int> stopRequested{0};
    std::atomic<int> playerRunning{0};
    CMidiControl* outputDevice = nullptr;  // owned by the running player
    // The timer period begun for this run (0: none), ended when it is released.
    std::uint32_t periodBegun = 0;
    // The timer event the running player armed last: what a stop kills.
    std::atomic<std::uint32_t> pendingTimer{0};
    // The timer service's time at which the armed tick is meant to run.
    std::uint64_t tickDueMs = 0;
    // What the gaps so far left over, in 1/gapTicksPerMinute of a millisecond.
    std::int64_t gapRemainder = 0;
    std::int64_t gapTicksPerMinute = 0;

  private:
    const CMidiTrackData* currentTrack() const;
};

// `position` moved by `ticks`, held to the range of a 32-bit tick. A song's
// deltas may add up past it (a play copy scaled up from a coarse division
// reaches that within a few long deltas); the position is only reported, so
// the end of the range is the honest answer, where wrapping would report a
// negative position and let a song run past its end position. Thread: any.
std::int32_t AddTicks(std::int32_t position, std::int64_t ticks);

// MDPL report. Thread: any.
void ReportPlayerError(std::uint32_t code);

inline constexpr std::uint64_t kPlayerCatchUpMs = 100;

inline constexpr std::uint32_t kPlayerPeriodTooSmall = 0x08000001;
inline constexpr std::uint32_t kPlayerNoTimer = 0x08000002;
inline constexpr std::uint32_t kPlayerTempoTooSlow = 0x08000003;
inline constexpr std::uint32_t kPlayerWrongState = 0x08000004;
inline constexpr std::uint32_t kPlayerBadPosition = 0x08000005;
inline constexpr std::uint32_t kPlayerBadTempo = 0x08000006;
inline constexpr std::uint32_t kPlayerNegativeDelta = 0x08000007;
