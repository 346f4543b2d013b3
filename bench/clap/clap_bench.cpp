// korvane.clap's costs beside korvane.lv2's, on the default sample set:
// - the same work through CLAP's process() and LV2's run(): 16 voices over
//   882-frame blocks, the chord struck again every 64 blocks. Their goal is
//   process() within 1 % of run() in instructions; the fixed 256-block runs
//   are for callgrind (inclusive counts of ClapInstrument::process and
//   Lv2Instrument::run);
// - a host's scan of korvane.clap: dlopen, clap_entry's init, the factory and
//   the descriptor (goal: under 20 ms);
// - instantiation, up to a plug-in ready to process, in both formats (goal:
//   CLAP no slower than LV2).
#include <benchmark/benchmark.h>
#include <clap/entry.h>
#include <clap/plugin-factory.h>
#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <array>
#include <filesystem>
#include <memory>
#include <vector>

#include "plugin/clap/clap_instrument.h"
#include "tools/lv2kit/atom_sequence.h"
#include "tools/lv2kit/urid_map.h"
#include "tools/lv2kit/worker.h"

namespace {

// Frames per block: at 44100 Hz, 882 frames are 20 ms.
constexpr std::uint32_t kFrames = 882;
// The bundle path comes from the build-time macro KORVANE_LV2_DIR.
const std::string kBundle = KORVANE_LV2_DIR "/korvane.lv2";

// Each benchmark that needs samples calls this first. When samples.txt is missing, the benchmark
// is marked skipped with an error, and false makes its body return before anything is timed.
bool haveBundle(benchmark::State& state) {
    if (!std::filesystem::exists(kBundle + "/SampleData/samples.txt")) {
        state.SkipWithError("no korvane.lv2 with its SampleData in " KORVANE_LV2_DIR);
        return false;
    }
    return true;
}

// Sixteen keys across the keyboard, as the LV2 benchmark strikes them.
std::vector<std::array<std::uint8_t, 3>> chord() {
    // Control change 120 on channel 1 is MIDI's all-sound-off, sent ahead of the notes.
    std::vector<std::array<std::uint8_t, 3>> messages{{0xB0, 120, 0}};
    for (int v = 0; v < 16; ++v) {
        // Note-ons on channel 1 at velocity 100 for keys 28, 33, and on up to 103 (28 + 5 * 15).
        messages.push_back({0x90, static_cast<std::uint8_t>(28 + 5 * v), 100});
    }
    return messages;
}

const clap_host_t* quietHost() {
    // The host is built once in a lambda-initialised static, so every plug-in gets the same
    // pointer for the whole run. All its callbacks do nothing, and get_extension returns nullptr,
    // so the plug-in finds no host extensions.
    static const clap_host_t host = [] {
        clap_host_t h{};
        h.clap_version = CLAP_VERSION;
        h.name = "bench";
        h.vendor = "";
        h.url = "";
        h.version = "1";
        h.get_extension = [](const clap_host_t*, const char*) -> const void* { return nullptr; };
        h.request_restart = [](const clap_host_t*) {};
        h.request_process = [](const clap_host_t*) {};
        h.request_callback = [](const clap_host_t*) {};
        return h;
    }();
    return &host;
}

// One block's MIDI events as CLAP's input list.
struct MidiEvents {
    std::vector<clap_event_midi_t> events;
    // ctx is this, and size() and get() cast it back, so a MidiEvents must stay where it was
    // constructed. A copy would still point at the original.
    clap_input_events_t in{this, size, get};
    static std::uint32_t size(const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<const MidiEvents*>(list->ctx)->events.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t i) {
        // i must be below size(), which the plug-in reads first.
        return &static_cast<const MidiEvents*>(list->ctx)->events[i].header;
    }
};

void BM_ClapProcess16Voices882Frames(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    std::unique_ptr<ClapInstrument> plugin(ClapInstrument::create(quietHost(), kBundle));
    // The plug-in is activated at 44100 Hz with a minimum of 1 frame and a maximum of kFrames; any
    // failure skips the benchmark.
    if (plugin == nullptr || !plugin->init() || !plugin->activate(44100.0, 1, kFrames)) {
        state.SkipWithError("the plug-in did not activate");
        return;
    }
    std::vector<float> left(kFrames), right(kFrames);
    float* channels[2] = {left.data(), right.data()};
    clap_audio_buffer_t output{};
    output.data32 = channels;
    output.channel_count = 2;
    MidiEvents strike, none;
    for (const auto& message : chord()) {
        clap_event_midi_t event{};
        // Every event has time 0, the start of the block, in the core event space.
        event.header = {sizeof event, 0, CLAP_CORE_EVENT_SPACE_ID, CLAP_EVENT_MIDI, 0};
        std::copy(message.begin(), message.end(), event.data);
        strike.events.push_back(event);
    }
    // The output list takes every event the plug-in pushes and drops it.
    const clap_output_events_t out{
        nullptr, [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
    clap_process_t process{};
    process.frames_count = kFrames;
    process.audio_outputs = &output;
    process.audio_outputs_count = 1;
    process.out_events = &out;
    std::int64_t block = 0;
    for (auto _ : state) {
        // The chord is struck on blocks 0, 64, 128 and so on, which is four strikes in the
        // 256-block run. The other blocks get the empty list.
        process.in_events = block % 64 == 0 ? &strike.in : &none.in;
        plugin->process(process);
        // This keeps the compiler from discarding the rendered output.
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    // Counting frames as items makes the reported rate frames per second.
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_ClapProcess16Voices882Frames)->Unit(benchmark::kMicrosecond);
// The fixed runs render 256 * 882 = 225,792 frames.
BENCHMARK(BM_ClapProcess16Voices882Frames)->Iterations(256)->Unit(benchmark::kMicrosecond);

// The LV2 instrument as an LV2 host runs it: ports, MIDI atoms, and the
// worker's answers handed back after each run().
void BM_Lv2Run16Voices882Frames(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    lv2kit::UridMap urids;
    // Work that the instrument schedules runs on the worker's own thread.
    lv2kit::Worker worker(lv2kit::Worker::Mode::ownThread, 4096, 4096);
    const LV2_Feature map{LV2_URID__map, urids.mapFeature()};
    const LV2_Feature schedule{LV2_WORKER__schedule, worker.scheduleFeature()};
    const LV2_Feature* features[] = {&map, &schedule, nullptr};
    std::unique_ptr<Lv2Instrument> instrument =
        Lv2Instrument::create(44100.0, kBundle.c_str(), features);
    if (instrument == nullptr) {
        state.SkipWithError("the instrument did not instantiate");
        return;
    }
    // Each control port is given its control's fallback value. Ports without a control keep their
    // slot in the vector but are connected below.
    std::vector<float> controls(lv2ports::kPortCount);
    for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
        if (const auto control = lv2ports::controlOfPort(port)) {
            controls[port] = controls::info(control->control).fallback;
            instrument->connectPort(port, &controls[port]);
        }
    }
    std::vector<float> left(kFrames), right(kFrames);
    // Each sequence holds 512 * 8 = 4096 bytes. clear() leaves an empty sequence typed with the
    // mapped Sequence URID.
    lv2kit::AtomSequence strike(512 * 8), none(512 * 8);
    strike.clear(urids.map(LV2_ATOM__Sequence));
    none.clear(urids.map(LV2_ATOM__Sequence));
    for (const auto& message : chord()) {
        // All the messages are stamped at frame 0, as in the CLAP benchmark.
        strike.append(0, urids.map(LV2_MIDI__MidiEvent), message.data(), 3);
    }
    instrument->connectPort(lv2ports::kOutLeft, left.data());
    instrument->connectPort(lv2ports::kOutRight, right.data());
    // The notify port, as hosts with the editor connect it and as the CLAP
    // plug-in always does.
    std::array<std::uint64_t, 64> notify{};
    // Sixty-four 64-bit words give a 512-byte buffer aligned to 8 bytes, as LV2 atoms need.
    auto* notifyAtom = reinterpret_cast<LV2_Atom*>(notify.data());
    instrument->connectPort(lv2ports::kNotify, notify.data());
    instrument->activate();
    Lv2Instrument* self = instrument.get();
    worker.start([self](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                        std::uint32_t size,
                        const void* data) { return self->work(respond, handle, size, data); });
    const lv2kit::Worker::Answer answer = [self](std::uint32_t size, const void* data) {
        self->workResponse(size, data);
    };
    std::int64_t block = 0;
    for (auto _ : state) {
        // The MIDI port is reconnected every block, following the same 64-block pattern as the
        // CLAP run.
        instrument->connectPort(lv2ports::kMidiIn, block % 64 == 0 ? strike.data() : none.data());
        notifyAtom->type = 0;
        // Before each run the notify atom is reset so its size gives the room the plug-in may
        // write, 512 - 8 = 504 bytes, following LV2's convention for output sequences.
        notifyAtom->size = sizeof notify - sizeof(LV2_Atom);
        instrument->run(kFrames);
        // Answers the worker has finished are handed back on this thread after run(), as a host
        // does.
        worker.deliverAnswers(answer);
        benchmark::DoNotOptimize(left.data());
        ++block;
    }
    // The worker is stopped while the instrument still exists, because its work lambda holds a raw
    // pointer to it.
    worker.stop();
    state.SetItemsProcessed(state.iterations() * kFrames);
}
BENCHMARK(BM_Lv2Run16Voices882Frames)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Lv2Run16Voices882Frames)->Iterations(256)->Unit(benchmark::kMicrosecond);

void BM_ClapScan(benchmark::State& state) {
    for (auto _ : state) {
        // Each iteration times a full load and unload. RTLD_NOW resolves every symbol while dlopen
        // runs.
        void* library = dlopen(KORVANE_CLAP_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        const auto* entry =
            library != nullptr
                ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"))
                : nullptr;
        if (entry == nullptr || !entry->init(KORVANE_CLAP_PLUGIN)) {
            state.SkipWithError("korvane.clap did not load");
            return;
        }
        const auto* factory =
            static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
        // Only the first descriptor is fetched, as a scan of a single-plug-in library needs.
        benchmark::DoNotOptimize(factory->get_plugin_descriptor(factory, 0));
        entry->deinit();
        dlclose(library);
    }
}
BENCHMARK(BM_ClapScan)->Unit(benchmark::kMillisecond);

// From the factory to a plug-in that can process: the sample set loads here.
void BM_ClapInstantiate(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    // The library is loaded once outside the loop, so only creation, init and activation are
    // timed.
    void* library = dlopen(KORVANE_CLAP_PLUGIN, RTLD_NOW | RTLD_LOCAL);
    const auto* entry = library != nullptr
                            ? static_cast<const clap_plugin_entry_t*>(dlsym(library, "clap_entry"))
                            : nullptr;
    if (entry == nullptr || !entry->init(KORVANE_CLAP_PLUGIN)) {
        state.SkipWithError("korvane.clap did not load");
        return;
    }
    const auto* factory =
        static_cast<const clap_plugin_factory_t*>(entry->get_factory(CLAP_PLUGIN_FACTORY_ID));
    for (auto _ : state) {
        const clap_plugin_t* plugin =
            factory->create_plugin(factory, quietHost(), ClapInstrument::kId);
        if (plugin == nullptr || !plugin->init(plugin) ||
            !plugin->activate(plugin, 44100.0, 1, 4096)) {
            state.SkipWithError("the plug-in did not activate");
            return;
        }
        // Deactivation and destruction are left out of the timing.
        state.PauseTiming();
        plugin->deactivate(plugin);
        plugin->destroy(plugin);
        state.ResumeTiming();
    }
    entry->deinit();
    dlclose(library);
}
BENCHMARK(BM_ClapInstantiate)->Unit(benchmark::kMillisecond);

void BM_Lv2InstantiateForComparison(benchmark::State& state) {
    if (!haveBundle(state)) {
        return;
    }
    lv2kit::UridMap urids;
    lv2kit::Worker worker(lv2kit::Worker::Mode::ownThread, 4096, 4096);
    const LV2_Feature map{LV2_URID__map, urids.mapFeature()};
    const LV2_Feature schedule{LV2_WORKER__schedule, worker.scheduleFeature()};
    const LV2_Feature* features[] = {&map, &schedule, nullptr};
    // The worker is never started, because only creation is measured.
    for (auto _ : state) {
        std::unique_ptr<Lv2Instrument> instrument =
            Lv2Instrument::create(44100.0, kBundle.c_str(), features);
        if (instrument == nullptr) {
            state.SkipWithError("the instrument did not instantiate");
            return;
        }
        // As in the CLAP benchmark, destruction is left out of the timing.
        state.PauseTiming();
        instrument.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_Lv2InstantiateForComparison)->Unit(benchmark::kMillisecond);

}  // namespace
