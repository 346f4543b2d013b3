#include "tools/render/offline_render.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "app/host/vst_host_main.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/platform/midi_output.h"
#include "app/platform/virtual_timer_service.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/channel_filter.h"
#include "app/session/engine_setup.h"
#include "app/session/preparations.h"
#include "tools/lv2host/vst_bridge.h"
#include "tools/render/lv2_instrument_load.h"
#include "tools/render/output_shaper.h"
#include "tools/render/render_ticks.h"
#include "tools/render/stderr_capture.h"
#include "tools/render/virtual_clock_audio_backend.h"

namespace {

// How long the driver sleeps between looks at the playback, in virtual
// milliseconds. The player's end callback tells the passes that the song is
// over, and the progress is reported from a timer event, so the driver only
// has to wait for the end: every look is a thread switch, which on a loaded
// machine may cost more than a pass, so it looks once per virtual hour.
constexpr uint32_t kDriverPollMs = 60 * 60 * 1000;
// How often the progress is reported, in virtual milliseconds.
constexpr uint32_t kProgressMs = 1000;

// The MIDI output the program would open, without a device behind it.
class NullMidiOutputSystem final : public MidiOutputSystem {
  public:
    MidiOpenResult open(int, std::unique_ptr<MidiOutputPort>& port) override {
        port = makeNullMidiOutput();
        return MidiOpenResult::opened;
    }
};

// The player and the engine reach the timer and the MIDI output through
// process-wide services: the render's own take their place for as long as it
// runs, and the previous ones come back on every way out.
class ServicesInPlace {
  public:
    ServicesInPlace(TimerService& timers, MidiOutputSystem& midiOutputs)
        : previousTimers_(setTimerService(&timers)),
          previousOutputs_(setMidiOutputSystem(&midiOutputs)) {}
    ~ServicesInPlace() {
        setMidiOutputSystem(previousOutputs_);
        setTimerService(previousTimers_);
    }
    ServicesInPlace(const ServicesInPlace&) = delete;
    ServicesInPlace& operator=(const ServicesInPlace&) = delete;

  private:
    TimerService* previousTimers_;
    MidiOutputSystem* previousOutputs_;
};

// What the player's plain-function callbacks reach.
struct PlayerLink {
    const ChannelSwitches* channels = nullptr;
    CVstHostMain* host = nullptr;
    const TimerService* clock = nullptr;
    const VirtualClockAudioBackend* backend = nullptr;
    RenderTicks* ticks = nullptr;
    uint64_t startFrame = 0;  // the output's first frame on the device
    std::atomic<int> lastIndex{-1};
    std::atomic<uint64_t> lastEventMs{0};

    // The output frame at which the song's last event sounds. Thread: any.
    uint64_t songEnd() const {
        const uint64_t lastFrame =
            backend->frameAt(lastEventMs.load()) + static_cast<uint64_t>(host->latencyFrames());
        return lastFrame > startFrame ? lastFrame - startFrame : 0;
    }
};
void onPlayerEvent(PlayerLink* link, int eventIndex, CMusicEvent* event) {
    if (event == nullptr) {
        return;
    }
    // The passes due by now run before the event reaches the engine.
    link->ticks->catchUp();
    // Once the output is complete or failed no pass takes events out of the
    // engine's store any more: the rest of the song only runs out the clock.
    if (link->ticks->done()) {
        return;
    }
    ForwardPlayerEvent(event, *link->channels, *link->host);
    link->lastIndex.store(eventIndex);
    link->lastEventMs.store(link->clock->now());
}

// The player has dispatched its last event. Telling the passes here, on the
// thread that holds the clock, lets them cut the tail without the driver
// having to wake up and look.
void onPlayerEnd(PlayerLink* link) {
    if (!link->ticks->playbackOver()) {
        link->ticks->playbackEnded(link->songEnd());
    }
}

// What the progress timer reaches.
struct ProgressLink {
    VirtualTimerService* clock = nullptr;
    const RenderTicks* ticks = nullptr;
    const PlayerLink* player = nullptr;
    const ProgressSink* sink = nullptr;
    int eventCount = 0;
};

// Reports the progress every kProgressMs of the clock until the passes end.
// Thread: timer.
void onProgressTimer(std::uint32_t, void* user) {
    auto* link = static_cast<ProgressLink*>(user);
    RenderProgress now;
    now.songShare =
        link->ticks->playbackOver() || link->eventCount <= 0
            ? 1.0
            : std::clamp((link->player->lastIndex.load() + 1.0) / link->eventCount, 0.0, 1.0);
    now.frames = link->ticks->frames();
    (*link->sink)(now);
    if (!link->ticks->done()) {
        link->clock->setEvent(kProgressMs, 1, &onProgressTimer, link);
    }
}

}  // namespace

RenderResult RenderSong(CMidiFormat0Data& song, const RenderJob& job, const FrameSink& sink,
                        const ProgressSink& progress) {
    RenderResult result;
    VirtualTimerService clock;
    NullMidiOutputSystem midiOutputs;
    const ServicesInPlace services(clock, midiOutputs);
    // This render's own player, gone before the clock it runs on.
    CMidiPlayback playback;

    // The LV2 instrument, when it plays, lives outside the engine: it must
    // outlast it, so it is declared first.
    std::unique_ptr<lv2host::VstBridge> lv2Instrument;
    auto device = std::make_unique<VirtualClockAudioBackend>(clock);
    VirtualClockAudioBackend& backend = *device;
    WaveDoneQueue finishedBuffers;
    const WaveFormat standard;
    const bool plain = job.format.formatTag == standard.formatTag &&
                       job.format.channels == standard.channels &&
                       job.format.samplesPerSec == standard.samplesPerSec &&
                       job.format.bitsPerSample == standard.bitsPerSample;
    std::unique_ptr<CVstHostMain> host =
        plain ? MakeEngine(&finishedBuffers, std::move(device))
              : MakeEngine(&finishedBuffers, std::move(device), job.format);
    {
        StderrCapture capture;
        int loaded = 0;
        std::string loadError;
        if (job.lv2Bundle.empty()) {
            loaded = LoadInstrument(*host, job.pluginPath, job.program);
            if (loaded == 1 && job.preparations != nullptr) {
                // A freshly loaded instrument: nothing to clear first.
                ApplySettingsBlock(*host, *job.preparations, nullptr);
            }
            loadError = "cannot load the instrument " + job.pluginPath;
        } else {
            loadError = LoadLv2Instrument(*host, job.lv2Bundle, job.preparations, job.program,
                                          lv2Instrument, job.soundSet, &result.warnings, job.ports);
            loaded = loadError.empty() ? 1 : 0;
        }
        const std::string said = capture.finish();
        std::fputs(said.c_str(), stderr);
        for (const std::string& warning : result.warnings) {
            std::fprintf(stderr, "korvane-render: warning: %s\n", warning.c_str());
        }
        if (loaded != 1) {
            result.error = loadError;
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
        return result;
    }

    ChannelSwitches channels;
    for (int c = 0; c < kChannelCount; ++c) {
        channels.set(c, job.channels[static_cast<std::size_t>(c)]);
    }

    const uint64_t playMs = clock.now();
    const uint64_t startFrame =
        backend.frameAt(playMs) + static_cast<uint64_t>(host->latencyFrames());
    OutputShaper output(startFrame, sink, backend.wordsPerFrame());
    RenderTicks ticks(clock, *host, backend, finishedBuffers, output);
    ticks.start();

    PlayerLink link;
    link.channels = &channels;
    link.host = host.get();
    link.clock = &clock;
    link.backend = &backend;
    link.ticks = &ticks;
    link.startFrame = startFrame;
    link.lastEventMs.store(playMs);

    playback.Play(
        song, [&link] { onPlayerEnd(&link); },
        [&link](int eventIndex, int, CMusicEvent* event) {
            onPlayerEvent(&link, eventIndex, event);
        },
        0);
    ProgressLink progressLink;
    if (progress) {
        const CMidiFormat0Data* played = song.playCopy;
        progressLink.clock = &clock;
        progressLink.ticks = &ticks;
        progressLink.player = &link;
        progressLink.sink = &progress;
        progressLink.eventCount =
            played != nullptr && played->track != nullptr ? played->track->count : 0;
        onProgressTimer(0, &progressLink);
    }
    // The playback thread and the passes run on the clock while the driver
    // sleeps; it wakes once both are over (nothing else is left to move time
    // to), or after kDriverPollMs.
    for (;;) {
        if (!ticks.playbackOver() && playback.JoinFinishedThread()) {
            // A playback that ended without its end callback.
            ticks.playbackEnded(link.songEnd());
        }
        if (ticks.done()) {
            break;
        }
        clock.sleep(kDriverPollMs);
    }
    if (!ticks.playbackOver()) {
        // The output failed midway: end the playback as the program's stop does.
        playback.Stop(song);
    }
    // The end callback comes before the playback thread is done with the song.
    while (!playback.JoinFinishedThread()) {
        clock.sleep(kDriverPollMs);
    }
    host->stop();
    host.reset();

    result.frames = output.written();
    result.ok = !output.failed();
    if (!result.ok) {
        result.error = "writing the sound failed";
    }
    return result;
}
