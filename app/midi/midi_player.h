// CMidiPlayer: the timer-driven player without callbacks. It plays a song on
// the output device with the same preparation and timing as CallBackPlayer,
// and at the end of the track stops, or starts again at the first event when
// looping is on. The application plays with CallBackPlayer; this one serves
// a playback started without an event callback.
#pragma once

#include "app/midi/timed_player.h"

class CMidiPlayer final : public TimedPlayer {
  public:
    // Prepares the run in `core` from the start of the song on `deviceId` and
    // arms the first timer. Thread: playback.
    CMidiPlayer(PlayerCore& core, CMidiFormat0Data* song, int deviceId, bool looping = false);

    const bool looping;

  private:
    void Tick() override;
};
