// Every treatment's exact output, pinned by a hash of the rewritten sample data.
// The treatments are tuned for speed; a change of a single stored bit, on any
// path (16-bit mono in place, other formats value by value, ranges below 1 or
// outside any sensible value), is a fault. The hashes were taken from the plain
// value-by-value implementation. The fixtures are made from integers only, so
// they are the same on every machine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "plugin/sampler/sampler_effect.h"
#include "tests/sampler/sample_set_files.h"

namespace samplertest {
namespace {

std::intptr_t quietHost(AEffect*, std::int32_t opcode, std::int32_t, std::intptr_t, void*, float) {
    return opcode == audioMasterVersion ? 2400 : 0;
}

// -amplitude..amplitude and back over `period` values.
std::int32_t triangle(std::size_t i, std::int32_t period, std::int32_t amplitude) {
    const auto phase = static_cast<std::int32_t>(i % static_cast<std::size_t>(period));
    const std::int32_t rising = 4 * amplitude * phase / period;  // 0 .. 4 amplitude
    return rising < 2 * amplitude ? rising - amplitude : 3 * amplitude - rising;
}

std::int16_t clamp16(std::int64_t v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

// A recording that takes every branch of the treatments: a loud attack, a
// stretch at full scale that drives the band-pass beyond it (clamped) and the
// bolt's doubling beyond 16 bits (wrapped), a constant stretch, silence, and a
// long decaying tail that outlasts every gain and fade.
std::vector<std::int16_t> testSignal(std::size_t count, std::uint32_t seed) {
    std::vector<std::int16_t> values(count);
    std::uint32_t state = seed;
    for (std::size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        const std::int32_t noise = static_cast<std::int32_t>(state >> 20) - 2048;
        std::int64_t v;
        if (i < 6000) {
            v = triangle(i, 100, 24000) + triangle(i, 7, 6000) + noise;
        } else if (i < 9000) {
            v = i % 3 == 0 ? -32768 : 32767;
        } else if (i < 12000) {
            v = 20000;
        } else if (i < 14000) {
            v = 0;
        } else {
            const auto left = static_cast<std::int64_t>(count - i);
            v = (triangle(i, 37, 30000) + noise) * left / static_cast<std::int64_t>(count);
        }
        values[i] = clamp16(v);
    }
    return values;
}

// SampleData/<name>: 8-bit PCM mono, one byte a value as given.
void writeByteWave(const SampleSetDir& dir, const std::string& name,
                   const std::vector<std::uint8_t>& bytes) {
    auto le32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
                           static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24)};
    };
    const auto size = static_cast<std::uint32_t>(bytes.size());
    std::string file = "RIFF" + le32(4 + 8 + 16 + 8 + size + (size & 1)) + "WAVEfmt " + le32(16);
    file += std::string{1, 0, 1, 0} + le32(44100) + le32(44100) + std::string{1, 0, 8, 0};
    file += "data" + le32(size) + std::string(bytes.begin(), bytes.end());
    if (size & 1) {
        file.push_back('\0');
    }
    dir.writeText(name, file);
}

std::uint64_t fnv1a(std::uint64_t hash, const std::uint8_t* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 1099511628211ull;
    }
    return hash;
}

class PreparationOutputTest : public ::testing::Test {
  protected:
    PreparationOutputTest() {
        dir.writeWave("mono.wav", testSignal(60000, 11));
        const std::vector<std::int16_t> left = testSignal(3000, 5);
        const std::vector<std::int16_t> right = testSignal(3000, 6);
        std::vector<std::int16_t> stereo;
        for (std::size_t i = 0; i < left.size(); ++i) {
            stereo.push_back(left[i]);
            stereo.push_back(right[i]);
        }
        dir.writeWave("stereo.wav", stereo, 2);
        std::vector<std::uint8_t> bytes;
        for (std::int16_t v : testSignal(3001, 8)) {
            bytes.push_back(static_cast<std::uint8_t>((v >> 8) + 128));
        }
        writeByteWave(dir, "byte.wav", bytes);
        dir.writeWave("short.wav", {-32768, 32767, 12345, -3, 7});
        dir.writeText("samples.txt",
                      "mono.wav,Mono,60\nstereo.wav,Stereo,70\nbyte.wav,Byte,75\n"
                      "short.wav,Short,80\n");
        dir.writeText("programs.txt",
                      "Program\nP,1.0,2,Fixtures\nS,0,69,mono.wav\nS,70,74,stereo.wav\n"
                      "S,75,79,byte.wav\nS,80,127,short.wav\nEnd\n");
        effect = std::make_unique<SamplerEffect>(&quietHost, dir.root().string());
    }

    // Prepares `key` with `method` at each of the ranges and hashes the sample's
    // data after each.
    std::uint64_t treatedHash(int key, float method) {
        const float ranges[] = {1.0f,
                                2.3f,
                                3.0f,
                                5.0f,
                                1.7f,
                                0.5f,
                                0.0f,
                                -2.0f,
                                100.0f,
                                std::numeric_limits<float>::infinity(),
                                std::numeric_limits<float>::quiet_NaN()};
        std::uint64_t hash = 14695981039346656037ull;
        for (float range : ranges) {
            effect->setParameter(SamplerEffect::kEffectMethod, method);
            effect->setParameter(SamplerEffect::kEffectNote, static_cast<float>(key));
            effect->setParameter(SamplerEffect::kEffectRange, range);
            const SampleSet& set = effect->sampleSet();
            const WaveSample& sample = set.samples[static_cast<std::size_t>(set.keyMap[key])];
            const std::uint32_t size = sample.dataSize;
            hash = fnv1a(hash, reinterpret_cast<const std::uint8_t*>(&size), sizeof size);
            hash = fnv1a(hash, sample.data.get(), sample.dataSize);
        }
        return hash;
    }

    SampleSetDir dir;
    std::unique_ptr<SamplerEffect> effect;
};

TEST_F(PreparationOutputTest, EveryTreatmentStoresExactlyWhatItAlwaysStored) {
    const struct {
        int key;
        const char* sample;
        float method;
        std::uint64_t expected;
    } cases[] = {
        {60, "16-bit mono", 1.0f, 0x1a8f4b40ce933332ull},
        {60, "16-bit mono", 2.0f, 0xc5332d23b3c9f156ull},
        {60, "16-bit mono", 3.0f, 0x28e4f2dc0a59fa7full},
        {60, "16-bit mono", 4.0f, 0x154e14160233ecb1ull},
        {70, "16-bit stereo", 1.0f, 0x5fe7d49991f19e7aull},
        {70, "16-bit stereo", 2.0f, 0x9be80640bdc35b2aull},
        {70, "16-bit stereo", 3.0f, 0x59d886fcbea1ed3bull},
        {70, "16-bit stereo", 4.0f, 0x09b33e19ae82aa6eull},
        {75, "8-bit odd length", 1.0f, 0x9639431c71617affull},
        {75, "8-bit odd length", 2.0f, 0x590d4f30f85fd905ull},
        {75, "8-bit odd length", 3.0f, 0xdbf7088c7c88652eull},
        {75, "8-bit odd length", 4.0f, 0x59522e96f76116d9ull},
        {80, "five values", 1.0f, 0xaee1ab1f51b22d37ull},
        {80, "five values", 2.0f, 0x8f2ecad915a74e10ull},
        {80, "five values", 3.0f, 0x275f53ebb862a891ull},
        {80, "five values", 4.0f, 0x0114c687ed56f2c7ull},
    };
    for (const auto& c : cases) {
        const std::uint64_t actual = treatedHash(c.key, c.method);
        char text[20];
        std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(actual));
        EXPECT_EQ(actual, c.expected) << c.sample << ", method " << c.method << ": " << text;
    }
}

}  // namespace
}  // namespace samplertest
