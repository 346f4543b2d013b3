// A Standard MIDI File as the program takes it: the song is built from the
// file (format 0 directly, anything else through the format-1 reader and the
// merge, a MacBinary header dropped), and the whole song is played (Play makes the
// play copy) by the real player on the virtual timer into an output that reads
// every byte it is given.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/platform/midi_output.h"
#include "app/platform/timer_service.h"
#include "app/platform/virtual_timer_service.h"
#include "fuzz/fuzz_support.h"

namespace {

// Virtual milliseconds: every kind of event the player handles is met within
// the first seconds of a song; longer songs only repeat those steps.
constexpr std::uint64_t kLongestPlayMs = 2000;
constexpr std::uint32_t kPollMs = 1000;

// As the program's callback: channel messages of the channels it plays itself
// are taken out of the output (status 0); here those of even channels, so both
// ways through the player are taken.
void onEvent(int, int, CMusicEvent* event) {
    if (event == nullptr) {
        return;
    }
    const std::int32_t kind = event->status & 0xF0;
    if ((kind == kStatusNoteOn || kind == kStatusNoteOff || kind == kStatusControl) &&
        event->channel % 2 == 0) {
        event->status = kStatusDeleted;
    }
}

void onEnd() {}

// Keeps the port's reads from being optimised away, and with them the checks
// on every byte read.
std::uint64_t heardSum = 0;

// Reads every byte the player hands over, so a message pointing outside its
// event is caught, and keeps nothing: an input whose run allocates no more
// than it frees is not run a second time for the leak check.
class ReadingPort final : public MidiOutputPort {
  public:
    bool sendShort(std::uint32_t word) override {
        std::uint8_t bytes[3];
        const std::size_t count = shortMessageBytes(word, bytes);
        for (std::size_t i = 0; i < count; ++i) {
            heardSum += bytes[i];
        }
        return true;
    }
    bool sendLong(const std::uint8_t* bytes, std::size_t count) override {
        for (std::size_t i = 0; i < count; ++i) {
            heardSum += bytes[i];
        }
        return true;
    }
    bool reset() override { return true; }
    bool close() override { return true; }
};

class ReadingOutputs final : public MidiOutputSystem {
  public:
    MidiOpenResult open(int, std::unique_ptr<MidiOutputPort>& port) override {
        port = std::make_unique<ReadingPort>();
        return MidiOpenResult::opened;
    }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceMessages();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = (fuzzsupport::scratchDir() / "song.mid").string();
    fuzzsupport::writeFile(path, data, size);

    CMidiFormat0Data song(path.c_str(), kSongCapacity);
    if (!song.FileOpened()) {
        return 0;
    }
    // A clock of its own for every input, so an input replays at the same
    // virtual times however many ran before it; this thread drives it.
    VirtualTimerService timers;
    static ReadingOutputs outputs;
    TimerService* previousTimers = setTimerService(&timers);
    setMidiOutputSystem(&outputs);
    CMidiPlayback playback;
    // Start mode 1 trims the leading empty measures first; the input's length
    // picks the mode so both are reached without changing the file's bytes.
    playback.Play(song, &onEnd, &onEvent, static_cast<int>(size & 1));
    // The player ticks in steps of a few milliseconds, so a song that lasts
    // for hours (one long delta is enough) would cost millions of timer steps.
    // Past a bound the song is stopped the way the program's stop button does;
    // every event of such a song has been parsed and converted by then anyway.
    const std::uint64_t started = timers.now();
    bool stopped = false;
    while (!playback.JoinFinishedThread()) {
        if (!stopped && timers.now() - started > kLongestPlayMs) {
            playback.Stop(song);
            stopped = true;
        }
        timers.sleep(kPollMs);
    }
    playback.DisposePlayCopy(song);
    setTimerService(previousTimers);
    return 0;
}
