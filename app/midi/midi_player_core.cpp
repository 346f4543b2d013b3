#include "app/midi/midi_player_core.h"

#include <algorithm>
#include <limits>

#include "app/midi/error_catalogs.h"
#include "app/midi/general_routines.h"
#include "app/midi/player_state_table.h"
#include "app/platform/timer_service.h"

namespace {

constexpr std::uint32_t kStartTempoBpm = 240;
constexpr std::uint32_t kSlowestTempoBpm = 10;
constexpr std::uint32_t kTooFastTempoBpm = 60;
constexpr std::uint32_t kPrerollGapMs = 50;

}  // namespace

const CMidiTrackData* PlayerCore::currentTrack() const {
    return currentSong != nullptr ? currentSong->track : nullptr;
}

void ReportPlayerError(std::uint32_t code) {
    ReportCatalogError(CatalogModule::MDPL, code);
}

std::int64_t PlayerCore::TicksPerMinute() const {
    CMidiFormat0Data* song = currentSong;
    if (song == nullptr) {
        return 0;
    }
    double ticks = static_cast<double>(song->division) * tempoPercent * tempoBpm * 0.01;
    return ticks > 0 ? static_cast<std::int64_t>(ticks) : 0;
}

std::uint32_t PlayerCore::PreparePlayback(CMidiFormat0Data* song, int deviceId,
                                          std::int32_t startTick, std::int32_t& offset) {
    offset = 0;
    if (song == nullptr || song->state != CMidiFormat0Data::kStateOnOff) {
        ReportPlayerError(kPlayerWrongState);
        return 0;
    }
    currentSong = song;
    gapRemainder = 0;
    gapTicksPerMinute = 0;
    outputDevice = new CMidiControl(deviceId);
    if (!outputDevice->IsOpen()) {
        delete outputDevice;
        outputDevice = nullptr;
        playerRunning = 0;
        return 0;
    }
    outputDevice->SendGmSystemOn();

    stopRequested = 0;
    playerRunning = 1;
    tempoBpm = kStartTempoBpm;
    tempoPercent = 100;
    periodBegun = 0;
    pendingTimer = 0;

    if (startTick == 0 || song->track == nullptr) {
        eventIndex = 0;
    } else {
        offset = ChaseToTick(*this, *song->track, startTick, eventIndex);
    }

    if (!PrerollToFirstNote()) {
        // Every event has been sent: the run ends as at the end of the song.
        playerRunning = 0;
        return 0;
    }

    std::int64_t ticksPerMinute = TicksPerMinute();
    if (ticksPerMinute <= 0) {
        // No gap could be timed; the run ends instead of waiting for a tick
        // that never comes.
        ReportPlayerError(kPlayerBadTempo);
        playerRunning = 0;
        return 0;
    }
    timerPeriod = static_cast<std::int32_t>(60000 / ticksPerMinute);
    TimerService& timers = timerService();
    if (timerPeriod < static_cast<std::int32_t>(timers.minimumPeriod())) {
        // Without a timer no tick would ever come; the run ends at once.
        ReportPlayerError(kPlayerPeriodTooSmall);
        playerRunning = 0;
        return 0;
    }
    if (timers.beginPeriod(static_cast<std::uint32_t>(timerPeriod))) {
        periodBegun = static_cast<std::uint32_t>(timerPeriod);
    }
    return timers.minimumPeriod();
}

bool PlayerCore::PrerollToFirstNote() {
    CMidiTrackData* track = currentSong != nullptr ? currentSong->track : nullptr;
    if (track == nullptr || track->count == 0) {
        return false;
    }
    for (;;) {
        CMusicEvent* event = track->EventAt(eventIndex);
        if (event == nullptr) {
            return false;
        }
        if (event->status == kStatusNoteOn) {
            return true;
        }
        // The event callback sees these events as a tick shows the rest: a
        // caller that plays the song on its own instrument takes its channel
        // messages there, and a pedal, bend or volume set in front of the
        // first note is the set-up of the whole song.
        tickPosition = AddTicks(tickPosition, event->delta);
        if (eventCallback) {
            eventCallback(eventIndex, tickPosition, event);
        }
        AdvanceEvent(*event);
        if (eventIndex >= track->count) {
            return false;
        }
        timerService().sleep(kPrerollGapMs);
    }
}

void PlayerCore::SendEvent(const CMusicEvent& event) {
    CMidiControl* device = outputDevice;
    if (device == nullptr) {
        return;
    }
    int channel = event.channel & 0x0F;
    switch (event.status) {
        case kStatusNoteOff:
            device->NoteOff(event.note, event.channel);
            break;
        case kStatusNoteOn:
            device->NoteOn(event.note, event.velocity, event.channel);
            break;
        case kStatusControl:
            device->ShortMessage(event.value, event.subtype, kStatusControl + channel);
            break;
        case kStatusProgram:
            device->ProgramChange(event.value, event.channel);
            break;
        case kStatusPitchBend:
            device->ShortMessage(event.value, event.note, kStatusPitchBend + channel);
            break;
        case kStatusExclusive:
        case kStatusExclusiveEscape:
            device->SendExclusive(event.length, event.GetData());
            break;
        case kStatusMeta:
            if (event.subtype == kMetaTempo) {
                std::uint32_t tempo = static_cast<std::uint32_t>(event.value);
                if (tempo / 1000 == 0) {
                    ReportPlayerError(kPlayerBadTempo);
                    tempoBpm = kTooFastTempoBpm;
                } else {
                    tempoBpm = TempoToBeatsPerMinute(tempo);
                    if (tempoBpm < kSlowestTempoBpm) {
                        ReportPlayerError(kPlayerTempoTooSlow);
                        tempoBpm = kSlowestTempoBpm;
                    }
                }
            }
            break;
        default:
            break;
    }
}

std::int32_t PlayerCore::AdvanceEvent(const CMusicEvent& event) {
    SendEvent(event);
    eventIndex += 1;
    const CMidiTrackData* track = currentTrack();
    const CMusicEvent* next = track != nullptr ? track->EventAt(eventIndex) : nullptr;
    if (next == nullptr) {
        return -1;
    }
    if (next->delta < 0) {
        ReportPlayerError(kPlayerNegativeDelta);
    }
    return next->delta;
}

void PlayerCore::KillPendingTimers() {
    TimerService& timers = timerService();
    // A tick that is running when it is killed may arm the next one before it
    // returns; that one is killed in the next round.
    for (std::uint32_t id = pendingTimer.exchange(0); id != 0; id = pendingTimer.exchange(0)) {
        timers.killEvent(id);
    }
}

void PlayerCore::EndTimerPeriod() {
    if (periodBegun != 0) {
        timerService().endPeriod(periodBegun);
        periodBegun = 0;
    }
}

std::uint32_t PlayerCore::ArmPlayerTimer(std::int64_t delayMs, std::uint32_t resolutionMs,
                                         void (*proc)(std::uint32_t, void*), void* player) {
    TimerService& timers = timerService();
    constexpr std::int64_t kLongest = std::numeric_limits<std::uint32_t>::max();
    const auto gap = static_cast<std::uint64_t>(std::clamp<std::int64_t>(delayMs, 0, kLongest));
    const std::uint64_t now = timers.now();
    std::uint64_t base = tickDueMs;
    if (now > base && now - base > kPlayerCatchUpMs) {
        base = now;
    }
    tickDueMs = base + gap;
    const std::uint64_t ahead = tickDueMs > now ? tickDueMs - now : 0;
    const auto delay = static_cast<std::uint32_t>(std::min<std::uint64_t>(ahead, kLongest));
    std::uint32_t id = timers.setEvent(delay, resolutionMs, proc, player);
    pendingTimer = id;
    if (id == 0) {
        // No tick would ever come; the run ends instead of hanging.
        ReportPlayerError(kPlayerNoTimer);
        playerRunning = 0;
    }
    return id;
}

std::uint32_t PlayerCore::StartPlayerRun(CMidiFormat0Data* song, int deviceId,
                                         std::int32_t startTick, void (*proc)(std::uint32_t, void*),
                                         void* player) {
    std::int32_t offset = 0;
    std::uint32_t resolution = PreparePlayback(song, deviceId, startTick, offset);
    tickPosition = AddTicks(tickPosition, offset);
    if (resolution == 0 || playerRunning != 1) {
        return 0;
    }
    tickDueMs = timerService().now();
    return ArmPlayerTimer(timerPeriod, resolution, proc, player);
}

void PlayerCore::ReleasePlayerRun() {
    KillPendingTimers();
    EndTimerPeriod();
    if (outputDevice != nullptr) {
        outputDevice->Close();
        delete outputDevice;
        outputDevice = nullptr;
    }
}

CMusicEvent* PlayerCore::DueEvent() {
    if (stopRequested) {
        playerRunning = 0;
        return nullptr;
    }
    CMidiTrackData* track = currentSong != nullptr ? currentSong->track : nullptr;
    CMusicEvent* event = track != nullptr ? track->EventAt(eventIndex) : nullptr;
    if (event == nullptr) {
        ReportPlayerError(kPlayerBadPosition);
        playerRunning = 0;
    }
    return event;
}

std::int32_t AddTicks(std::int32_t position, std::int64_t ticks) {
    constexpr std::int64_t kLowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t kHighest = std::numeric_limits<std::int32_t>::max();
    const std::int64_t sum = static_cast<std::int64_t>(position) + ticks;
    return static_cast<std::int32_t>(sum < kLowest ? kLowest : (sum > kHighest ? kHighest : sum));
}

std::int64_t PlayerCore::GapInMs(std::int32_t delta) {
    std::int64_t ticksPerMinute = TicksPerMinute();
    if (ticksPerMinute == 0) {
        playerRunning = 0;
        ReportPlayerError(kPlayerBadTempo);
        return -1;
    }
    // The part of a millisecond a gap leaves over goes with the next gap: cut
    // off at every event, it would play the song faster the more events it
    // has (a note every second lost a millisecond each). The part is kept in
    // 1/ticksPerMinute of a millisecond, so a new tempo rescales it.
    if (ticksPerMinute != gapTicksPerMinute) {
        gapRemainder = gapTicksPerMinute > 0 ? gapRemainder * ticksPerMinute / gapTicksPerMinute : 0;
        gapTicksPerMinute = ticksPerMinute;
    }
    const std::int64_t scaled = static_cast<std::int64_t>(std::max(delta, 0)) * 60000 + gapRemainder;
    gapRemainder = scaled % ticksPerMinute;
    return scaled / ticksPerMinute;
}
