// The host's sample rate reaches the voices: at 48 kHz a key sounds at its pitch
// and a release lasts as long as at 44.1 kHz.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "tests/sampler/plugin_host.h"
#include "tests/zero_crossings.h"

namespace samplertest {
namespace {

class SampleRateTest : public ::testing::Test {
  protected:
    SampleRateTest() {
        // 440 Hz recorded at 44100 Hz with its root at key 69; a constant for releases.
        std::vector<std::int16_t> sine(100000);
        for (std::size_t i = 0; i < sine.size(); ++i) {
            sine[i] = static_cast<std::int16_t>(std::lround(
                16000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0)));
        }
        dir.writeWave("sine.wav", sine);
        dir.writeWave("dc.wav", constantValues(100000, 16384));
        dir.writeText("samples.txt", "sine.wav,Sine,69\ndc.wav,DC,69\n");
        dir.writeText("programs.txt", "Program\nS,0,127,sine.wav\nS,40,40,dc.wav\nEnd\n");
        library = std::make_unique<PluginLibrary>(dir);
        instrument = std::make_unique<Instrument>(*library);
    }

    // Seconds from the note-off of key 40 until it falls silent.
    double releaseSeconds(float rate) {
        instrument->dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        instrument->send({{0, 0x90, 40, 127}, {100, 0x80, 40, 0}});
        instrument->render(100);
        const Stereo out = instrument->render(static_cast<std::int32_t>(rate));
        std::size_t sounding = 0;
        while (sounding < out.left.size() && out.left[sounding] != 0.0f) {
            ++sounding;
        }
        return static_cast<double>(sounding) / rate;
    }

    SampleSetDir dir;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Instrument> instrument;
};

TEST_F(SampleRateTest, At48kHzAKeySoundsAtItsPitch) {
    instrument->dispatch(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    for (const int key : {69, 76}) {
        const std::vector<std::int32_t> values = instrument->play(key, 24000);
        const std::vector<float> out(values.begin(), values.end());
        const double expected = 440.0 * std::pow(2.0, (key - 69) / 12.0);
        EXPECT_NEAR(measuredFrequency(out, 48000.0), expected, expected * 1e-3) << key;
    }
}

TEST_F(SampleRateTest, At48kHzAReleaseLastsAsLongAsAt44100Hz) {
    const double reference = releaseSeconds(44100.0f);
    EXPECT_GT(reference, 0.01);
    EXPECT_NEAR(releaseSeconds(48000.0f), reference, 1.0 / 44100.0);
}

}  // namespace
}  // namespace samplertest
