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

namespace {

const std::filesystem::path& bundleDir() {
    static const std::filesystem::path dir = fuzzsupport::smallPluginDir("korvane.lv2");
    return dir;
}

struct Urids {
    std::map<std::string, LV2_URID> ids;
    static LV2_URID map(LV2_URID_Map_Handle handle, const char* uri) {
        auto& ids = static_cast<Urids*>(handle)->ids;
        return ids.try_emplace(uri, static_cast<LV2_URID>(ids.size() + 1)).first->second;
    }
};

// The worker of a host that runs jobs only when told to.
struct Worker {
    std::deque<std::vector<std::uint8_t>> jobs;
    std::deque<std::vector<std::uint8_t>> answers;
    std::size_t capacity = 64;

    static LV2_Worker_Status schedule(LV2_Worker_Schedule_Handle handle, std::uint32_t size,
                                      const void* data) {
        auto* self = static_cast<Worker*>(handle);
        if (self->jobs.size() >= self->capacity) {
            return LV2_WORKER_ERR_NO_SPACE;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        self->jobs.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
    static LV2_Worker_Status respond(LV2_Worker_Respond_Handle handle, std::uint32_t size,
                                     const void* data) {
        auto* self = static_cast<Worker*>(handle);
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        self->answers.emplace_back(bytes, bytes + size);
        return LV2_WORKER_SUCCESS;
    }
};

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

    Urids urids;
    LV2_URID_Map map{&urids, &Urids::map};
    Worker worker;
    LV2_Worker_Schedule schedule{&worker, &Worker::schedule};
    LV2_Log_Log log{nullptr, &logPrintf, &logVprintf};
    const LV2_Feature mapFeature{LV2_URID__map, &map};
    const LV2_Feature scheduleFeature{LV2_WORKER__schedule, &schedule};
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
    static std::vector<std::uint64_t> sequenceBuffer(1024);
    auto* sequence = reinterpret_cast<LV2_Atom_Sequence*>(sequenceBuffer.data());
    const std::uint32_t capacity =
        static_cast<std::uint32_t>(sequenceBuffer.size() * 8 - sizeof(LV2_Atom));
    const LV2_URID midiType = Urids::map(&urids, LV2_MIDI__MidiEvent);
    const LV2_URID sequenceType = Urids::map(&urids, LV2_ATOM__Sequence);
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

    const auto runJobs = [&](std::size_t count) {
        while (count-- > 0 && !worker.jobs.empty()) {
            const std::vector<std::uint8_t> job = std::move(worker.jobs.front());
            worker.jobs.pop_front();
            instrument->work(&Worker::respond, &worker, static_cast<std::uint32_t>(job.size()),
                             job.data());
        }
    };
    const auto deliver = [&](std::size_t count) {
        while (count-- > 0 && !worker.answers.empty()) {
            const std::vector<std::uint8_t> answer = std::move(worker.answers.front());
            worker.answers.pop_front();
            instrument->workResponse(static_cast<std::uint32_t>(answer.size()), answer.data());
        }
    };

    sequence->atom.type = sequenceType;
    sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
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
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
                sequence->body.unit =
                    input.ConsumeBool() ? 0 : input.ConsumeIntegral<std::uint32_t>();
                sequence->body.pad = 0;
                const int count = input.ConsumeIntegralInRange(0, 40);
                for (int i = 0; i < count; ++i) {
                    const std::uint32_t bodySize =
                        input.ConsumeIntegralInRange<std::uint32_t>(0, 6);
                    const std::uint32_t at = lv2_atom_pad_size(sequence->atom.size);
                    if (at + sizeof(LV2_Atom_Event) + bodySize > capacity) {
                        break;
                    }
                    auto* event = reinterpret_cast<LV2_Atom_Event*>(
                        reinterpret_cast<std::uint8_t*>(&sequence->body) + at);
                    event->time.frames = input.ConsumeBool()
                                             ? input.ConsumeIntegralInRange<std::int64_t>(0, 600)
                                             : input.ConsumeIntegral<std::int64_t>();
                    event->body.type = input.ConsumeIntegralInRange(0, 7) == 0
                                           ? input.ConsumeIntegral<std::uint32_t>()
                                           : midiType;
                    event->body.size = bodySize;
                    auto* bytes = reinterpret_cast<std::uint8_t*>(event + 1);
                    for (std::uint32_t b = 0; b < bodySize; ++b) {
                        bytes[b] = input.ConsumeIntegral<std::uint8_t>();
                    }
                    sequence->atom.size =
                        at + static_cast<std::uint32_t>(sizeof(LV2_Atom_Event)) + bodySize;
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
                sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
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
        sequence->atom.size = sizeof(LV2_Atom_Sequence_Body);
        instrument->run(0);
        if (worker.jobs.empty() && worker.answers.empty()) {
            break;
        }
        runJobs(worker.jobs.size());
        deliver(worker.answers.size());
    }
    return 0;
}
