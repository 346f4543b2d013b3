// The CLAP instrument as a careless host drives it: parameter values of any
// id (NaN and infinities too) through process() and flush(), blocks of any
// length with note, MIDI and parameter events of any type, size, key, channel
// and time (out of order too), outputs missing or of one channel, states of
// arbitrary bytes and saved states with bytes spoilt, offline and realtime
// rendering, and activations at other rates. Every rendered value must be
// finite, nothing may be written past a block, a state the plug-in saved must
// load again, and a refused state must leave it saving exactly what it saved
// before.
#include <clap/events.h>
#include <clap/host.h>
#include <clap/process.h>
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/parameter_table.h"

namespace {

const std::string& dataDir() {
    static const std::string dir = fuzzsupport::smallPluginDir("korvane.lv2").string();
    return dir;
}

// The host's log ("clap.log", whose layout CLAP 1.x fixes): the plug-in's
// reports are results here, counted and not printed, as the other targets
// keep them off the terminal.
struct HostLog {
    void (*log)(const clap_host_t* host, std::int32_t severity, const char* text);
};
std::uint64_t reports = 0;
const HostLog kLog{[](const clap_host_t*, std::int32_t, const char* text) {
    if (text != nullptr) {
        ++reports;
    }
}};

const clap_host_t* host() {
    static clap_host_t record = [] {
        clap_host_t h{};
        h.clap_version = CLAP_VERSION;
        h.name = "fuzz";
        h.vendor = "";
        h.url = "";
        h.version = "1";
        h.get_extension = [](const clap_host_t*, const char* id) -> const void* {
            return id != nullptr && std::strcmp(id, "clap.log") == 0 ? &kLog : nullptr;
        };
        h.request_restart = [](const clap_host_t*) {};
        h.request_process = [](const clap_host_t*) {};
        h.request_callback = [](const clap_host_t*) {};
        return h;
    }();
    return &record;
}

double anyValue(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange(0, 4)) {
        case 0:
            return std::numeric_limits<double>::quiet_NaN();
        case 1:
            return input.ConsumeBool() ? std::numeric_limits<double>::infinity()
                                       : -std::numeric_limits<double>::infinity();
        case 2:
            return input.ConsumeIntegralInRange(-2, 130);
        default:
            return input.ConsumeFloatingPoint<double>();
    }
}

clap_id anyParameter(FuzzedDataProvider& input) {
    const ParameterTable& table = parameters();
    return input.ConsumeIntegralInRange(0, 15) == 0
               ? input.ConsumeIntegral<clap_id>()
               : table.at(input.ConsumeIntegralInRange<std::uint32_t>(0, table.count() - 1)).id;
}

union Record {
    clap_event_header_t header;
    clap_event_note_t note;
    clap_event_midi_t midi;
    clap_event_param_value_t parameter;
};

struct Events {
    std::vector<Record> records;
    clap_input_events_t in{this, size, get};
    static std::uint32_t size(const clap_input_events_t* list) {
        return static_cast<std::uint32_t>(static_cast<const Events*>(list->ctx)->records.size());
    }
    static const clap_event_header_t* get(const clap_input_events_t* list, std::uint32_t index) {
        const auto* self = static_cast<const Events*>(list->ctx);
        return index < self->records.size() ? &self->records[index].header : nullptr;
    }
};

void makeEvents(FuzzedDataProvider& input, Events& events, std::uint32_t frames) {
    events.records.clear();
    const int count = input.ConsumeIntegralInRange(0, 24);
    std::uint32_t time = 0;
    for (int i = 0; i < count; ++i) {
        Record record{};
        clap_event_header_t& header = record.header;
        // Mostly in order and inside the block, as CLAP asks, but not always.
        time = input.ConsumeIntegralInRange(0, 7) == 0
                   ? input.ConsumeIntegral<std::uint32_t>()
                   : std::min(frames, time + input.ConsumeIntegralInRange<std::uint32_t>(0, 300));
        header.time = time;
        header.space_id = input.ConsumeIntegralInRange(0, 15) == 0 ? 7 : CLAP_CORE_EVENT_SPACE_ID;
        header.type = static_cast<std::uint16_t>(input.ConsumeIntegralInRange(0, 12));
        switch (header.type) {
            case CLAP_EVENT_NOTE_ON:
            case CLAP_EVENT_NOTE_OFF:
            case CLAP_EVENT_NOTE_CHOKE:
            case CLAP_EVENT_NOTE_END:
                header.size = sizeof(clap_event_note_t);
                record.note.key = static_cast<std::int16_t>(input.ConsumeIntegralInRange(-2, 130));
                record.note.channel =
                    static_cast<std::int16_t>(input.ConsumeIntegralInRange(-2, 17));
                record.note.velocity = anyValue(input);
                break;
            case CLAP_EVENT_PARAM_VALUE:
                header.size = sizeof(clap_event_param_value_t);
                record.parameter.param_id = anyParameter(input);
                record.parameter.value = anyValue(input);
                break;
            default:
                header.size = sizeof(clap_event_midi_t);
                for (std::uint8_t& byte : record.midi.data) {
                    byte = input.ConsumeIntegral<std::uint8_t>();
                }
                break;
        }
        if (input.ConsumeIntegralInRange(0, 15) == 0) {
            header.size = input.ConsumeIntegralInRange<std::uint32_t>(0, sizeof(Record));
        }
        events.records.push_back(record);
    }
}

// The harness's own check, left out of the instrumentation (see lv2_fuzzer.cpp).
__attribute__((no_sanitize("coverage", "address", "undefined"), noinline)) bool allFinite(
    const float* block, std::uint32_t frames) {
    constexpr std::uint32_t kExponent = 0x7F800000u;
    std::uint32_t bad = 0;
    for (std::uint32_t i = 0; i < frames; ++i) {
        std::uint32_t bits;
        std::memcpy(&bits, &block[i], sizeof bits);
        bad |= static_cast<std::uint32_t>((bits & kExponent) == kExponent);
    }
    return bad == 0;
}

struct Stream {
    std::string bytes;
    std::size_t position = 0;
};

std::string save(ClapInstrument& instrument) {
    Stream stream;
    const clap_ostream_t out{
        &stream, [](const clap_ostream_t* s, const void* data, std::uint64_t size) -> std::int64_t {
            static_cast<Stream*>(s->ctx)->bytes.append(static_cast<const char*>(data), size);
            return static_cast<std::int64_t>(size);
        }};
    if (!instrument.save(out)) {
        std::abort();  // nothing in memory can keep a state from being written
    }
    return stream.bytes;
}

bool load(ClapInstrument& instrument, const std::string& bytes) {
    Stream stream{bytes, 0};
    const clap_istream_t in{
        &stream, [](const clap_istream_t* s, void* data, std::uint64_t size) -> std::int64_t {
            auto* self = static_cast<Stream*>(s->ctx);
            const std::size_t taken =
                std::min<std::size_t>(size, self->bytes.size() - self->position);
            std::memcpy(data, self->bytes.data() + self->position, taken);
            self->position += taken;
            return static_cast<std::int64_t>(taken);
        }};
    return instrument.load(in);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzsupport::silenceMessages();
    FuzzedDataProvider input(data, size);
    std::unique_ptr<ClapInstrument> instrument(ClapInstrument::create(host(), dataDir()));
    if (instrument == nullptr || !instrument->init()) {
        std::abort();
    }
    static const double kRates[] = {44100.0, 48000.0, 96000.0, 22050.0};
    // Offline rendering waits for the worker, so an input replays alike.
    instrument->setOffline(true);
    if (!instrument->activate(kRates[input.ConsumeIntegralInRange(0, 3)], 1, 4096)) {
        std::abort();
    }
    static std::vector<float> left(4097), right(4097);
    Events events;
    int steps = 0;
    while (input.remaining_bytes() > 0 && ++steps < 64) {
        switch (input.ConsumeIntegralInRange(0, 6)) {
            case 0: {
                // Mostly the blocks hosts use; now and then up to the most
                // the instrument was activated for.
                const auto frames = input.ConsumeIntegralInRange<std::uint32_t>(
                    0, input.ConsumeIntegralInRange(0, 15) == 0 ? 4096 : 512);
                makeEvents(input, events, frames);
                left[frames] = 7.0f;
                right[frames] = 7.0f;
                float* channels[2] = {left.data(), right.data()};
                clap_audio_buffer_t buffer{};
                buffer.data32 = channels;
                buffer.channel_count = input.ConsumeIntegralInRange(0, 7) == 0 ? 1 : 2;
                const clap_output_events_t out{
                    nullptr,
                    [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
                clap_process_t process{};
                process.frames_count = frames;
                process.audio_outputs =
                    input.ConsumeIntegralInRange(0, 15) == 0 ? nullptr : &buffer;
                process.audio_outputs_count = process.audio_outputs != nullptr ? 1 : 0;
                process.in_events = &events.in;
                process.out_events = &out;
                instrument->process(process);
                if (buffer.channel_count == 2 && process.audio_outputs != nullptr &&
                    (!allFinite(left.data(), frames) || !allFinite(right.data(), frames))) {
                    std::abort();
                }
                if (left[frames] != 7.0f || right[frames] != 7.0f) {
                    std::abort();  // written past the block
                }
                break;
            }
            case 1: {
                makeEvents(input, events, 0);
                const clap_output_events_t out{
                    nullptr,
                    [](const clap_output_events_t*, const clap_event_header_t*) { return true; }};
                instrument->flush(&events.in, &out);
                break;
            }
            case 2: {
                const std::string saved = save(*instrument);
                if (!load(*instrument, saved) || save(*instrument) != saved) {
                    std::abort();  // its own state must come back whole
                }
                break;
            }
            case 3: {
                // Arbitrary bytes, or its own state spoilt in a few places.
                const std::string before = save(*instrument);
                std::string bytes = before;
                if (input.ConsumeBool()) {
                    bytes = input.ConsumeRandomLengthString(4096);
                } else {
                    const int flips = input.ConsumeIntegralInRange(1, 4);
                    for (int i = 0; i < flips && !bytes.empty(); ++i) {
                        bytes[input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() - 1)] =
                            static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
                    }
                    bytes.resize(input.ConsumeIntegralInRange<std::size_t>(0, bytes.size() + 8),
                                 'x');
                }
                if (!load(*instrument, bytes) && save(*instrument) != before) {
                    std::abort();  // a refused state changed the plug-in
                }
                break;
            }
            case 4:
                instrument->reset();
                break;
            case 5:
                instrument->deactivate();
                if (!instrument->activate(kRates[input.ConsumeIntegralInRange(0, 3)], 1, 4096)) {
                    std::abort();
                }
                break;
            case 6:
                instrument->setOffline(input.ConsumeIntegralInRange(0, 7) != 0);
                break;
        }
    }
    return 0;
}
