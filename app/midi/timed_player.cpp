/*
 * Glue between the player and its core's timer: StartRun and Arm store the timer id the core
 * returns (0 when none was armed), TimerProc forwards each callback to the derived Tick, and
 * Release ends the run and clears the id.
 */
#include "app/midi/timed_player.h"

void TimedPlayer::StartRun(CMidiFormat0Data* song, int deviceId, std::int32_t startTick) {
    timerId = core_.StartPlayerRun(song, deviceId, startTick, &TimedPlayer::TimerProc, this);
}

bool TimedPlayer::HasOpenDevice() const {
    return core_.outputDevice != nullptr;
}

void TimedPlayer::Release() {
    core_.ReleasePlayerRun();
    timerId = 0;
}

void TimedPlayer::TimerProc(std::uint32_t /*timerId*/, void* user) {
    if (user != nullptr) {
        static_cast<TimedPlayer*>(user)->Tick();
    }
}

bool TimedPlayer::Arm(std::int64_t delayMs, std::uint32_t resolutionMs) {
    timerId = core_.ArmPlayerTimer(delayMs, resolutionMs, &TimedPlayer::TimerProc, this);
    return timerId != 0;
}
