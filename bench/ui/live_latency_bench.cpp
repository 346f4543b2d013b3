// From a key press or an incoming MIDI message to the note's first frame in the
// output stream. The engine stamps every message one latency (110 ms, 4851
// frames) ahead of the play position; live play should add nothing to that.
//
// - VirtualClock: the device and the passes advance by hand in the render
//   thread's rhythm, and the note arrives at every phase of a period; the
//   counters give the frames from the play position at arrival to the first
//   sounding frame played.
// - RealTime: the null device plays by the steady clock with the engine's own
//   render thread; what it played is recorded, and each onset is measured from
//   the play position read just before the note arrived.
// - Callback: the low-latency mode on a device that asks for blocks of 64, 128
//   or 256 frames and plays each block after the one it is playing (two
//   periods, as the real device runs). The note arrives at every phase
//   between two callbacks; the counters give the frames from its arrival to
//   its first frame leaving the device.
// - CallCost: the time of the call on the arriving thread itself.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QKeyEvent>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/platform/clocked_audio_backend.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/channel_filter.h"
#include "app/session/live_input.h"
#include "app/ui/live_keyboard.h"

namespace {

constexpr double kFramesPerMs = 44.1;
constexpr uint64_t kPeriodFrames = 441;

// Sends a note on (true) or its note off (false) the way one live source does.
using Strike = std::function<void(bool on)>;
using MakeStrike = std::function<Strike(CVstHostMain&)>;

Strike midiPort(CVstHostMain& engine) {
    auto channels = std::make_shared<ChannelSwitches>();
    auto sink = std::make_shared<EngineMidiSink>(engine);
    auto input = std::make_shared<LiveInput>(*sink, *channels);
    return [channels, sink, input](bool on) {
        const std::uint8_t bytes[] = {static_cast<std::uint8_t>(on ? 0x93 : 0x83), 60,
                                      static_cast<std::uint8_t>(on ? 100 : 0)};
        input->feed(bytes, sizeof bytes);
    };
}

Strike computerKey(CVstHostMain& engine) {
    auto keyboard =
        std::make_shared<LiveKeyboard>(&engine, nullptr, LiveKeyboard::KeyIdentity::keyCode);
    return [keyboard](bool on) {
        QKeyEvent event(on ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Q, Qt::NoModifier);
        if (on) {
            keyboard->keyPress(&event);
        } else {
            keyboard->keyRelease(&event);
        }
    };
}

// The fake instrument sounds velocity / 127 from a note on to its note off.
bool loadInstrument(CVstHostMain& engine) {
    if (engine.loadPlugin(0, FAKE_INSTRUMENT_PATH) != 1) {
        return false;
    }
    engine.resumePlugin(0);
    return true;
}

void report(benchmark::State& state, int64_t shortest, int64_t longest, int32_t latency) {
    state.counters["frames_min"] = static_cast<double>(shortest);
    state.counters["frames_max"] = static_cast<double>(longest);
    state.counters["ms_min"] = static_cast<double>(shortest) / kFramesPerMs;
    state.counters["ms_max"] = static_cast<double>(longest) / kFramesPerMs;
    state.counters["latency_frames"] = latency;
}

struct VirtualRig {
    WaveDoneQueue owner;
    ManualAudioBackend* backend = nullptr;
    std::unique_ptr<CVstHostMain> engine;
    uint64_t played = 0;

    VirtualRig() {
        auto device = std::make_unique<ManualAudioBackend>();
        backend = device.get();
        engine = std::make_unique<CVstHostMain>(&owner, -1, 32768, 4, 100, 10, std::move(device));
    }

    // Plays frames; returns the position of the first non-zero one, or -1.
    int64_t play(uint64_t frames) {
        std::vector<int16_t> out(frames);
        const uint64_t n = backend->advance(frames, out.data());
        owner.drain([this](WaveHeader* h) { engine->onWaveBufferDone(h); });
        int64_t first = -1;
        for (uint64_t i = 0; i < n && first < 0; ++i) {
            if (out[i] != 0) {
                first = static_cast<int64_t>(played + i);
            }
        }
        played += n;
        return first;
    }
};

void VirtualClock(benchmark::State& state, const MakeStrike& make) {
    VirtualRig rig;
    if (!loadInstrument(*rig.engine) || !rig.engine->start(RenderDrive::caller)) {
        state.SkipWithError("engine did not start");
        return;
    }
    const Strike strike = make(*rig.engine);
    int64_t shortest = std::numeric_limits<int64_t>::max();
    int64_t longest = 0;
    uint64_t phase = 0;
    for (auto _ : state) {
        // Silence, then a pass, then the note `phase` frames into the period.
        for (int i = 0; i < 15; ++i) {
            rig.engine->renderPass();
            rig.play(kPeriodFrames);
        }
        rig.engine->renderPass();
        rig.play(phase);
        const auto arrived = static_cast<int64_t>(rig.engine->device().position());
        strike(true);
        int64_t sounded = -1;
        uint64_t rest = kPeriodFrames - phase;
        for (int i = 0; i < 40 && sounded < 0; ++i) {
            sounded = rig.play(rest);
            rig.engine->renderPass();
            rest = kPeriodFrames;
        }
        strike(false);
        if (sounded < 0) {
            state.SkipWithError("the note never sounded");
            break;
        }
        shortest = std::min(shortest, sounded - arrived);
        longest = std::max(longest, sounded - arrived);
        phase = (phase + 37) % kPeriodFrames;
    }
    report(state, shortest, longest, rig.engine->latencyFrames());
    rig.engine->stop();
}

void Callback(benchmark::State& state, const MakeStrike& make) {
    VirtualRig rig;
    rig.backend->setCallbackMode(true);
    if (!loadInstrument(*rig.engine) || !rig.engine->start(RenderDrive::device) ||
        !rig.engine->isCallbackDriven()) {
        state.SkipWithError("engine did not start in the low-latency mode");
        return;
    }
    const auto buffer = static_cast<int64_t>(state.range(0));
    const Strike strike = make(*rig.engine);
    std::vector<int16_t> out(static_cast<size_t>(buffer));
    int64_t shortest = std::numeric_limits<int64_t>::max();
    int64_t longest = 0;
    int64_t phase = 1;
    for (auto _ : state) {
        // Callback k renders the block that starts playing at (k + 1) * buffer;
        // the note arrives `phase` frames after callback k, in 1..buffer.
        rig.backend->callback(static_cast<uint32_t>(buffer), out.data());
        strike(true);
        int64_t sounded = -1;
        for (int64_t k = 1; k <= 4 && sounded < 0; ++k) {
            rig.backend->callback(static_cast<uint32_t>(buffer), out.data());
            const auto first =
                std::find_if(out.begin(), out.end(), [](int16_t v) { return v != 0; });
            if (first != out.end()) {
                sounded = (k + 1) * buffer + (first - out.begin());
            }
        }
        strike(false);
        rig.backend->callback(static_cast<uint32_t>(buffer), out.data());
        if (sounded < 0) {
            state.SkipWithError("the note never sounded");
            break;
        }
        shortest = std::min(shortest, sounded - phase);
        longest = std::max(longest, sounded - phase);
        phase = (phase + 37) % buffer + 1;
    }
    report(state, shortest, longest, 0);
    state.counters["buffer_frames"] = static_cast<double>(buffer);
    rig.engine->stop();
}

std::vector<int16_t> readWavFrames(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (size_t i = 12; i + 8 <= bytes.size();) {
        uint32_t size = 0;
        std::memcpy(&size, &bytes[i + 4], 4);
        if (std::memcmp(&bytes[i], "data", 4) == 0) {
            const size_t available = std::min<size_t>(size, bytes.size() - i - 8);
            std::vector<int16_t> frames(available / 2);
            std::memcpy(frames.data(), &bytes[i + 8], frames.size() * 2);
            return frames;
        }
        i += 8 + size + (size & 1);
    }
    return {};
}

void RealTime(benchmark::State& state, const MakeStrike& make) {
    const auto wav = std::filesystem::temp_directory_path() /
                     ("korvane-live-latency-" + std::to_string(getpid()) + ".wav");
    std::vector<int64_t> arrivals;
    int32_t latency = 0;
    uint64_t late = 0;
    {
        WaveDoneQueue owner;
        CVstHostMain engine(&owner, -1, 32768, 4, 100, 10,
                            std::make_unique<ClockedAudioBackend>(wav.string()));
        // No UI thread here: this one hands the finished buffers back.
        std::atomic<bool> done{false};
        std::thread requeue([&] {
            while (!done.load()) {
                owner.drain([&](WaveHeader* h) { engine.onWaveBufferDone(h); });
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
        if (!loadInstrument(engine) || !engine.start()) {
            done.store(true);
            requeue.join();
            state.SkipWithError("engine did not start");
            return;
        }
        const Strike strike = make(engine);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        int n = 0;
        for (auto _ : state) {
            // Past the previous note's sound (it ends a latency after its note
            // off), and off the period's grid, so arrivals fall at every phase.
            std::this_thread::sleep_for(std::chrono::microseconds(200000 + 1300 * (n++ % 8)));
            arrivals.push_back(engine.device().position());
            strike(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(60));
            strike(false);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        latency = engine.latencyFrames();
        late = engine.latePasses();
        engine.stop();
        done.store(true);
        requeue.join();
        engine.suspendPlugin(0);
        engine.unloadPlugin(0);
    }
    const std::vector<int16_t> frames = readWavFrames(wav);
    std::filesystem::remove(wav);
    std::vector<int64_t> distances;
    for (int64_t arrived : arrivals) {
        const auto from = frames.begin() + std::min<int64_t>(arrived, frames.size());
        const auto onset = std::find_if(from, frames.end(), [](int16_t v) { return v != 0; });
        if (onset == frames.end()) {
            state.SkipWithError("a note never sounded");
            return;
        }
        distances.push_back((onset - frames.begin()) - arrived);
    }
    std::sort(distances.begin(), distances.end());
    // A render thread held up for longer than the latency (a loaded machine)
    // loses frames, which play as silence, and a note sent meanwhile sounds
    // late: late_passes says how often it happened.
    const auto onTime = std::count_if(distances.begin(), distances.end(), [&](int64_t d) {
        return d >= latency && d < latency + static_cast<int64_t>(kPeriodFrames);
    });
    const int64_t shortest = distances.front();
    const int64_t longest = distances.back();
    state.counters["frames_median"] = static_cast<double>(distances[distances.size() / 2]);
    state.counters["on_time"] = static_cast<double>(onTime) / static_cast<double>(distances.size());
    report(state, shortest, longest, latency);
    state.counters["late_passes"] = static_cast<double>(late);
}

template <typename Make>
void CallCost(benchmark::State& state, Make make) {
    VirtualRig rig;
    if (!loadInstrument(*rig.engine) || !rig.engine->start(RenderDrive::caller)) {
        state.SkipWithError("engine did not start");
        return;
    }
    const Strike strike = make(*rig.engine);
    int n = 0;
    for (auto _ : state) {
        strike(n % 2 == 0);
        if (++n % 512 == 0) {  // empty the store as the passes would
            state.PauseTiming();
            rig.engine->renderPass();
            rig.play(kPeriodFrames);
            state.ResumeTiming();
        }
    }
    rig.engine->stop();
}

BENCHMARK_CAPTURE(VirtualClock, midi_message, MakeStrike(midiPort))->Iterations(441);
BENCHMARK_CAPTURE(VirtualClock, key_press, MakeStrike(computerKey))->Iterations(441);
// The recording instrument keeps its first 4096 events: 2048 notes at most.
BENCHMARK_CAPTURE(Callback, midi_message, MakeStrike(midiPort))
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(512);
BENCHMARK_CAPTURE(Callback, key_press, MakeStrike(computerKey))
    ->Arg(64)
    ->Arg(128)
    ->Arg(256)
    ->Iterations(512);
BENCHMARK_CAPTURE(RealTime, midi_message, MakeStrike(midiPort))
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(RealTime, key_press, MakeStrike(computerKey))
    ->Iterations(24)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(CallCost, midi_message, MakeStrike(midiPort));
BENCHMARK_CAPTURE(CallCost, key_press, MakeStrike(computerKey));

}  // namespace
