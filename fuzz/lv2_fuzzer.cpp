// The LV2 instrument as a careless host drives it: any value in any control
// port (NaN and infinities too), atom sequences with any events, times, types
// and sizes (some claiming more than the sequence holds), blocks of any length
// including 0, and a worker whose jobs and answers are run and delivered at
// whatever moment the input says, so answers arrive late, stale or after a
// program change. Every rendered value must be finite, nothing may be written
// past the room the host gives the notify port (or past a block), and the
// worker's copies must all be freed by the end (the leak checker sees any that
// is not).
#include <fuzzer/FuzzedDataProvider.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/urid/urid.h>
#include <lv2/worker/worker.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/lv2/lv2_instrument.h"
#include "tools/lv2kit/atom_sequence.h"
#include "tools/lv2kit/urid_map.h"
#include "tools/lv2kit/worker.h"

namespace {

const std::filesystem::path& bundleDir() {
    static const std::filesystem::path dir = fuzzsupport::smallPluginDir("korvane.lv2");
    return dir;
}

int logPrintf(LV2_Log_Handle, LV2_URID, const char*, ...) {
    return 0;
}
int logVprintf(LV2_Log_Handle, LV2_URID, const char*, va_list) {
    return 0;
}

float portValue(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 5)) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -std::numeric_limits<float>::infinity();
        case 3:
            return static_cast<float>(input.ConsumeIntegralInRange(-2, 130));
        default:
            return input.ConsumeFloatingPoint<float>();
    }
}

// The harness's own check of each rendered value, left out of the
// instrumentation: coverage of it finds nothing new about the instrument, and
// traced and checked at every sample it took a third of each execution. Not
// inlined, since the coverage pass runs after inlining and would trace the
// loop in the caller. The block is the harness's own, 4097 values.
__attribute__((no_sanitize("coverage", "address", "undefined"), noinline)) bool allFinite(
    const float* block, std::uint32_t frames) {
    // A value is NaN or infinite when its exponent bits are all ones.
    constexpr std::uint32_t kExponent = 0x7F800000u;
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &block[i], sizeof bits);
        bad |= static_cast<std::uint32_t>((bits & kExponent) == kExponent);
    }
    return bad == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::silenceMessages();
    FuzzedDataProvider input(data, size);
    static const double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0, 1000.0, 0.0};
    const double rate = kRates[input.ConsumeIntegralInRange<std::size_t>(0, 5)];

    lv2kit::UridMap urids;
    // A worker that runs jobs only when told to. Its rings are made once: they
    // are large, and an input leaves none of its jobs behind (see the end).
    static lv2kit::Worker worker(lv2kit::Worker::Mode::onRequest, 64, 2048);
    worker.clear();
    LV2_Log_Log log{nullptr, &logPrintf, &logVprintf};
    const LV2_Feature mapFeature{LV2_URID__map, urids.mapFeature()};
    const LV2_Feature scheduleFeature{LV2_WORKER__schedule, worker.scheduleFeature()};
    const LV2_Feature logFeature{LV2_LOG__log, &log};
    const LV2_Feature* features[] = {&mapFeature, &scheduleFeature, &logFeature, nullptr};
    std::unique_ptr<Lv2Instrument> instrument =
        Lv2Instrument::create(rate, bundleDir().c_str(), features);
    if (instrument == nullptr) {
        return 0;  // refused rates end here, as they should
    }

    // The host's buffers outlive each input, as a host's do its plug-ins', and
    // are not made afresh for every one of millions of runs.
    static std::vector<float> controls(lv2ports::kPortCount);
    std::fill(controls.begin(), controls.end(), 0.0f);
    for (std::uint32_t port = 0; port < lv2ports::kPortCount; ++port) {
        if (lv2ports::isControlPort(port)) {
            instrument->connectPort(port, &controls[port]);
        }
    }
    for (int key = 0; key < lv2ports::kKeyCount; ++key) {
        controls[lv2ports::strengthPort(key)] = lv2ports::kStrengthDefault;
    }
    controls[lv2ports::kBendRange] = 2.0f;
    static lv2kit::AtomSequence midiIn(1024 * 8);
    LV2_Atom_Sequence* sequence = midiIn.sequence();
    const LV2_URID midiType = urids.map(LV2_MIDI__MidiEvent);
    const LV2_URID sequenceType = urids.map(LV2_ATOM__Sequence);
    static std::vector<float> left(4097), right(4097);
    instrument->connectPort(lv2ports::kMidiIn, sequence);
    instrument->connectPort(lv2ports::kOutLeft, left.data());
    instrument->connectPort(lv2ports::kOutRight, right.data());
    // The notify port, connected or not; its room is drawn for every block.
    constexpr std::uint8_t kUnwritten = 0xA5;
    static std::vector<std::uint64_t> notifyBuffer(64);
    auto* notifyBytes = reinterpret_cast<std::uint8_t*>(notifyBuffer.data());
    const std::uint32_t notifyMaxRoom =
        static_cast<std::uint32_t>(notifyBuffer.size() * 8 - sizeof(LV2_Atom) - 8);
    const bool notifyConnected = input.ConsumeBool();
    instrument->connectPort(lv2ports::kNotify, notifyConnected ? notifyBuffer.data() : nullptr);
    instrument->activate();

    worker.start([&](LV2_Worker_Respond_Function respond, LV2_Worker_Respond_Handle handle,
                     std::uint32_t size,
                     const void* job) { return instrument->work(respond, handle, size, job); });
    const lv2kit::Worker::Answer answer = [&](std::uint32_t size, const void* body) {
        instrument->workResponse(size, body);
    };
    const auto runJobs = [&](std::size_t count) { worker.runJobs(count); };
    const auto deliver = [&](std::size_t count) { worker.deliverAnswers(answer, count); };

    midiIn.clear(sequenceType);
    int steps = 0;
    while (input.remaining_bytes() > 0 && ++steps < 200) {
        switch (input.ConsumeIntegralInRange(0, 4)) {
            case 0: {
                const auto port = input.ConsumeIntegralInRange<std::uint32_t>(
                    lv2ports::kVolume, lv2ports::kPortCount - 1);
                controls[port] = portValue(input);
                break;
            }
            case 1: {
                // A fresh sequence of events, written as a host would, then perhaps spoilt.
                midiIn.clear(sequenceType);
                sequence->body.unit =
                    input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
                sequence->body.pad = 0;
                const int count = input.ConsumeIntegralInRange(0, 40);
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t bodySize =
                        input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
                    const std::uint32_t at = lv2_atom_pad_size(sequence->atom.size);
                    if (sizeof(LV2_Atom) + at + sizeof(LV2_Atom_Event) + bodySize >
                        midiIn.bytes()) {
                        break;
                    }
                    const std::int64_t frame =
                        input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int64_t>(0, 600)
                                            : input.ConsumeIntegral<std::int64_t>();
                    const LV2_URID type = input.ConsumeIntegralInRange(0, 7) == 0
                                              ? input.ConsumeIntegral<std::uint32_t>()
                                              : midiType;
                    std::uint8_t bytes[6];
                    for (std::uint32_t b = 0; b < bodySize; ++b) {
                        bytes[b] = input.ConsumeIntegral<std::uint8_t>();
                    }
                    LV2_Atom_Event* event = midiIn.append(frame, type, bytes, bodySize);
                    if (input.ConsumeIntegralInRange(0, 15) == 0) {
                        event->body.size = input.ConsumeIntegral<std::uint32_t>();
                    }
                }
                break;
            }
            case 2: {
                const auto frames = input.ConsumeIntegralInRange<std::uint32_t>(0, 4096);
                left[frames] = 7.0f;
                right[frames] = 7.0f;
                const auto room = input.ConsumeIntegralInRange<std::uint32_t>(0, notifyMaxRoom);
                std::memset(notifyBytes, kUnwritten, notifyBuffer.size() * 8);
                reinterpret_cast<LV2_Atom*>(notifyBytes)->size = room;
                instrument->run(frames);
                if (notifyConnected) {
                    for (std::size_t i = sizeof(LV2_Atom) + room; i < notifyBuffer.size() * 8;
                         ++i) {
                        if (notifyBytes[i] != kUnwritten) {
                            std::abort();  // written past the notify port's room
                        }
                    }
                }
                if (!allFinite(left.data(), frames) || !allFinite(right.data(), frames)) {
                    std::abort();
                }
                if (left[frames] != 7.0f || right[frames] != 7.0f) {
                    std::abort();  // written past the block
                }
                // Each event is taken once, as a host clears its buffer after a cycle.
                midiIn.clear(sequenceType);
                break;
            }
            case 3:
                runJobs(input.ConsumeIntegralInRange<std::size_t>(0, 8));
                break;
            case 4:
                deliver(input.ConsumeIntegralInRange<std::size_t>(0, 8));
                break;
        }
    }
    // The host's end: empty blocks, the worker's jobs and its answers in turn
    // until a block asks for nothing more, so every copy taken out of play
    // reaches the worker and is freed there.
    for (int round = 0; round < 1000; ++round) {
        midiIn.clear(sequenceType);
        instrument->run(0);
        if (worker.jobsWaiting() == 0 && worker.answersWaiting() == 0) {
            break;
        }
        runJobs(worker.jobsWaiting());
        deliver(worker.answersWaiting());
    }
    return 0;
}
