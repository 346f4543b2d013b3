// korvane.lv2's costs on the classic sample set (and the concert grand where
// named), beside the VST 2 instrument's
// render pass in the same run: run() with 16 voices over 882 frames (20 ms at
// 44.1 kHz) with the editor's notify port connected, run() with 64 voices over
// a 128-frame block (2.9 ms), the same under a 19-step scale with a stretch
// (its goal: within 2 % of the untuned run), the same with the sustain pedal
// down and the strings answering at full (its goal: within 1.25 times the run
// without them, which plays the same voices), 64 keys played and let ring
// down into silence with the strings and without, instantiation, the time from the first run()
// until every one of the 128 keys is prepared and swapped in (worker on its
// own thread, as hosts run it), and the resident memory with 0, 24 and 128
// prepared keys.
#include <benchmark/benchmark.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>
#include <malloc.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/lv2/lv2_instrument.h"
#include "plugin/sampler/sampler_effect.h"
#include "tools/lv2kit/atom_sequence.h"
#include "tools/lv2kit/urid_map.h"
#include "tools/lv2kit/worker.h"

namespace {

constexpr std::int32_t kFrames = 882;
const std::string kBundle = KORVANE_LV2_DIR "/korvane.lv2";

std::intptr_t quietHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

bool haveBundle(benchmark::State& state) {
    if (!std::filesystem::exists(kBundle + "/SampleData/samples.txt")) {
        state.SkipWithError("no korvane.lv2 with its SampleData in " KORVANE_LV2_DIR);
        return false;
    }
    return true;
}

// A host: urid:map, and a worker thread whose answers are handed back after each run().
class BenchHost {
  public:
    BenchHost() {
        features_ = {{LV2_URID__map, urids_.mapFeature()},
                     {LV2_WORKER__schedule, worker_.scheduleFeature()}};
        pointers_ = {&features_[0], &features_[1], nullptr};
        sequence_.clear(urids_.map(LV2_ATOM__Sequence));
    }
    ~BenchHost() { stop(); }

    // `soundSet`: the classic set unless a benchmark asks for the concert grand.
    bool create(double rate = 44100.0, controls::SoundSet soundSet = controls::SoundSet::kClassic) {
        instrument_ = Lv2Instrument::create(rate, kBundle.c_str(), pointers_.data());
        if (instrument_ == nullptr) {
            return false;
        }
        controls_.assign(lv2ports::kPortCount, 0.0f);
        controls_[lv2ports::kBendRange] = 2.0f;
        controls_[lv2ports::kPolyphony] = static_cast<float>(lv2ports::kPolyphonyDefault);
        controls_[lv2ports::kReferencePitch] = lv2ports::kReferencePitchDefault;
        controls_[lv2ports::kStretch] = lv2ports::kStretchDefault;
        controls_[lv2ports::kWidth] = controls::info(controls::Control::kWidth).fallback;
        controls_[lv2ports::kSoundSet] = static_cast<float>(soundSet);
        for (int key = 0; key < lv2ports::kKeyCount; ++key) {
            controls_[lv2ports::strengthPort(key)] = 2.0f;
        }
        for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
            if (lv2ports::isControlPort(port)) {
                instrument_->connectPort(port, &controls_[port]);
            }
        }
        left_.assign(kFrames, 0.0f);
        right_.assign(kFrames, 0.0f);
        instrument_->connectPort(lv2ports::kMidiIn, sequence_.data());
        instrument_->connectPort(lv2ports::kOutLeft, left_.data());
        instrument_->connectPort(lv2ports::kOutRight, right_.data());
        instrument_->connectPort(lv2ports::kNotify, notify_.data());
        resetNotify();
        instrument_->activate();
        worker_.start([this](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                             std::uint32_t size, const void* data) {
            return instrument_->work(respond, handle, size, data);
        });
        return true;
    }

    void stop() {
        if (instrument_ == nullptr) {
            return;
        }
        settle();
        worker_.stop();
        instrument_.reset();
    }

    // The next run() gets these messages at frame 0.
    void queueMidi(const std::vector<std::array<std::uint8_t, 3>>& messages) {
        clearMidi();
        const LV2_URID midi = urids_.map(LV2_MIDI__MidiEvent);
        for (const auto& message : messages) {
            sequence_.append(0, midi, message.data(), 3);
        }
    }
    void clearMidi() { sequence_.clear(urids_.map(LV2_ATOM__Sequence)); }

    // The notify port's room, as a host states it again before every run().
    void resetNotify() {
        auto* atom = reinterpret_cast<LV2_Atom*>(notify_.data());
        atom->type = 0;
        atom->size = static_cast<std::uint32_t>(notify_.size() * 8 - sizeof(LV2_Atom));
    }

    void run() {
        resetNotify();
        instrument_->run(kFrames);
        clearMidi();
        deliver();
    }

    // Blocks until the worker has nothing left and every answer is in; the
    // last run() hands the worker the copies those answers took out of play.
    void settle() {
        for (;;) {
            run();
            if (waitIdleWithoutAnswers()) {
                run();
                if (waitIdleWithoutAnswers()) {
                    return;
                }
            }
        }
    }

    std::vector<float>& controls() { return controls_; }
    LV2_URID map(const char* uri) { return urids_.map(uri); }
    Lv2Instrument& instrument() { return *instrument_; }
    const std::vector<float>& left() const { return left_; }

  private:
    bool waitIdleWithoutAnswers() {
        worker_.waitIdle();
        return worker_.answersWaiting() == 0;
    }

    void deliver() {
        worker_.deliverAnswers([this](std::uint32_t size, const void* data) {
            instrument_->workResponse(size, data);
        });
    }

    lv2kit::UridMap urids_;
    // Jobs run on a thread of the worker's own, as in a DAW.
    lv2kit::Worker worker_{lv2kit::Worker::Mode::ownThread, 4096, 4096};
    std::vector<LV2_Feature> features_;
    std::array<const LV2_Feature*, 3> pointers_{};
    std::unique_ptr<Lv2Instrument> instrument_;
    std::vector<float> controls_;
    std::vector<float> left_;
    std::vector<float> right_;
    lv2kit::AtomSequence sequence_{512 * 8};
    std::array<std::uint64_t, 512> notify_{};
};

// Sixteen keys across the keyboard, struck again every 64 blocks, as the VST 2
// instrument's render benchmark plays them.
std::vector<std::array<std::uint8_t, 3>> chord() {
    std::vector<std::array<std::uint8_t, 3>> messages{{0xB0, 120, 0}};
    for (int v = 0; v < 16; ++v) {
        messages.push_back({0x90, static_cast<std::uint8_t>(28 + 5 * v), 100});
    }
    return messages;
}

void BM_Lv2Run16Voices882Frames(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    BenchHost host;
    if (!host.create()) {
        state.SkipWithError("the instrument did not instantiate");
        return;
    }
    std::int64_t block = 0;
    for (auto _ : state) {
        if (block % 64 == 0) {
            state.PauseTiming();
            host.queueMidi(chord());
            state.ResumeTiming();
        }
        host.resetNotify();
        host.instrument().run(kFrames);
        benchmark::DoNotOptimize(host.left().data());
        if (block % 64 == 0) {
            state.PauseTiming();
            host.clearMidi();
            state.ResumeTiming();
        }
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Lv2Run16Voices882Frames);

// Puts a scale of `steps` equal steps in play through the state interface, as
// a session's restore does, with `stretch` of the piano stretch.
void tune(BenchHost& host, int steps, float stretch) {
    std::string scale = std::to_string(steps) + " equal steps\n" + std::to_string(steps) + "\n";
    for (int k = 1; k < steps; ++k) {
        scale += std::to_string(1200.0 * k / steps) + "\n";
    }
    scale += "2/1\n";
    struct Text {
        LV2_URID key;
        LV2_URID type;
        const std::string* value;
    } text{host.map(lv2patch::kScaleTextUri), host.map(LV2_ATOM__String), &scale};
    host.instrument().restore(
        [](LV2_State_Handle handle, std::uint32_t key, std::size_t* size, std::uint32_t* type,
           std::uint32_t* flags) -> const void* {
            const auto* t = static_cast<const Text*>(handle);
            if (key != t->key) {
                return nullptr;
            }
            *size = t->value->size() + 1;
            *type = t->type;
            *flags = LV2_STATE_IS_POD;
            return t->value->c_str();
        },
        &text, 0, nullptr);
    host.controls()[lv2ports::kStretch] = stretch;
    host.settle();
}

// All 64 voices of the default polyphony sounding, 64 keys from C1 up, in the
// small blocks of a low-latency host; struck again every 128 blocks (0.37 s)
// so that the voices keep reading recorded data. The share of the block's
// duration is the time per iteration over 2.9 ms. A tuning of `steps` equal
// steps (0: none): twelve with a concert grand's stretch plays nearly the same
// pitches as none, so its figure against the untuned one is what the tuning
// itself costs; nineteen steps read the recordings at other rates, a
// different load.
// With `resonance`, the sustain pedal is down, so that every string rings.
void run64Voices128Frames(benchmark::State& state, int steps,
                          controls::SoundSet soundSet = controls::SoundSet::kClassic,
                          float resonance = 0.0f) {
    if (!haveBundle(state)) {
        return;
    }
    BenchHost host;
    if (!host.create(44100.0, soundSet)) {
        state.SkipWithError("the instrument did not instantiate");
        return;
    }
    if (steps > 0) {
        tune(host, steps, steps == 12 ? 1.0f : 0.5f);
    }
    host.controls()[lv2ports::kResonance] = resonance;
    constexpr std::uint32_t kSmallBlock = 128;
    std::vector<std::array<std::uint8_t, 3>> keys{{0xB0, 120, 0}};
    if (resonance > 0.0f) {
        keys.push_back({0xB0, 64, 127});
    }
    for (int v = 0; v < lv2ports::kPolyphonyDefault; ++v) {
        keys.push_back({0x90, static_cast<std::uint8_t>(24 + v), 100});
    }
    std::int64_t block = 0;
    for (auto _ : state) {
        if (block % 128 == 0) {
            state.PauseTiming();
            host.queueMidi(keys);
            state.ResumeTiming();
        }
        host.instrument().run(kSmallBlock);
        benchmark::DoNotOptimize(host.left().data());
        if (block % 128 == 0) {
            state.PauseTiming();
            host.clearMidi();
            state.ResumeTiming();
        }
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kSmallBlock);
}

void BM_Lv2Run64Voices128Frames(benchmark::State& state) {
    run64Voices128Frames(state, 0);
}
BENCHMARK(BM_Lv2Run64Voices128Frames)->Unit(benchmark::kMicrosecond);

// The concert grand: two stereo layers per voice, placed in the image.
void BM_Lv2Run64Voices128FramesConcert(benchmark::State& state) {
    run64Voices128Frames(state, 0, controls::SoundSet::kConcert);
}
BENCHMARK(BM_Lv2Run64Voices128FramesConcert)->Unit(benchmark::kMicrosecond);

void BM_Lv2Run64Voices128FramesTuned(benchmark::State& state) {
    run64Voices128Frames(state, 12);
}
BENCHMARK(BM_Lv2Run64Voices128FramesTuned)->Unit(benchmark::kMicrosecond);

void BM_Lv2Run64Voices128Frames19Steps(benchmark::State& state) {
    run64Voices128Frames(state, 19);
}
BENCHMARK(BM_Lv2Run64Voices128Frames19Steps)->Unit(benchmark::kMicrosecond);

void BM_Lv2Run64Voices128FramesResonance(benchmark::State& state) {
    run64Voices128Frames(state, 0, controls::SoundSet::kClassic, 1.0f);
}
BENCHMARK(BM_Lv2Run64Voices128FramesResonance)->Unit(benchmark::kMicrosecond);

void BM_Lv2Run64Voices128FramesConcertResonance(benchmark::State& state) {
    run64Voices128Frames(state, 0, controls::SoundSet::kConcert, 1.0f);
}
BENCHMARK(BM_Lv2Run64Voices128FramesConcertResonance)->Unit(benchmark::kMicrosecond);

// 56 keys struck under the sustain pedal and let go, the pedal lifted while
// eight treble keys stay down, then the quiet while the rest rings down, over
// and over (every 4096 blocks, 12 s): the average block of a phrase and the
// pause after it, where strings and resonators left to ring down alone beside
// the held keys' must not cost more than while they sound.
void run64VoicesRingingDown(benchmark::State& state, float resonance) {
    if (!haveBundle(state)) {
        return;
    }
    BenchHost host;
    if (!host.create(44100.0, controls::SoundSet::kClassic)) {
        state.SkipWithError("the instrument did not instantiate");
        return;
    }
    host.controls()[lv2ports::kResonance] = resonance;
    constexpr std::uint32_t kSmallBlock = 128;
    constexpr int kHeld = 8;
    std::vector<std::array<std::uint8_t, 3>> strike{{0xB0, 120, 0}, {0xB0, 64, 127}};
    std::vector<std::array<std::uint8_t, 3>> release;
    for (int v = 0; v < lv2ports::kPolyphonyDefault - kHeld; ++v) {
        strike.push_back({0x90, static_cast<std::uint8_t>(24 + v), 100});
        release.push_back({0x80, static_cast<std::uint8_t>(24 + v), 0});
    }
    for (int v = 0; v < kHeld; ++v) {
        strike.push_back({0x90, static_cast<std::uint8_t>(100 + v), 100});
    }
    const std::vector<std::array<std::uint8_t, 3>> lift{{0xB0, 64, 0}};
    std::int64_t block = 0;
    for (auto _ : state) {
        const std::int64_t at = block % 4096;
        const bool messages = at == 0 || at == 8 || at == 64;
        if (messages) {
            state.PauseTiming();
            host.queueMidi(at == 0 ? strike : at == 8 ? release : lift);
            state.ResumeTiming();
        }
        host.instrument().run(kSmallBlock);
        benchmark::DoNotOptimize(host.left().data());
        if (messages) {
            state.PauseTiming();
            host.clearMidi();
            state.ResumeTiming();
        }
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kSmallBlock);
}

void BM_Lv2Run64VoicesRingingDown(benchmark::State& state) {
    run64VoicesRingingDown(state, 0.0f);
}
BENCHMARK(BM_Lv2Run64VoicesRingingDown)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_Lv2Run64VoicesRingingDownResonance(benchmark::State& state) {
    run64VoicesRingingDown(state, 1.0f);
}
BENCHMARK(BM_Lv2Run64VoicesRingingDownResonance)->Unit(benchmark::kMicrosecond)->MinTime(2.0);

void BM_VstRender16Voices882Frames(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    SamplerEffect effect(&quietHost, KORVANE_OUTPUT_DIR);
    std::vector<float> left(kFrames), right(kFrames);
    float* outputs[2] = {left.data(), right.data()};
    std::vector<VstMidiEvent> records;
    for (const auto& message : chord()) {
        VstMidiEvent record{};
        record.type = kVstMidiType;
        record.byteSize = sizeof(VstMidiEvent);
        for (int b = 0; b < 3; ++b) {
            record.midiData[b] = static_cast<char>(message[static_cast<std::size_t>(b)]);
        }
        records.push_back(record);
    }
    std::vector<unsigned char> storage(sizeof(VstEvents) + records.size() * sizeof(VstEvent*));
    auto* list = reinterpret_cast<VstEvents*>(storage.data());
    list->numEvents = static_cast<std::int32_t>(records.size());
    auto** pointers = reinterpret_cast<VstEvent**>(storage.data() + offsetof(VstEvents, events));
    for (std::size_t i = 0; i < records.size(); ++i) {
        pointers[i] = reinterpret_cast<VstEvent*>(&records[i]);
    }
    std::int64_t block = 0;
    for (auto _ : state) {
        if (block % 64 == 0) {
            effect.processEvents(list);  // queued only; the render pass applies them
        }
        effect.processReplacing(nullptr, outputs, kFrames);
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_VstRender16Voices882Frames);

void BM_Lv2Instantiate(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    std::map<std::string, LV2_URID> ids;
    LV2_URID_Map map{
        &ids, [](LV2_URID_Map_Handle handle, const char* uri) {
            auto& table = *static_cast<std::map<std::string, LV2_URID>*>(handle);
            return table.try_emplace(uri, static_cast<LV2_URID>(table.size() + 1)).first->second;
        }};
    LV2_Worker_Schedule schedule{nullptr, [](LV2_Worker_Schedule_Handle, std::uint32_t,
                                             const void*) { return LV2_WORKER_SUCCESS; }};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
    const LV2_Feature* features[] = {&mapFeature, &scheduleFeature, nullptr};
    for (auto _ : state) {
        auto instrument = Lv2Instrument::create(44100.0, kBundle.c_str(), features);
        benchmark::DoNotOptimize(instrument.get());
    }
}
BENCHMARK(BM_Lv2Instantiate)->Unit(benchmark::kMillisecond);

// Every key given a treatment at once (methods in turn, strengths spread), from
// the first run() until the last copy is swapped in.
void BM_Lv2PrepareAll128Keys(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        BenchHost host;
        host.create();
        host.settle();
        for (int key = 0; key < 128; ++key) {
            host.controls()[lv2ports::treatmentPort(key)] = static_cast<float>(1 + key % 4);
            host.controls()[lv2ports::strengthPort(key)] =
                1.0f + static_cast<float>(key % 9) * 0.5f;
        }
        state.ResumeTiming();
        host.settle();
        state.PauseTiming();
        host.stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Lv2PrepareAll128Keys)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

double residentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Resident memory of the process with one instance holding `range(0)` prepared
// keys (spread evenly over the keyboard), and what the copies added.
void BM_Lv2ResidentMemory(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    const int prepared = static_cast<int>(state.range(0));
    double before = 0.0, after = 0.0;
    for (auto _ : state) {
        malloc_trim(0);
        BenchHost host;
        host.create();
        host.settle();
        before = residentMegabytes();
        for (int i = 0; i < prepared; ++i) {
            const int key = prepared == 128 ? i : 24 + i * 3;  // 24 keys: every third from C1
            host.controls()[lv2ports::treatmentPort(key)] = static_cast<float>(1 + i % 4);
            host.controls()[lv2ports::strengthPort(key)] = 2.0f;
        }
        host.settle();
        after = residentMegabytes();
        host.stop();
    }
    state.counters["rss_MB"] = after;
    state.counters["copies_MB"] = after - before;
}
// The concert grand playing, with every key reversed: the voices read the
// recordings backwards, so nothing is copied for it; the classic copies the
// worker still builds (for a switch to the classic set) are what is added.
void BM_Lv2ResidentMemoryConcertAllReversed(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    double before = 0.0, after = 0.0;
    for (auto _ : state) {
        malloc_trim(0);
        BenchHost host;
        host.create(44100.0, controls::SoundSet::kConcert);
        host.settle();
        before = residentMegabytes();
        for (int key = 0; key < 128; ++key) {
            host.controls()[lv2ports::treatmentPort(key)] = 4.0f;
        }
        host.settle();
        after = residentMegabytes();
        host.stop();
    }
    state.counters["rss_MB"] = after;
    state.counters["added_MB"] = after - before;
}
BENCHMARK(BM_Lv2ResidentMemoryConcertAllReversed)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Lv2ResidentMemory)
    ->Arg(0)
    ->Arg(24)
    ->Arg(128)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
