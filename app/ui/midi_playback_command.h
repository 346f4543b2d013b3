// The " MIDI再生" command: a Standard MIDI File played through the instrument,
// its events filtered by the channel grid. The callbacks are plain functions
// that reach the main dialog and the engine through the process-wide
// references.
#pragma once

#include "app/session/channel_filter.h"

class CMidiFormat0Data;
class CMusicEvent;

// The channel grid's flags, read by the player's timer thread. Thread: any.
ChannelSwitches& ChannelEnabled();

// First press: the open dialog ("mid", "midi files|*.mid|"), then the song is
// loaded and played; second press: stops it. Thread: UI.
void ToggleMidiPlayback();

// The player's event callback: forwards notes and controller changes of
// enabled channels to the engine. Thread: timer (the null start event: UI).
void OnPlayerEvent(int eventIndex, int tickPosition, CMusicEvent* event);

// The player's end callback: queues the flag, the label and the paint to the
// UI thread. Thread: playback.
void OnPlayerEnd();

// Stops a running playback (waiting for it to wind down) without the end
// callback; the label goes back to "　 再生". Thread: UI.
void StopMidiPlayback();

// Destroys the current song. A running playback must have been stopped.
// Thread: UI.
void ReleaseSong();

// The current song, or null. Thread: UI.
CMidiFormat0Data* CurrentSong();
