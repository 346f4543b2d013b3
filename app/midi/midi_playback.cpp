/*
 * Drives playbacks from the owner's thread: Play converts a copy of the song, and StartPlayThread
 * waits out any earlier run and then starts a thread whose RunThread creates the player, waits for
 * its end, releases it and settles the song. The UI and playback threads meet through atomics:
 * finished marks a running thread, player_ holds the player, and songDisposal in the shared params
 * decides which side deletes the song. Stop and the destructor set stopRequested, which also
 * suppresses the end callback, and kill the timer when the run does not end.
 */
#include "app/midi/midi_playback.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "app/midi/callback_player.h"
#include "app/midi/error_catalogs.h"
#include "app/midi/midi_player.h"
#include "app/platform/midi_output.h"
#include "app/platform/timer_service.h"

namespace {

// All waits poll. At 100 ms per poll, 50 polls ask an earlier run to stop after about 5 s and 100
// give up after about 10 s; Stop waits up to 30 polls (3 s) for a player and 20 (2 s) for the end,
// then settles for 1 s.
constexpr std::uint32_t kFinishPollMs = 100;
constexpr std::uint32_t kPlayerPollMs = 50;
constexpr int kPollsBeforeStopRequest = 50;
constexpr int kPollsBeforeGivingUp = 100;
constexpr int kStopPlayerPolls = 30;
constexpr int kStopFinishPolls = 20;
constexpr std::uint32_t kStopSettleMs = 1000;

}  // namespace

CMidiPlayback::~CMidiPlayback() {
    if (thread_.joinable()) {
        if (finished == 0) {
            // The thread works on this object until it ends: a playback that
            // still runs is stopped (its end callback is not called), and
            // awaited.
            core_.stopRequested = 1;
            // Killing the timer clears playerRunning, so WaitForEnd returns even though no further
            // tick comes, and the thread then reaches finished = 1.
            KillTimer();
            TimerService& timers = timerService();
            while (finished == 0) {
                timers.sleep(kFinishPollMs);
            }
        }
        thread_.join();
    }
    // Only a failed start leaves player_ set; after a successful one, Release has already swapped
    // it out.
    if (finished == 1) {
        // A player left behind by a start that failed.
        delete player_.exchange(nullptr);
    }
}

void CMidiPlayback::ReportError(std::uint32_t code) {
    ReportCatalogError(CatalogModule::MDSP, code);
}

bool CMidiPlayback::Start(CMidiFormat0Data* song, const PlayEventCallback& eventCallback,
                          std::int32_t startPosition, std::int32_t startTick,
                          std::int32_t endPosition, const PlayEndCallback& endCallback) {
    if (song == nullptr || song->state != CMidiFormat0Data::kStateOnOff) {
        ReportError(kPlaybackWrongState);
    }
    TimedPlayer* player = nullptr;
    if (eventCallback != nullptr) {
        player = new CallBackPlayer(core_, song, kDefaultMidiOutput, endCallback, eventCallback,
                                    startPosition, startTick, endPosition);
    } else {
        player = new CMidiPlayer(core_, song, kDefaultMidiOutput);
    }
    // Published only after the constructor has returned, so StartPlayThread, which polls
    // HasPlayer, returns only after the first timer was armed.
    player_ = player;
    return player->HasOpenDevice();
}

void CMidiPlayback::WaitForEnd(const PlayThreadParams& params) {
    while (core_.playerRunning == 1) {
        timerService().sleep(kFinishPollMs);
    }
    // Stop and the destructor set stopRequested, so a stopped run ends without its end callback.
    if (!core_.stopRequested && params.endCallback != nullptr) {
        params.endCallback();
    }
}

void CMidiPlayback::Release() {
    // The exchange makes this thread the only one to delete the player; the destructor and
    // StartPlayThread then see null.
    TimedPlayer* player = player_.exchange(nullptr);
    if (player != nullptr) {
        player->Release();
        delete player;
    }
}

void CMidiPlayback::RequestStop() {
    if (HasPlayer()) {
        core_.stopRequested = 1;
    }
}

void CMidiPlayback::KillTimer() {
    // The timer ids live in the core, so a player that its thread is just
    // releasing is never touched from here.
    core_.KillPendingTimers();
    core_.playerRunning = 0;
}

bool CMidiPlayback::HasPlayer() const {
    return player_.load() != nullptr;
}

bool CMidiPlayback::JoinFinishedThread() {
    if (finished == 0) {
        return false;
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    return true;
}

void CMidiPlayback::RunThread(PlayThreadParams& params) {
    finished = 0;
    bool started = Start(params.song, params.eventCallback, params.startPosition, params.startTick,
                         params.endPosition, params.endCallback);
    if (started) {
        WaitForEnd(params);
        // The timer chain stops and the device closes before the song may go.
        Release();
    } else if (params.endCallback != nullptr) {
        // A run whose device did not open still reports its end to the owner.
        params.endCallback();
    }
    // Storing 2 marks the thread done with the song. Reading 1 means the song was owned or was
    // handed over by DisposePlayCopy, so it is deleted here; reading 0 leaves it to its owner.
    if (params.songDisposal.exchange(2) == 1) {
        delete params.song;
    }
    // Set last, after the song is settled, because the UI side deletes a leftover player_ and
    // reuses this object once it reads 1.
    finished = 1;
}

void CMidiPlayback::StartPlayThread(CMidiFormat0Data* song, PlayEndCallback endCallback,
                                    PlayEventCallback eventCallback, std::int32_t startPosition,
                                    bool ownsSong, std::int32_t startTick,
                                    std::int32_t endPosition) {
    TimerService& timers = timerService();
    // Each poll sleeps first: the 50th poll asks the earlier run to stop, and the 101st, at about
    // 10.1 s, reports and starts the new run anyway.
    for (int polls = 0; finished == 0;) {
        timers.sleep(kFinishPollMs);
        ++polls;
        if (polls == kPollsBeforeStopRequest) {
            RequestStop();
        }
        if (polls > kPollsBeforeGivingUp) {
            ReportGeneralError(kGenePerformanceDropped);
            break;
        }
    }
    if (thread_.joinable()) {
        if (finished == 1) {
            thread_.join();
        } else {
            // thread_ must not be joinable when it is assigned below, since assigning to a
            // joinable std::thread terminates the program; a run that is still going is therefore
            // detached.
            thread_.detach();
        }
    }
    if (finished == 1) {
        // A player left behind by a start that failed: its device never opened
        // and it armed no timer.
        delete player_.exchange(nullptr);
    }

    // Held both by params_, for DisposePlayCopy, and by the thread's lambda, so either side may
    // outlive the other.
    auto params = std::make_shared<PlayThreadParams>();
    params->song = song;
    params->endCallback = std::move(endCallback);
    params->eventCallback = std::move(eventCallback);
    params->startPosition = startPosition;
    params->ownsSong = ownsSong;
    params->startTick = startTick;
    params->endPosition = endPosition;
    params->songDisposal = ownsSong ? 1 : 0;
    params_ = params;

    // Marked here, not only in the thread, so that the wait below cannot miss a
    // run that ends before its first poll.
    finished = 0;
    thread_ = timers.startThread([this, params] { RunThread(*params); });
    // Returns once the thread has published its player or already finished, so a Stop right after
    // Play finds the player.
    while (!HasPlayer() && finished == 0) {
        timers.sleep(kPlayerPollMs);
    }
}

void CMidiPlayback::DisposePlayCopy(CMidiFormat0Data& song) {
    CMidiFormat0Data* copy = song.playCopy;
    song.playCopy = nullptr;
    if (copy == nullptr) {
        return;
    }
    std::shared_ptr<PlayThreadParams> params = params_;
    if (params && params->song == copy) {
        int expected = 0;
        // 0 to 1: the thread still works on the copy and will now delete it. Already 1: it was
        // handed over before. Otherwise the value is 2: the thread is done, so the copy is deleted
        // here.
        if (params->songDisposal.compare_exchange_strong(expected, 1) || expected == 1) {
            return;  // the playback thread destroys it when it is done
        }
    }
    delete copy;
}

void CMidiPlayback::Play(CMidiFormat0Data& song, PlayEndCallback endCallback,
                         PlayEventCallback eventCallback, int startMode) {
    DisposePlayCopy(song);
    CMidiFormat0Data* copy = new CMidiFormat0Data(song, kSongCapacity);
    song.playCopy = copy;
    copy->SetDivision(kPlayDivision);
    copy->ToOnOffForm();
    std::int32_t startPosition = startMode == 1 ? TrimLeadingMeasures(*copy) : 0;
    if (eventCallback != nullptr) {
        eventCallback(0, startPosition, nullptr);
    }
    // Not owned, so songDisposal starts at 0 and the copy stays the song's playCopy until
    // DisposePlayCopy; start tick 0, and end -1 for no end.
    StartPlayThread(copy, std::move(endCallback), std::move(eventCallback), startPosition, false, 0,
                    -1);
}

int CMidiPlayback::Stop(CMidiFormat0Data& song) {
    TimerService& timers = timerService();
    for (int polls = 0; !HasPlayer();) {
        timers.sleep(kFinishPollMs);
        if (++polls > kStopPlayerPolls) {
            CMidiFormat0Data::ReportError(kSongStopFailed);
            break;
        }
    }
    RequestStop();
    for (int polls = 0; finished == 0;) {
        timers.sleep(kFinishPollMs);
        if (++polls > kStopFinishPolls) {
            KillTimer();
            break;
        }
    }
    DisposePlayCopy(song);
    timers.sleep(kStopSettleMs);
    return 1;
}

std::int32_t TrimLeadingMeasures(CMidiFormat0Data& song) {
    if (song.state != CMidiFormat0Data::kStateOnOff &&
        song.state != CMidiFormat0Data::kStateNoteForm) {
        CMidiFormat0Data::ReportError(kSongWrongState);
        return 0;
    }
    CMidiTrackData* track = song.track;
    if (track == nullptr || track->count == 0) {
        return 0;
    }
    // The song's own signature wins; otherwise the first time-signature meta event in the track is
    // used.
    std::int32_t signature = song.timeSignature;
    for (std::int32_t i = 0; signature == 0 && i < track->count; ++i) {
        const CMusicEvent* event = track->EventAt(i);
        if (event->status == kStatusMeta && event->subtype == kMetaTimeSignature) {
            signature = event->value;
        }
    }
    std::int64_t ticksPerMeasure = 384;
    if (signature != 0) {
        // Packed as numerator*256 + denominator: 3/4 is 772, and with division 96 a measure is
        // 4.0/4*3*96 = 288 ticks.
        std::int32_t numerator = signature / 256;
        std::int32_t denominator = signature % 256;
        // A denominator of 0 cannot be divided by; the measure keeps 384 ticks.
        if (denominator > 0) {
            ticksPerMeasure =
                static_cast<std::int64_t>(4.0 / denominator * numerator * song.division);
        }
    }
    if (ticksPerMeasure <= 0) {
        return 0;
    }
    std::int32_t noteStatus =
        song.state == CMidiFormat0Data::kStateOnOff ? kStatusNoteOn : kStatusNote;
    std::int64_t firstNote = -1;
    std::int64_t ticks = 0;
    for (std::int32_t i = 0; i < track->count; ++i) {
        const CMusicEvent* event = track->EventAt(i);
        ticks += event->delta;
        if (event->status == noteStatus) {
            firstNote = ticks;
            break;
        }
    }
    if (firstNote < 0) {
        return 0;  // nothing sounds: nothing to trim toward
    }
    // Whole measures only: a first note at tick 700 with 288-tick measures removes 2*288 = 576
    // ticks.
    std::int64_t removed = firstNote / ticksPerMeasure * ticksPerMeasure;
    if (removed == 0) {
        return 0;
    }
    std::int64_t sum = 0;
    // Deltas 0, 500, 200 give sums 0, 500, 700: the first two become 0 and the third becomes 700 -
    // 576 = 124, so the events in front of the first note stay, all at tick 0.
    for (std::int32_t i = 0; i < track->count; ++i) {
        CMusicEvent* event = track->EventAt(i);
        sum += event->delta;
        if (sum > removed) {
            event->delta = static_cast<std::int32_t>(sum - removed);
            break;
        }
        event->delta = 0;
    }
    // Measures of silence can add up past what a 32-bit tick holds; the
    // position reported from here on then starts at the largest one.
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(removed, std::numeric_limits<std::int32_t>::max()));
}
