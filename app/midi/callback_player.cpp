/*
 * Runs the callback player's timer tick on the shared PlayerCore. Each tick takes the due event,
 * moves the tick position by its delta, hands the event to the event callback, then sends it and
 * steps on through AdvanceEvent. It then ends the run, arms one timer for the next gap, or goes on
 * at once with events that fall within the same millisecond.
 */
#include "app/midi/callback_player.h"

#include <atomic>
#include <utility>

#include "app/midi/error_catalogs.h"
#include "app/platform/app_message.h"

namespace {

// Reaching the end position without an end callback is shown once per process.
std::atomic<int> endWithoutCallbackShown{0};

}  // namespace

CallBackPlayer::CallBackPlayer(PlayerCore& core, CMidiFormat0Data* song, int deviceId,
                               PlayEndCallback endCallback, PlayEventCallback eventCallback,
                               std::int32_t startPosition, std::int32_t startTick,
                               std::int32_t endPosition)
    : TimedPlayer(core) {
    // The callbacks and positions go into the core before StartRun, so the run it starts already
    // sees them.
    core_.eventCallback = std::move(eventCallback);
    core_.endCallback = std::move(endCallback);
    core_.tickPosition = startPosition;
    core_.endPosition = endPosition;
    StartRun(song, deviceId, startTick);
}

void CallBackPlayer::Dispatch(CMusicEvent& event) {
    PlayerCore& core = core_;
    core.tickPosition = AddTicks(core.tickPosition, event.delta);
    if (core.eventCallback != nullptr) {
        core.eventCallback(core.eventIndex, core.tickPosition, &event);
    }
}

void CallBackPlayer::Tick() {
    PlayerCore& core = core_;
    CMusicEvent* event = core.DueEvent();
    if (event == nullptr) {
        return;
    }
    CMidiTrackData* track = core.currentSong->track;
    Dispatch(*event);
    std::int32_t delta = core.AdvanceEvent(*event);
    for (;;) {
        if (delta < 0) {
            // The playback thread sees the run has ended and calls the end
            // callback itself.
            core.playerRunning = 0;
            return;
        }
        // An endPosition of -1 means no end. With tickPosition 900, delta 96 and endPosition 960,
        // the sum 996 reaches the end, so the run stops before that event sounds; the 64-bit sum
        // cannot wrap near the int32 limit.
        if (core.endPosition != -1 &&
            static_cast<std::int64_t>(core.tickPosition) + delta >= core.endPosition) {
            core.playerRunning = 0;
            if (core.endCallback != nullptr) {
                core.endCallback();
            } else if (endWithoutCallbackShown.exchange(1) == 0) {
                showAppMessage("CallBackPlayer Error!", kCatalogCaption);
            }
            return;
        }
        std::int64_t delay = core.GapInMs(delta);
        if (delay < 0) {
            return;
        }
        if (delay > 0) {
            Arm(delay, static_cast<std::uint32_t>(core.timerPeriod));
            return;
        }
        // Due now: events less than a millisecond apart go out in one tick.
        event = track->EventAt(core.eventIndex);
        Dispatch(*event);
        delta = core.AdvanceEvent(*event);
    }
}
