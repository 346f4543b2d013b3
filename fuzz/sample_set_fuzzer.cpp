// The sample set as the instrument reads it at construction: one input holds
// samples.txt and programs.txt, split at the first NUL byte (a text file of
// the set ends at a NUL anyway). The wave files it may name are small fixtures
// written once. The instrument is built over them, every program is selected
// in turn (each one rebuilds the key map), and the keys of one program are
// played, so every key's mapping is read by the renderer.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "plugin/sampler/sampler_effect.h"

namespace {

const std::filesystem::path& pluginDir() {
    static const std::filesystem::path dir = [] {
        const std::filesystem::path root = fuzzsupport::scratchDir() / "set";
        std::filesystem::create_directories(root / "SampleData");
        // Fixture names the seeds and the dictionary use: long and short, one
        // with a name that differs from another only in case, and a file that
        // is no wave file at all.
        std::vector<std::int16_t> ramp(64);
        for (std::size_t i = 0; i < ramp.size(); ++i) {
            ramp[i] = static_cast<std::int16_t>(i * 512);
        }
        const auto a = fuzzsupport::waveImage(ramp);
        const auto b = fuzzsupport::waveImage({1000, -1000});
        const auto c = fuzzsupport::waveImage({});
        fuzzsupport::writeFile(root / "SampleData" / "a.wav", a.data(), a.size());
        fuzzsupport::writeFile(root / "SampleData" / "B.wav", b.data(), b.size());
        fuzzsupport::writeFile(root / "SampleData" / "c.wav", c.data(), c.size());
        const std::uint8_t text[] = "not a wave";
        fuzzsupport::writeFile(root / "SampleData" / "d.wav", text, sizeof text - 1);
        return root;
    }();
    return dir;
}

void sendEvents(AEffect* effect, const std::vector<VstMidiEvent>& events) {
    // VstEvents ends in a two-element pointer array that hosts extend.
    const std::size_t bytes =
        sizeof(VstEvents) + sizeof(VstEvent*) * std::max<std::size_t>(events.size(), 2);
    std::vector<std::uint8_t> block(bytes);
    auto* list = reinterpret_cast<VstEvents*>(block.data());
    list->numEvents = static_cast<std::int32_t>(events.size());
    VstEvent** slots = list->events;
    for (std::size_t i = 0; i < events.size(); ++i) {
        slots[i] = reinterpret_cast<VstEvent*>(const_cast<VstMidiEvent*>(&events[i]));
    }
    effect->dispatcher(effect, effProcessEvents, 0, 0, list, 0.0f);
}

VstMidiEvent midiEvent(std::uint8_t status, std::uint8_t data1, std::uint8_t data2) {
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(status);
    event.midiData[1] = static_cast<char>(data1);
    event.midiData[2] = static_cast<char>(data2);
    return event;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzsupport::silenceMessages();
    pluginDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::uint8_t* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t samplesSize = split ? static_cast<std::size_t>(split - data) : size;
    const std::uint8_t* programs = split ? split + 1 : data + size;
    const std::size_t programsSize = static_cast<std::size_t>(data + size - programs);
    fuzzsupport::writeFile(pluginDir() / "SampleData" / "samples.txt", data, samplesSize);
    fuzzsupport::writeFile(pluginDir() / "SampleData" / "programs.txt", programs, programsSize);

    auto* instrument = new SamplerEffect(&fuzzsupport::minimalHostCallback, pluginDir().string());
    AEffect* effect = instrument->getAEffect();
    effect->dispatcher(effect, effOpen, 0, 0, nullptr, 0.0f);
    effect->dispatcher(effect, effSetSampleRate, 0, 0, nullptr, 44100.0f);
    effect->dispatcher(effect, effSetBlockSize, 0, 64, nullptr, 0.0f);
    effect->dispatcher(effect, effMainsChanged, 0, 1, nullptr, 0.0f);

    for (std::int32_t program = 0; program < SamplerEffect::kProgramCount; ++program) {
        effect->dispatcher(effect, effSetProgram, 0, program, nullptr, 0.0f);
    }
    effect->dispatcher(effect, effSetProgram, 0,
                       static_cast<std::intptr_t>(size % SamplerEffect::kProgramCount), nullptr,
                       0.0f);

    float left[16];
    float right[16];
    float* outputs[2] = {left, right};
    for (int firstKey = 0; firstKey < 128; firstKey += SamplerEffect::kVoiceCount) {
        std::vector<VstMidiEvent> events;
        for (int key = firstKey; key < firstKey + SamplerEffect::kVoiceCount; ++key) {
            events.push_back(midiEvent(0x90, static_cast<std::uint8_t>(key), 100));
        }
        sendEvents(effect, events);
        effect->processReplacing(effect, nullptr, outputs, 16);
        sendEvents(effect, {midiEvent(0xB0, 120, 0)});
        effect->processReplacing(effect, nullptr, outputs, 1);
    }
    effect->dispatcher(effect, effClose, 0, 0, nullptr, 0.0f);
    return 0;
}
