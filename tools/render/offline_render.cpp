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
    RenderTicks* ticks = nullptr;
    std::atomic<int> lastIndex{-1};
    std::atomic<uint64_t> lastEventMs{0};
};
std::atomic<PlayerLink*> activeLink{nullptr};

void onPlayerEvent(int eventIndex, int, CMusicEvent* event) {
    PlayerLink* link = activeLink.load();
    if (link == nullptr || event == nullptr) {
        return;
    }
    // The passes due by now run before the event reaches the engine.
    link->ticks->catchUp();
    ForwardPlayerEvent(event, *link->channels, *link->host);
    link->lastIndex.store(eventIndex);
    link->lastEventMs.store(link->clock->now());
}

void onPlayerEnd() {}

}  // namespace

RenderResult RenderSong(CMidiFormat0Data& song, const RenderJob& job, const FrameSink& sink,
                        const ProgressSink& progress) {
    RenderResult result;
    VirtualTimerService clock;
    NullMidiOutputSystem midiOutputs;
    const ServicesInPlace services(clock, midiOutputs);

    // The LV2 instrument, when it plays, lives outside the engine: it must
    // outlast it, so it is declared first.
    std::unique_ptr<lv2host::VstBridge> lv2Instrument;
    auto device = std::make_unique<VirtualClockAudioBackend>(clock);
    VirtualClockAudioBackend& backend = *device;
    WaveDoneQueue finishedBuffers;
    std::unique_ptr<CVstHostMain> host = MakeEngine(&finishedBuffers, std::move(device));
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
                                          lv2Instrument);
            loaded = loadError.empty() ? 1 : 0;
        }
        const std::string said = capture.finish();
        std::fputs(said.c_str(), stderr);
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
    OutputShaper output(startFrame, sink);
    RenderTicks ticks(clock, *host, backend, finishedBuffers, output);
    ticks.start();

    PlayerLink link;
    link.channels = &channels;
    link.host = host.get();
    link.clock = &clock;
    link.ticks = &ticks;
    link.lastEventMs.store(playMs);

    activeLink.store(&link);
    Play(song, &onPlayerEnd, &onPlayerEvent, 0);
    const CMidiFormat0Data* played = song.playCopy;
    const int eventCount = played != nullptr && played->track != nullptr ? played->track->count : 0;
    for (;;) {
        if (!ticks.playbackOver() && Playback().JoinFinishedThread()) {
            const uint64_t lastFrame = backend.frameAt(link.lastEventMs.load()) +
                                       static_cast<uint64_t>(host->latencyFrames());
            ticks.playbackEnded(lastFrame > startFrame ? lastFrame - startFrame : 0);
        }
        if (ticks.done()) {
            break;
        }
        if (progress) {
            RenderProgress now;
            now.songShare = ticks.playbackOver() || eventCount <= 0
                                ? 1.0
                                : std::clamp((link.lastIndex.load() + 1.0) / eventCount, 0.0, 1.0);
            now.frames = ticks.frames();
            progress(now);
        }
        clock.sleep(kDriverPollMs);
    }
    if (!ticks.playbackOver()) {
        // The output failed midway: end the playback as the program's stop does.
        Stop(song);
        while (!Playback().JoinFinishedThread()) {
            clock.sleep(kDriverPollMs);
        }
    }
    activeLink.store(nullptr);
    host->stop();
    host.reset();

    result.frames = output.written();
    result.ok = !output.failed();
    if (!result.ok) {
        result.error = "writing the sound failed";
    }
    return result;
}
