// Recordings made in memory and a core to play them, for tests of the core alone.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "plugin/engine/synth.h"
#include "plugin/samples/sample_set.h"

namespace enginetest {

// A 16-bit mono recording of `values`, recorded at `rate` with its root at `rootKey`.
inline WaveSample makeRecording(const std::vector<std::int16_t>& values, int rootKey,
                                int rate = 44100) {
    WaveSample sample;
    sample.sampleRate = rate;
    sample.dataSize = static_cast<std::uint32_t>(2 * values.size());
    sample.data = std::make_unique<std::uint8_t[]>(sample.dataSize);
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto bits = static_cast<std::uint16_t>(values[i]);
        sample.data[2 * i] = static_cast<std::uint8_t>(bits & 0xFF);
        sample.data[2 * i + 1] = static_cast<std::uint8_t>(bits >> 8);
    }
    sample.rootFrequency = noteFrequency(rootKey);
    return sample;
}

inline std::vector<std::int16_t> constant(std::size_t count, std::int16_t value) {
    return std::vector<std::int16_t>(count, value);
}

inline std::vector<std::int16_t> ramp(std::size_t count) {
    std::vector<std::int16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<std::int16_t>(i);
    }
    return values;
}

// A sine of `hz` sampled at `rate`, at about half of full scale.
inline std::vector<std::int16_t> sine(std::size_t count, double hz, double rate = 44100.0) {
    std::vector<std::int16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) {
        values[i] = static_cast<std::int16_t>(
            std::lround(16000.0 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate)));
    }
    return values;
}

// A deterministic signal with some noise in it, so that every frame differs.
inline std::vector<std::int16_t> noisy(std::size_t count, std::uint32_t seed = 1) {
    std::vector<std::int16_t> values(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        values[i] = static_cast<std::int16_t>(static_cast<std::int32_t>(state >> 16) - 32768);
    }
    return values;
}

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

// A bank whose slots hold the given recordings, and a core playing it through
// `map`, with expression 1.0 so that velocity 127 of a full-scale value gives 1.0.
class EngineFixture {
  public:
    explicit EngineFixture(std::vector<WaveSample> recordings, const VoiceOptions& options = {})
        : synth(options) {
        for (std::size_t i = 0; i < recordings.size(); ++i) {
            bank.samples[i] = std::move(recordings[i]);
        }
        bank.sampleCount = static_cast<std::int32_t>(recordings.size());
        synth.keys().mapShared(bank, map);
        synth.applyMessage(0xB0, 11, 127);
    }

    // Keys low..high play slot `slot`.
    void mapKeys(int low, int high, int slot) {
        for (int key = low; key <= high; ++key) {
            map[static_cast<std::size_t>(key)] = slot;
        }
        synth.keys().mapShared(bank, map);
    }

    Stereo render(std::int32_t frames, const std::vector<MidiMessage>& messages = {},
                  std::int32_t* applied = nullptr) {
        Stereo out{std::vector<float>(static_cast<std::size_t>(frames), 123.0f),
                   std::vector<float>(static_cast<std::size_t>(frames), -321.0f)};
        const std::int32_t count =
            synth.render(messages.data(), static_cast<std::int32_t>(messages.size()),
                         out.left.data(), out.right.data(), frames);
        if (applied != nullptr) {
            *applied = count;
        }
        return out;
    }

    // `key` alone at velocity 127 for `frames` frames, then silenced at once.
    std::vector<float> playAlone(int key, std::int32_t frames) {
        const Stereo out = render(frames, {{0, 0x90, static_cast<std::uint8_t>(key), 127}});
        synth.applyMessage(0xB0, 120, 0);
        return out.left;
    }

    SampleSet bank;
    SampleSet::KeyMap map{};
    Synth synth;
};

}  // namespace enginetest
