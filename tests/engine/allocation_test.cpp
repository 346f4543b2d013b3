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

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVANE_SANITIZER_OWNS_MALLOC 1
#endif

namespace {

std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

void noteAllocation() {
    if (counting.load(std::memory_order_relaxed)) {
        allocations.fetch_add(1, std::memory_order_relaxed);
    }
}

}  // namespace

#ifdef KORVANE_SANITIZER_OWNS_MALLOC
// A sanitizer replaces the allocator itself and a second replacement would
// hand it memory it never gave out; it reports every allocation and free of
// the C and C++ allocators through these hooks instead.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*mallocHook)(const volatile void*,
                                                                            std::size_t),
                                                         void (*freeHook)(const volatile void*));

namespace {
void onSanitizerMalloc(const volatile void*, std::size_t) {
    noteAllocation();
}
void onSanitizerFree(const volatile void* pointer) {
    if (pointer != nullptr) {
        noteAllocation();
    }
}
[[maybe_unused]] const int hooksInstalled =
    __sanitizer_install_malloc_and_free_hooks(&onSanitizerMalloc, &onSanitizerFree);
}  // namespace
#else
extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void __libc_free(void* pointer);
}

extern "C" {
void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}
void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, std::size_t size) {
    noteAllocation();
    return __libc_realloc(pointer, size);
}
void free(void* pointer) {
    if (pointer != nullptr) {
        noteAllocation();
    }
    __libc_free(pointer);
}
}

void* operator new(std::size_t size) {
    noteAllocation();
    if (void* p = __libc_malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    if (void* p = __libc_memalign(static_cast<std::size_t>(alignment), size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return operator new(size, alignment);
}
void operator delete(void* pointer) noexcept {
    free(pointer);
}
void operator delete[](void* pointer) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete(void* pointer, std::size_t, std::align_val_t) noexcept {
    free(pointer);
}
void operator delete[](void* pointer, std::size_t, std::align_val_t) noexcept {
    free(pointer);
}
#endif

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

}  // namespace
}  // namespace enginetest
