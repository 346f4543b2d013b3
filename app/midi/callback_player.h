// CallBackPlayer: the timer-driven player with callbacks that the application
// uses. Each due event goes first to the event callback, then to the output
// device; one one-shot timer is armed for each gap between events.
#pragma once

#include <cstdint>

#include "app/midi/timed_player.h"

class CallBackPlayer final : public TimedPlayer {
  public:
    // Prepares the run in `core` (see PreparePlayback) on device `deviceId` and
    // arms the first timer timerPeriod milliseconds ahead: the first event
    // sounds then, whatever its own delta. When that timer cannot be armed
    // (08000002) the run ends at once. The end callback, which may be empty, is
    // called by the timer when the end position is reached. Thread: playback.
    CallBackPlayer(PlayerCore& core, CMidiFormat0Data* song, int deviceId,
                   PlayEndCallback endCallback, PlayEventCallback eventCallback,
                   std::int32_t startPosition, std::int32_t startTick, std::int32_t endPosition);

  private:
    void Tick() override;
    void Dispatch(CMusicEvent& event);
};
