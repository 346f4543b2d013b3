// What a change of tuning costs the worker: reading a 128-note scale (and a
// keyboard map) from text and building the table of every key's pitch. The
// goal is well under a millisecond, so a tuning change is ready within a few
// audio blocks.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "plugin/tuning/tuning_table.h"

namespace {

// A 128-note scale of mixed ratios and cents with comments, as a generated
// .scl file looks.
std::string scaleText() {
    std::string text = "! large.scl\n!\n128 notes, ratios and cents\n 128\n!\n";
    for (int i = 1; i < 128; ++i) {
        if (i % 2 == 0) {
            text += std::to_string(128 + i) + "/128   ! ratio\n";
        } else {
            text += std::to_string(1200.0 * std::log2((128.0 + i) / 128.0)) + "\n";
        }
    }
    return text + "2/1\n";
}

const char* const kMapText =
    "! map.kbm\n12\n0\n127\n60\n69\n440.0\n128\n0\n10\n21\n32\n42\n53\n64\n74\n85\n96\n106\n117\n";

void BM_ParseScaleAndBuildTable(benchmark::State& state) {
    const std::string text = scaleText();
    for (auto _ : state) {
        auto scale = tuning::parseScale(text, "large.scl");
        const tuning::TuningTable table =
            tuning::buildTuningTable(scale.ok() ? &scale.value() : nullptr, nullptr, {440.0, 1.0});
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ParseScaleAndBuildTable)->Unit(benchmark::kMicrosecond);

void BM_ParseScaleAndMapAndBuildTable(benchmark::State& state) {
    const std::string text = scaleText();
    for (auto _ : state) {
        auto scale = tuning::parseScale(text, "large.scl");
        auto map = tuning::parseKeyboardMap(kMapText, "map.kbm");
        const tuning::TuningTable table = tuning::buildTuningTable(
            scale.ok() ? &scale.value() : nullptr, map.ok() ? &map.value() : nullptr, {440.0, 1.0});
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_ParseScaleAndMapAndBuildTable)->Unit(benchmark::kMicrosecond);

void BM_BuildTable(benchmark::State& state) {
    const auto scale = tuning::parseScale(scaleText());
    for (auto _ : state) {
        const tuning::TuningTable table =
            tuning::buildTuningTable(&scale.value(), nullptr, {440.0, 1.0});
        benchmark::DoNotOptimize(table);
    }
}
BENCHMARK(BM_BuildTable)->Unit(benchmark::kMicrosecond);

}  // namespace
