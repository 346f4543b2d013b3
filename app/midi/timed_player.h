// What the two timer-driven players share: the run they play through the core
// of the playback that owns them, the timer tick that drives it, and its end.
#pragma once

#include <atomic>
#include <cstdint>

#include "app/midi/midi_player_core.h"

class TimedPlayer {
  public:
    virtual ~TimedPlayer() = default;
    TimedPlayer(const TimedPlayer&) = delete;
    TimedPlayer& operator=(const TimedPlayer&) = delete;

    // Stops the timer chain (waiting for a running tick), ends the timer period
    // and closes and destroys the output device. Thread: playback.
    void Release();

    // Whether the run's output device opened. Thread: playback.
    bool HasOpenDevice() const;

    // The timer callback; `user` is the player. Thread: timer.
    static void TimerProc(std::uint32_t timerId, void* user);

    std::atomic<std::uint32_t> timerId{0};  // the timer event of the next tick

  protected:
    // The player plays through `core`, which must outlive it. Thread: playback.
    explicit TimedPlayer(PlayerCore& core) : core_(core) {}

    // Prepares the run and arms its first tick. A tick may come at once, so a
    // derived constructor calls this last. Thread: playback.
    void StartRun(CMidiFormat0Data* song, int deviceId, std::int32_t startTick);

    // Arms the next tick; false (and the run ends) when no timer can be had.
    // Thread: timer.
    bool Arm(std::int64_t delayMs, std::uint32_t resolutionMs);

    // Plays the events that are due. Thread: timer.
    virtual void Tick() = 0;

    PlayerCore& core_;
};
