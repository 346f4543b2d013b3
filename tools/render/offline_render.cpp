#include "tools/render/offline_render.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/platform/midi_output.h"
#include "app/platform/virtual_timer_service.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/channel_filter.h"
#include "app/session/instrument_setup.h"
#include "app/session/preparations.h"
#include "tools/render/stderr_capture.h"
#include "tools/render/virtual_clock_audio_backend.h"

namespace {

// The program's engine settings.
constexpr int32_t kBufferBytes = 32768;
constexpr int32_t kBufferCount = 4;
constexpr int32_t kLatencyMs = 100;
constexpr int32_t kPeriodMs = 10;
// How often the driver looks at the playback, in virtual milliseconds. Every
// look is a thread switch; the sound does not depend on it (the tail is cut by
// its content, and silence held back is dropped).
constexpr uint32_t kDriverPollMs = 1000;

// The MIDI output the program would open, without a device behind it.
class NullMidiOutputSystem final : public MidiOutputSystem {
  public:
    MidiOpenResult open(int, std::unique_ptr<MidiOutputPort>& port) override {
        port = makeNullMidiOutput();
        return MidiOpenResult::opened;
    }
};

// What the player's plain-function callbacks reach.
struct PlayerLink {
    const ChannelSwitches* channels = nullptr;
    CVstHostMain* host = nullptr;
    const TimerService* clock = nullptr;
    std::atomic<int> lastIndex{-1};
    std::atomic<uint64_t> lastEventMs{0};
    void (*beforeEvent)(void* user) = nullptr;
    void* beforeEventUser = nullptr;
};
std::atomic<PlayerLink*> activeLink{nullptr};

void onPlayerEvent(int eventIndex, int, CMusicEvent* event) {
    PlayerLink* link = activeLink.load();
    if (link == nullptr || event == nullptr) {
        return;
    }
    if (link->beforeEvent != nullptr) {
        link->beforeEvent(link->beforeEventUser);
    }
    ForwardPlayerEvent(event, *link->channels, *link->host);
    link->lastIndex.store(eventIndex);
    link->lastEventMs.store(link->clock->now());
}

void onPlayerEnd() {}

// Turns the device's frames into the output: drops those before the start,
// holds back runs of silence until sound follows (so the tail can be cut where
// the output fell silent) and stops at a limit.
class OutputShaper {
  public:
    OutputShaper(uint64_t startFrame, const FrameSink& sink) : start_(startFrame), sink_(sink) {}

    // Device frames [first, first + count). Thread: render.
    void take(uint64_t first, const int16_t* samples, uint64_t count) {
        if (first + count <= start_) {
            return;
        }
        if (first < start_) {
            samples += start_ - first;
            count -= start_ - first;
        }
        count = std::min(count, limit_ > seen() ? limit_ - seen() : 0);
        for (uint64_t i = 0; i < count && !failed_;) {
            if (samples[i] == 0) {
                ++pendingZeros_;
                ++i;
                continue;
            }
            uint64_t j = i;
            while (j < count && samples[j] != 0) {
                ++j;
            }
            writeZeros(pendingZeros_);
            pendingZeros_ = 0;
            write(samples + i, j - i);
            i = j;
        }
    }

    // No output frame from `frames` on. Thread: render.
    void setLimit(uint64_t frames) { limit_ = frames; }

    // Output frames seen so far, silence held back included.
    uint64_t seen() const { return written_ + pendingZeros_; }
    uint64_t trailingSilence() const { return pendingZeros_; }
    bool failed() const { return failed_; }

    // Ends the output at `length` frames at most and at least at `minimum`:
    // held-back silence is written up to the minimum. Thread: render.
    void finish(uint64_t minimum, uint64_t length) {
        const uint64_t end = std::min(std::max(minimum, written_), length);
        if (end > written_) {
            writeZeros(end - written_);
        }
        pendingZeros_ = 0;
    }
    uint64_t written() const { return written_; }

  private:
    void write(const int16_t* samples, uint64_t count) {
        if (!failed_ && count > 0 && !sink_(samples, count)) {
            failed_ = true;
        }
        written_ += count;
    }
    void writeZeros(uint64_t count) {
        static const int16_t zeros[4096] = {};
        while (count > 0 && !failed_) {
            const uint64_t n = std::min<uint64_t>(count, 4096);
            write(zeros, n);
            count -= n;
        }
    }

    uint64_t start_;
    uint64_t limit_ = UINT64_MAX;
    const FrameSink& sink_;
    uint64_t written_ = 0;
    uint64_t pendingZeros_ = 0;
    bool failed_ = false;
};

}  // namespace

RenderResult RenderSong(CMidiFormat0Data& song, const RenderJob& job, const FrameSink& sink,
                        const ProgressSink& progress) {
    RenderResult result;
    VirtualTimerService clock;
    NullMidiOutputSystem midiOutputs;
    TimerService* previousTimers = setTimerService(&clock);
    MidiOutputSystem* previousOutputs = setMidiOutputSystem(&midiOutputs);

    auto device = std::make_unique<VirtualClockAudioBackend>(clock);
    VirtualClockAudioBackend& backend = *device;
    WaveDoneQueue finishedBuffers;
    auto host = std::make_unique<CVstHostMain>(&finishedBuffers, -1, kBufferBytes, kBufferCount,
                                               kLatencyMs, kPeriodMs, std::move(device));
    {
        StderrCapture capture;
        const int loaded = LoadInstrument(*host, job.pluginPath, job.program);
        if (loaded == 1 && job.preparations != nullptr) {
            ApplyAllPreparations(*host, *job.preparations);
        }
        const std::string said = capture.finish();
        std::fputs(said.c_str(), stderr);
        if (loaded != 1) {
            result.error = "cannot load the instrument " + job.pluginPath;
        } else if (job.program < 0 || job.program >= host->plugin(0)->numPrograms()) {
            result.error = "the instrument has no program " + std::to_string(job.program) +
                           " (0 to " + std::to_string(host->plugin(0)->numPrograms() - 1) + ")";
        } else if (!said.empty()) {
            result.error = "the instrument reported a problem with its sample set";
        }
    }
    if (result.error.empty() && !host->start(RenderDrive::caller)) {
        result.error = "the audio device did not start";
    }
    if (!result.error.empty()) {
        host.reset();
        setMidiOutputSystem(previousOutputs);
        setTimerService(previousTimers);
        return result;
    }

    ChannelSwitches channels;
    for (int c = 0; c < kChannelCount; ++c) {
        channels.set(c, job.channels[static_cast<std::size_t>(c)]);
    }
    PlayerLink link;
    link.channels = &channels;
    link.host = host.get();
    link.clock = &clock;

    const uint64_t playMs = clock.now();
    link.lastEventMs.store(playMs);
    const uint64_t startFrame =
        backend.frameAt(playMs) + static_cast<uint64_t>(host->latencyFrames());
    OutputShaper output(startFrame, sink);

    // The render passes run as timer events of the virtual clock, every period,
    // like the program's render thread: on whichever thread holds the clock,
    // so a pass costs no thread switch, and in one order with the player's
    // events.
    struct RenderTicks {
        VirtualTimerService* clock;
        CVstHostMain* host;
        VirtualClockAudioBackend* backend;
        WaveDoneQueue* finishedBuffers;
        OutputShaper* output;
        std::vector<int16_t> chunk = std::vector<int16_t>(8192);
        // Set by the driver once the playback thread has ended: then songEnd
        // holds the output frame at which the song's last event sounds.
        std::atomic<bool> playbackOver{false};
        std::atomic<uint64_t> songEnd{0};
        std::atomic<bool> done{false};
        std::atomic<uint64_t> frames{0};

        uint64_t nextPassMs = 0;

        static void tick(std::uint32_t, void* user) {
            auto* self = static_cast<RenderTicks*>(user);
            self->catchUp();
            if (!self->done.load() &&
                self->clock->setEvent(static_cast<uint32_t>(self->nextPassMs - self->clock->now()),
                                      1, &RenderTicks::tick, self) == 0) {
                self->done.store(true);
            }
        }

        // Runs the pass that is due now, if it has not run yet. The player's
        // event callback calls this first, so the passes keep their times
        // whatever the order of the clock's events, and an event that falls on
        // a pass's time is stamped after that pass. Thread: the clock's (timer
        // events, the player's callback).
        void catchUp() {
            if (done.load() || clock->now() < nextPassMs) {
                return;
            }
            nextPassMs = clock->now() + static_cast<uint64_t>(kPeriodMs);
            if (playbackOver.load()) {
                output->setLimit(songEnd.load() + kMaxTailFrames);
            }
            const uint64_t due = backend->position();
            while (backend->played() < due) {
                const uint64_t first = backend->played();
                const uint64_t n = backend->playUpTo(due, chunk.data(), chunk.size());
                finishedBuffers->drain(
                    [this](WaveHeader* header) { host->onWaveBufferDone(header); });
                output->take(first, chunk.data(), n);
            }
            frames.store(output->seen());
            if (output->failed() || finished()) {
                done.store(true);
                return;
            }
            host->renderPass();
        }

        bool finished() {
            if (!playbackOver.load()) {
                return false;
            }
            const uint64_t end = songEnd.load();
            const uint64_t limit = end + kMaxTailFrames;
            if (output->seen() >= limit || (output->seen() >= end + kSilentFramesToEnd &&
                                            output->trailingSilence() >= kSilentFramesToEnd)) {
                output->finish(end, limit);
                return true;
            }
            return false;
        }
    };
    RenderTicks ticks{&clock, host.get(), &backend, &finishedBuffers, &output};
    ticks.nextPassMs = clock.now();
    RenderTicks::tick(0, &ticks);
    link.beforeEvent = [](void* user) { static_cast<RenderTicks*>(user)->catchUp(); };
    link.beforeEventUser = &ticks;

    activeLink.store(&link);
    Play(song, &onPlayerEnd, &onPlayerEvent, 0);
    const CMidiFormat0Data* played = song.playCopy;
    const int eventCount = played != nullptr && played->track != nullptr ? played->track->count : 0;
    for (;;) {
        if (!ticks.playbackOver.load() && Playback().JoinFinishedThread()) {
            const uint64_t lastFrame = backend.frameAt(link.lastEventMs.load()) +
                                       static_cast<uint64_t>(host->latencyFrames());
            ticks.songEnd.store(lastFrame > startFrame ? lastFrame - startFrame : 0);
            ticks.playbackOver.store(true);
        }
        if (ticks.done.load()) {
            break;
        }
        if (progress) {
            RenderProgress now;
            now.songShare = ticks.playbackOver.load() || eventCount <= 0
                                ? 1.0
                                : std::clamp((link.lastIndex.load() + 1.0) / eventCount, 0.0, 1.0);
            now.frames = ticks.frames.load();
            progress(now);
        }
        clock.sleep(kDriverPollMs);
    }
    if (!ticks.playbackOver.load()) {
        // The output failed midway: end the playback as the program's stop does.
        Stop(song);
        while (!Playback().JoinFinishedThread()) {
            clock.sleep(kDriverPollMs);
        }
    }
    activeLink.store(nullptr);
    host->stop();
    host.reset();
    setMidiOutputSystem(previousOutputs);
    setTimerService(previousTimers);

    result.frames = output.written();
    result.ok = !output.failed();
    if (!result.ok) {
        result.error = "writing the sound failed";
    }
    return result;
}
