// The core's render call allocates nothing: this program replaces operator new
// and delete and the C allocator with counting versions, and counts while a
// render call runs, across note bursts, key map changes and swaps of treated
// recordings (made and swapped in between render calls, as an owner does).
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "plugin/engine/treatment.h"
#include "tests/engine/engine_fixture.h"

#include "tests/counting_allocator.h"

namespace enginetest {
namespace {

// Counts the allocations and frees of one render call.
long renderCounted(Synth& synth, const std::vector<MidiMessage>& messages, std::vector<float>& left,
                   std::vector<float>& right) {
    allocations = 0;
    counting = true;
    synth.render(messages.data(), static_cast<std::int32_t>(messages.size()), left.data(),
                 right.data(), static_cast<std::int32_t>(left.size()));
    counting = false;
    return allocations.load();
}

TEST(AllocationTest, TheCounterSeesAllocations) {
    allocations = 0;
    counting = true;
    {
        std::vector<int> values(100);
        asm volatile("" : : "r"(values.data()) : "memory");  // kept, not optimised away
    }
    void* raw = std::malloc(10);
    asm volatile("" : : "r"(raw) : "memory");
    std::free(raw);
    counting = false;
    EXPECT_GE(allocations.load(), 4);  // new, delete, malloc, free
}

TEST(AllocationTest, RenderingAllocatesNothing) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(noisy(50000, 1), 48));
    recordings.push_back(makeRecording(noisy(30000, 2), 72));
    recordings.push_back(makeRecording(sine(40000, 440.0), 69, 48000));
    EngineFixture engine(std::move(recordings));
    engine.mapKeys(0, 59, 0);
    engine.mapKeys(60, 127, 1);
    SampleSet::KeyMap otherMap{};
    otherMap.fill(2);

    std::vector<float> left(441);
    std::vector<float> right(441);
    long counted = 0;
    for (int round = 0; round < 24; ++round) {
        // Between render calls, as an owner does: a new key map, a treated copy
        // of a shared recording swapped into its slot, a key's own copy given or
        // taken, and a new output rate now and then. The old data is freed here.
        if (round % 4 == 1) {
            engine.synth.keys().mapShared(engine.bank, round % 8 == 1 ? otherMap : engine.map);
        }
        if (round % 3 == 0) {
            const auto method = static_cast<PreparationMethod>(1 + round % 4);
            WaveSample treated = treatedRecording(engine.bank.samples[1], method, 2.3f);
            engine.bank.samples[1].swap(treated);
        }
        if (round % 5 == 2) {
            engine.synth.keys().setOwn(
                64, std::make_unique<WaveSample>(treatedRecording(
                        engine.synth.keys().shared(64), PreparationMethod::kReverse, 1.0f)));
        } else if (round % 5 == 4) {
            engine.synth.keys().clearOwn(64);
        }
        if (round == 12) {
            engine.synth.setOutputRate(48000.0);
        }

        // A burst of notes (more than there are voices), bend, controllers, the
        // RPN, note offs and all notes off, spread over the block and past it.
        std::vector<MidiMessage> burst;
        for (int n = 0; n < 20; ++n) {
            burst.push_back(
                {n * 7, 0x90, static_cast<std::uint8_t>(40 + (n * 5 + round) % 50), 100});
        }
        burst.push_back({150, 0xE0, static_cast<std::uint8_t>(round), 0x50});
        burst.push_back({160, 0xB0, 101, 0});
        burst.push_back({160, 0xB0, 100, 0});
        burst.push_back({161, 0xB0, 6, static_cast<std::uint8_t>(1 + round % 12)});
        burst.push_back({162, 0xB0, 38, 0});
        burst.push_back({200, 0xB0, 7, 90});
        burst.push_back({210, 0xB0, 11, 70});
        burst.push_back({300, 0x80, 45, 0});
        burst.push_back({round % 2 == 0 ? 400 : 900, 0xB0, 123, 0});
        burst.push_back({950, 0x90, 60, 1});
        counted += renderCounted(engine.synth, burst, left, right);
        counted += renderCounted(engine.synth, {}, left, right);
    }
    EXPECT_EQ(counted, 0);
}

TEST(AllocationTest, PedalsStealingFadesAndStringsAllocateNothing) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(noisy(50000, 3), 60));
    VoiceOptions options;
    options.count = 8;
    options.pedals = true;
    options.stealing = true;
    options.resonance = true;
    EngineFixture engine(std::move(recordings), options);
    std::vector<float> left(441);
    std::vector<float> right(441);
    long counted = 0;
    for (int round = 0; round < 16; ++round) {
        // Keys struck again under the pedals, more notes than voices, the
        // controllers that end notes, and the voice count moved as a port would.
        std::vector<MidiMessage> burst{{0, 0xB0, 64, 127}, {0, 0xB0, 67, 127}};
        for (int n = 0; n < 24; ++n) {
            burst.push_back(
                {n * 5, 0x90, static_cast<std::uint8_t>(50 + (n * 3 + round) % 12), 90});
            burst.push_back({n * 5 + 2, 0x80, static_cast<std::uint8_t>(50 + (n * 3) % 12), 0});
        }
        burst.push_back({130, 0xB0, 66, 127});
        burst.push_back({200, 0xB0, 64, 0});
        burst.push_back({250, 0xB0, static_cast<std::uint8_t>(round % 2 == 0 ? 123 : 121), 0});
        burst.push_back({300, 0xB0, 66, 0});
        burst.push_back({round % 3 == 0 ? 350 : 900, 0xB0, 120, 0});
        allocations = 0;
        counting = true;
        engine.synth.voices().setCount(round % 4 == 3 ? 2 : 8 + round);
        // The strings answering, turned off now and then and retuned by a
        // preparation.
        engine.synth.setResonance(round % 5 == 4 ? 0.0 : 1.0);
        engine.synth.strings().setPreparation(50 + round % 12, PreparationMethod::kBolt, 3.0f);
        counting = false;
        counted += allocations.load();
        counted += renderCounted(engine.synth, burst, left, right);
        counted += renderCounted(engine.synth, {}, left, right);
    }
    EXPECT_EQ(counted, 0);
}

}  // namespace
}  // namespace enginetest
