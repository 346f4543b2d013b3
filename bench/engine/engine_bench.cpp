// The core alone on the default sample set: one host pass (882 frames, the
// largest a pass of the program renders) with all 16 voices sounding, and each
// treatment of a recording as a value.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "plugin/engine/synth.h"
#include "plugin/engine/treatment.h"
#include "plugin/samples/sample_set.h"

namespace {

struct DefaultInstrument {
    DefaultInstrument() {
        bank.loadSampleSet(KORVANE_OUTPUT_DIR);
        bank.computeKeyMap(0, map);
        synth.keys().mapShared(bank, map);
    }
    SampleSet bank;
    SampleSet::KeyMap map{};
    Synth synth;
};

bool haveDefaultSampleSet(benchmark::State& state) {
    if (!std::filesystem::exists(std::filesystem::path(KORVANE_OUTPUT_DIR) / "SampleData" /
                                 "samples.txt")) {
        state.SkipWithError("no default SampleData in " KORVANE_OUTPUT_DIR);
        return false;
    }
    return true;
}

DefaultInstrument& defaultInstrument() {
    static auto instrument = std::make_unique<DefaultInstrument>();
    return *instrument;
}

// Sixteen held keys across the keyboard, struck again every 32 passes so that
// the voices keep reading recorded data rather than silence.
void BM_CoreRender16Voices(benchmark::State& state) {
    if (!haveDefaultSampleSet(state)) {
        return;
    }
    Synth& synth = defaultInstrument().synth;
    const auto frames = static_cast<std::int32_t>(state.range(0));
    std::vector<float> left(static_cast<std::size_t>(frames));
    std::vector<float> right(static_cast<std::size_t>(frames));
    std::vector<MidiMessage> chord{{0, 0xB0, 120, 0}};
    for (int v = 0; v < Voices::kDefaultCount; ++v) {
        chord.push_back({0, 0x90, static_cast<std::uint8_t>(28 + 5 * v), 100});
    }
    std::int64_t pass = 0;
    for (auto _ : state) {
        const bool strike = pass % 32 == 0;
        synth.render(strike ? chord.data() : nullptr,
                     strike ? static_cast<std::int32_t>(chord.size()) : 0, left.data(),
                     right.data(), frames);
        benchmark::DoNotOptimize(left.data());
        ++pass;
    }
    state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_CoreRender16Voices)->Arg(882)->Unit(benchmark::kMicrosecond);
// The same passes, always 256 of them: instruction counts under callgrind
// (--benchmark_filter=BM_CoreRender16Voices/882/iterations:256) compare from
// one build to the next.
BENCHMARK(BM_CoreRender16Voices)->Arg(882)->Iterations(256)->Unit(benchmark::kMicrosecond);

// One treatment of key 60's recording at strength 2.3, copy included.
void BM_CoreTreatment(benchmark::State& state) {
    if (!haveDefaultSampleSet(state)) {
        return;
    }
    const WaveSample& recording = defaultInstrument().synth.keys().shared(60);
    const auto method = static_cast<PreparationMethod>(state.range(0));
    for (auto _ : state) {
        WaveSample treated = treatedRecording(recording, method, 2.3f);
        benchmark::DoNotOptimize(treated.data.get());
    }
}
BENCHMARK(BM_CoreTreatment)->ArgName("method")->DenseRange(1, 4)->Unit(benchmark::kMillisecond);

}  // namespace
