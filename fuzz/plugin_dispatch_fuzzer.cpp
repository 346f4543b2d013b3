// The instrument as a careless or hostile host meets it: a sequence of
// requests through the AEffect record (dispatcher, setParameter, getParameter,
// processEvents, process and processReplacing) with any opcode, index, value
// and option, and with null pointers, tiny buffers and malformed event lists
// where pointers are passed. Output buffers have exactly the length the
// interface promises for their request, so writing one byte past it is caught.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/sampler/sampler_effect.h"

namespace {

const std::filesystem::path& pluginDir() {
    static const std::filesystem::path dir = fuzzsupport::smallPluginDir("plugin");
    return dir;
}

AEffect* openInstrument() {
    AEffect* effect =
        (new SamplerEffect(&fuzzsupport::minimalHostCallback, pluginDir().string()))->getAEffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    return effect;
}

// Bytes that a request writes into the host's buffer, terminator included, as
// the interface sizes them; 0 for requests that take no text buffer.
std::size_t textBufferSize(std::int32_t opcode) {
    switch (opcode) {
        case effGetParamLabel:
        case effGetParamName:
            return SamplerEffect::kParameterTextLength + 1;
        case effGetParamDisplay:
            return SamplerEffect::kDisplayTextLength + 1;
        case effGetProgramName:
        case effGetProgramNameIndexed:
            return SamplerEffect::kProgramNameLength + 1;
        case effGetEffectName:
            return 32 + 1;
        case effGetVendorString:
        case effGetProductString:
        case effShellGetNextPlugin:
            return 64 + 1;
        default:
            return 0;
    }
}

// Requests that read a text from the host.
bool readsText(std::int32_t opcode) {
    return opcode == effSetProgramName || opcode == effCanDo || opcode == effString2Parameter;
}

// An event list exactly as long as it says (or a negative count), with
// events of any type, size, offset and bytes, and null entries.
struct EventList {
    std::vector<std::unique_ptr<VstMidiEvent>> events;
    std::vector<std::uint8_t> block;
    VstEvents* list() { return reinterpret_cast<VstEvents*>(block.data()); }
};

void fillEvents(FuzzedDataProvider& input, EventList& out) {
    const int count = input.ConsumeIntegralInRange<int>(-2, 40);
    const std::size_t slots = count > 2 ? static_cast<std::size_t>(count) : 2;
    out.block.assign(sizeof(VstEvents) + sizeof(VstEvent*) * (slots - 2), 0);
    out.list()->numEvents = count;
    // The list is longer than the two entries the record declares.
    VstEvent** entries = out.list()->events;
    for (int i = 0; i < count; ++i) {
        if (input.ConsumeIntegralInRange<int>(0, 15) == 0) {
            entries[i] = nullptr;
            continue;
        }
        auto event = std::make_unique<VstMidiEvent>();
        event->type = input.ConsumeBool() ? kVstMidiType : input.ConsumeIntegral<std::int32_t>();
        event->byteSize = input.ConsumeBool() ? static_cast<std::int32_t>(sizeof(VstMidiEvent))
                                              : input.ConsumeIntegral<std::int32_t>();
        event->deltaFrames = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int32_t>(0, 64)
                                                 : input.ConsumeIntegral<std::int32_t>();
        for (char& byte : event->midiData) {
            byte = static_cast<char>(input.ConsumeIntegral<std::uint8_t>());
        }
        entries[i] = reinterpret_cast<VstEvent*>(event.get());
        out.events.push_back(std::move(event));
    }
}

void dispatch(FuzzedDataProvider& input, AEffect*& effect) {
    // Mostly the defined requests, sometimes any number at all.
    const std::int32_t opcode = input.ConsumeBool()
                                    ? input.ConsumeIntegralInRange<std::int32_t>(0, 80)
                                    : input.ConsumeIntegral<std::int32_t>();
    const std::int32_t index = input.ConsumeBool()
                                   ? input.ConsumeIntegralInRange<std::int32_t>(-1, 130)
                                   : input.ConsumeIntegral<std::int32_t>();
    std::intptr_t value = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::intptr_t>(-1, 130)
                                              : input.ConsumeIntegral<std::intptr_t>();
    const float opt = input.ConsumeFloatingPoint<float>();
    const bool nullPointer = input.ConsumeIntegralInRange<int>(0, 7) == 0;

    if (opcode == effClose) {
        effect->dispatcher(effect, effClose, index, value, nullptr, opt);
        effect = openInstrument();
        return;
    }
    // Two requests take a pointer in `value`; anything but a real (tiny) block
    // there would be the host's own crash.
    std::vector<std::uint8_t> valueBlock(16, 0);
    if (opcode == effSetSpeakerArrangement || opcode == effGetSpeakerArrangement) {
        value = nullPointer ? 0 : reinterpret_cast<std::intptr_t>(valueBlock.data());
    }

    std::vector<char> buffer;
    EventList events;
    void* chunk = nullptr;
    void* ptr = nullptr;
    if (nullPointer) {
        ptr = nullptr;
    } else if (opcode == effProcessEvents) {
        fillEvents(input, events);
        ptr = events.list();
    } else if (opcode == effGetChunk || opcode == effGetSpeakerArrangement ||
               opcode == effEditGetRect) {
        // These answer through a pointer the host lends them.
        ptr = &chunk;
    } else if (readsText(opcode)) {
        const std::string text = input.ConsumeRandomLengthString(48);
        buffer.assign(text.begin(), text.end());
        buffer.push_back('\0');
        ptr = buffer.data();
    } else if (const std::size_t size = textBufferSize(opcode); size > 0) {
        buffer.assign(size, 'x');
        ptr = buffer.data();
    } else {
        // Records this instrument does not know: a block too small for any of
        // them, which it must leave alone.
        buffer.assign(input.ConsumeIntegralInRange<std::size_t>(1, 8), 0);
        ptr = buffer.data();
        if (opcode == effSetChunk) {
            value = static_cast<std::intptr_t>(buffer.size());
        }
    }
    effect->dispatcher(effect, opcode, index, value, ptr, opt);
}

void render(FuzzedDataProvider& input, AEffect* effect, bool replacing) {
    const std::int32_t frames = input.ConsumeBool()
                                    ? input.ConsumeIntegralInRange<std::int32_t>(0, 512)
                                    : input.ConsumeIntegralInRange<std::int32_t>(-4, 4096);
    const std::size_t length = frames > 0 ? static_cast<std::size_t>(frames) : 1;
    std::vector<float> left(length, 0.25f);
    std::vector<float> right(length, 0.25f);
    float* outputs[2] = {left.data(), right.data()};
    if (replacing) {
        effect->processReplacing(effect, nullptr, outputs, frames);
    } else {
        effect->process(effect, nullptr, outputs, frames);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceMessages();
    pluginDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    AEffect* effect = openInstrument();
    // Enough requests to reach every state, few enough to keep runs short.
    for (int request = 0; request < 64 && input.remaining_bytes() > 0; ++request) {
        switch (input.ConsumeIntegralInRange<int>(0, 5)) {
            case 0:
            case 1:
                dispatch(input, effect);
                break;
            case 2: {
                const std::int32_t index = input.ConsumeIntegralInRange<std::int32_t>(-2, 6);
                effect->setParameter(effect, index, input.ConsumeFloatingPoint<float>());
                break;
            }
            case 3:
                (void)effect->getParameter(effect, input.ConsumeIntegral<std::int32_t>());
                break;
            case 4:
                render(input, effect, true);
                break;
            default:
                render(input, effect, false);
                break;
        }
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
