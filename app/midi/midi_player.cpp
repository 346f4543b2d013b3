/*
 * Runs the plain player's tick. With no callback and no end position, each due event is only sent
 * through AdvanceEvent, and the gap to the next event is timed as in the callback player. The
 * constructor clears the callbacks and positions that an earlier run may have left in the shared
 * core.
 */
#include "app/midi/midi_player.h"

CMidiPlayer::CMidiPlayer(PlayerCore& core, CMidiFormat0Data* song, int deviceId, bool looping)
    : TimedPlayer(core), looping(looping) {
    core_.eventCallback = nullptr;
    core_.endCallback = nullptr;
    core_.tickPosition = 0;
    core_.endPosition = -1;
    StartRun(song, deviceId, 0);
}

void CMidiPlayer::Tick() {
    PlayerCore& core = core_;
    CMusicEvent* event = core.DueEvent();
    if (event == nullptr) {
        return;
    }
    CMidiTrackData* track = core.currentSong->track;
    std::int32_t delta = core.AdvanceEvent(*event);
    bool restarted = false;
    for (;;) {
        if (delta < 0) {
            // A song without any gap would restart for ever inside one tick.
            if (!looping || restarted || core.eventIndex < track->count) {
                core.playerRunning = 0;
                return;
            }
            // Again from the first event, which sounds right away.
            core.eventIndex = 0;
            delta = 0;
            restarted = true;
        }
        std::int64_t delay = core.GapInMs(delta);
        if (delay < 0) {
            return;
        }
        if (delay > 0) {
            Arm(delay, static_cast<std::uint32_t>(core.timerPeriod));
            return;
        }
        event = track->EventAt(core.eventIndex);
        delta = core.AdvanceEvent(*event);
    }
}
