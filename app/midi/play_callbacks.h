// The two callbacks a playback reports through. They may carry their caller's
// context (a lambda), so a playback needs no process-wide place to find whom
// it serves.
#pragma once

#include <functional>

#include "app/midi/music_event.h"

// Called for every due event before it is sent, with the index of the event in
// the played copy's track, the tick position and the event itself, which the
// callback may change; status 0 keeps it from the output device. Play also
// calls it once before the start, with no event. Thread: timer (the events in
// front of the first note: playback; the announcement: the caller's, UI).
using PlayEventCallback = std::function<void(int eventIndex, int tickPosition, CMusicEvent* event)>;

// The song has ended (not called after a stop). Thread: playback.
using PlayEndCallback = std::function<void()>;
