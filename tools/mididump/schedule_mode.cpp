/*
 * Plays a song through the real player, with the virtual timer and a recording MIDI output
 * installed as the process-wide services, and logs each callback and each outgoing message to a
 * FILE. The callbacks are plain function pointers, so they share file-scope state: the output
 * FILE, the virtual time when Play started, and a mutex serializing writes from the player's
 * thread. WriteSchedule sets that state, swaps the services in, plays a copy and polls until the
 * player thread ends, then restores the previous services. Because the state is global, only one
 * schedule can run at a time.
 */
#include "tools/mididump/schedule_mode.h"

#include <cinttypes>
#include <mutex>

#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/platform/recording_midi_output.h"
#include "app/platform/timer_service.h"
#include "app/platform/virtual_timer_service.h"

namespace {

// The callbacks are plain functions; they reach the output through these.
std::mutex outputMutex;
std::FILE* scheduleOut = nullptr;
std::uint64_t playStart = 0;

std::uint64_t sincePlay() {
    // Valid only while WriteSchedule has the virtual timer installed; times are relative to Play.
    return timerService().now() - playStart;
}

void onEvent(int eventIndex, int tickPosition, CMusicEvent* event) {
    std::lock_guard lock(outputMutex);
    if (event == nullptr) {
        // A null event is the start announcement, so its four event fields print as "-".
        std::fprintf(scheduleOut, "cb %" PRIu64 " %d %d - - - -\n", sincePlay(), eventIndex,
                     tickPosition);
        return;
    }
    std::fprintf(scheduleOut, "cb %" PRIu64 " %d %d %02X %d %d %d\n", sincePlay(), eventIndex,
                 tickPosition, static_cast<unsigned>(event->status) & 0xFFu, event->channel,
                 event->note, event->velocity);
}

void onEnd() {
    std::lock_guard lock(outputMutex);
    std::fprintf(scheduleOut, "end %" PRIu64 "\n", sincePlay());
}

void onMessage(const RecordedMidiMessage& message) {
    // Only short and long messages are logged; other recorded kinds are ignored.
    if (message.kind != RecordedMidiMessage::Kind::shortMessage &&
        message.kind != RecordedMidiMessage::Kind::longMessage) {
        return;
    }
    std::lock_guard lock(outputMutex);
    std::fprintf(scheduleOut, "out %" PRIu64 " ", message.timeMs - playStart);
    for (std::uint8_t byte : message.bytes) {
        std::fprintf(scheduleOut, "%02X", byte);
    }
    std::fputc('\n', scheduleOut);
}

}  // namespace

void WriteSchedule(const CMidiFormat0Data& song, std::FILE* out) {
    VirtualTimerService timers;
    RecordingMidiOutputSystem outputs;
    CMidiPlayback playback;
    outputs.setListener(&onMessage);
    scheduleOut = out;
    TimerService* previousTimers = setTimerService(&timers);
    MidiOutputSystem* previousOutputs = setMidiOutputSystem(&outputs);
    {
        // Play keeps its copy in the song it plays; the caller's song stays as
        // it was loaded.
        CMidiFormat0Data played(song, kSongCapacity);
        // Taken just before Play, so the earliest lines show times near 0.
        playStart = timers.now();
        playback.Play(played, &onEnd, &onEvent, 0);
        // Each virtual sleep moves virtual time forward, which lets the player progress until its
        // thread can be joined.
        while (!playback.JoinFinishedThread()) {
            timers.sleep(100);
        }
    }
    // The services are restored in the reverse order of installation, after the copy of the song
    // has been destroyed.
    setMidiOutputSystem(previousOutputs);
    setTimerService(previousTimers);
    scheduleOut = nullptr;
}
