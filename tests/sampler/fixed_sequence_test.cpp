// One fixed performance through the VST 2 record, compared with the hashes of
// its output. Notes at offsets inside and beyond the blocks, pitch bend, the
// bend range by registered parameter, volume and expression, a program change,
// the voice limit, releases and every treatment: any change to what the
// instrument plays changes a hash. The hashes were taken from the instrument
// before its voices were moved into a core of their own, so they prove that the
// move kept every sample bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/sampler/plugin_host.h"

namespace samplertest {
namespace {

// FNV-1a over the bit patterns of both channels, left then right per frame.
class OutputHash {
  public:
    void add(const Stereo& out) {
        for (std::size_t i = 0; i < out.left.size(); ++i) {
            addFloat(out.left[i]);
            addFloat(out.right[i]);
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    void addFloat(float value) {
        std::uint32_t bits;
        std::memcpy(&bits, &value, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash_ ^= (bits >> (8 * b)) & 0xFFu;
            hash_ *= 0x100000001B3ull;
        }
    }
    std::uint64_t hash_ = 0xCBF29CE484222325ull;
};

class FixedSequenceTest : public ::testing::Test {
  protected:
    FixedSequenceTest() {
        dir.writeWave("low.wav", pianoLikeValues(60000, 3));
        dir.writeWave("high.wav", pianoLikeValues(30000, 7));
        std::vector<std::int16_t> stereo;
        const std::vector<std::int16_t> left = pianoLikeValues(12000, 11);
        for (std::size_t i = 0; i < left.size(); ++i) {
            stereo.push_back(left[i]);
            stereo.push_back(static_cast<std::int16_t>(-left[i] / 2));
        }
        dir.writeWave("stereo.wav", stereo, 2);
        dir.writeText("samples.txt", "low.wav,Low,55\nhigh.wav,High,74\nstereo.wav,Stereo,62\n");
        dir.writeText("programs.txt",
                      "Program\nP,0.8,2,Split\nS,0,63,low.wav\nS,64,127,high.wav\nEnd\n"
                      "Program\nP,1.0,5,Stereo\nS,0,127,stereo.wav\nS,70,72,low.wav\nEnd\n");
        library = std::make_unique<PluginLibrary>(dir);
        instrument = std::make_unique<Instrument>(*library);
    }

    // Renders `frames` in blocks of `block` frames into the hash.
    void render(OutputHash& hash, int frames, int block) {
        for (int done = 0; done < frames; done += block) {
            hash.add(instrument->render(std::min(block, frames - done)));
        }
    }

    SampleSetDir dir;
    std::unique_ptr<PluginLibrary> library;
    std::unique_ptr<Instrument> instrument;
};

TEST_F(FixedSequenceTest, ThePerformanceSoundsAsItAlwaysHas) {
    // Notes, bend and controllers, cut at offsets inside and beyond the block.
    OutputHash notes;
    instrument->send({{0, 0x90, 60, 100},
                      {0, 0x90, 67, 90},
                      {37, 0xB0, 11, 80},
                      {100, 0x90, 48, 127},
                      {300, 0xE0, 0x00, 0x50},
                      {700, 0x80, 60, 0},
                      {1500, 0x91, 76, 64}});
    render(notes, 2048, 256);
    instrument->send({{0, 0xB0, 101, 0},
                      {0, 0xB0, 100, 0},
                      {5, 0xB0, 6, 7},
                      {9, 0xB0, 38, 0},
                      {10, 0xE0, 0x7F, 0x7F},
                      {200, 0xB0, 7, 100},
                      {480, 0x90, 67, 0},
                      {900, 0xE0, 0x00, 0x40}});
    render(notes, 3000, 500);
    // Seventeen notes: the last finds no voice. Then all notes off while some release.
    std::vector<MidiMessage> burst;
    for (int k = 0; k < 17; ++k) {
        burst.push_back({k * 3, 0x90, static_cast<std::uint8_t>(30 + 4 * k), 120});
    }
    burst.push_back({400, 0x80, 34, 0});
    burst.push_back({600, 0xB0, 123, 0});
    instrument->send(burst);
    render(notes, 4000, 333);

    // A program change under sounding notes, and its volume and range.
    OutputHash program;
    instrument->send({{0, 0x90, 62, 127}, {0, 0x90, 71, 110}, {50, 0xE0, 0x00, 0x20}});
    render(program, 512, 512);
    instrument->setProgram(1);
    render(program, 3000, 1000);
    instrument->send({{0, 0xB0, 120, 0}});
    render(program, 64, 64);
    instrument->setProgram(0);

    // Every treatment, on a key that shares its recording with its neighbours.
    struct Treatment {
        float method;
        float note;
        float range;
    };
    const Treatment treatments[] = {
        {1.0f, 60.7f, 2.3f}, {2.0f, 70.0f, 1.7f}, {3.0f, 50.0f, 2.3f}, {4.0f, 80.0f, 1.0f}};
    std::vector<std::uint64_t> treated;
    for (const Treatment& t : treatments) {
        OutputHash hash;
        prepare(*instrument, t.method, t.note, t.range);
        const auto key = static_cast<std::uint8_t>(t.note);
        instrument->send({{0, 0x90, key, 127},
                          {0, 0x90, static_cast<std::uint8_t>(key + 1), 90},
                          {3000, 0x80, key, 0}});
        render(hash, 8000, 441);
        instrument->send({{0, 0xB0, 120, 0}});
        render(hash, 1, 1);
        treated.push_back(hash.value());
    }

    EXPECT_EQ(notes.value(), 0x283083AC6097892Dull);
    EXPECT_EQ(program.value(), 0xF8103CC40C2C4A16ull);
    EXPECT_EQ(treated, (std::vector<std::uint64_t>{0x2D8D2FBD1D9C031ull, 0x2361C3A10253AEA5ull,
                                                   0xFA6C58013B273EA5ull, 0xB674EFC6AE33A469ull}));
}

// The sustain, sostenuto and soft pedals and reset-all-controllers are
// controllers the instrument does not know: a performance played with them
// sounds exactly as the same one without them, notes cut by the voice limit
// and by all notes off included. Each block gets its own events, as hosts send
// them (an event beyond the block would be applied at its end).
TEST_F(FixedSequenceTest, ThePedalControllersChangeNothing) {
    std::vector<MidiMessage> notes;  // frames counted from the first block
    for (int k = 0; k < 20; ++k) {
        const auto key = static_cast<std::uint8_t>(36 + 3 * k);
        notes.push_back({k * 40, 0x90, key, static_cast<std::uint8_t>(60 + k)});
        if (k % 3 == 0) {
            notes.push_back({k * 40 + 100, 0x80, key, 0});
        }
    }
    notes.push_back({1200, 0x90, 48, 127});  // struck again while it sounds
    notes.push_back({1500, 0xB0, 123, 0});
    notes.push_back({1600, 0x90, 50, 100});
    std::vector<MidiMessage> pedalled = notes;
    for (const MidiMessage& pedal : std::vector<MidiMessage>{{0, 0xB0, 64, 127},
                                                             {10, 0xB0, 66, 127},
                                                             {90, 0xB0, 67, 100},
                                                             {400, 0xB0, 64, 0},
                                                             {700, 0xB0, 64, 90},
                                                             {1300, 0xB0, 121, 0},
                                                             {1550, 0xB0, 66, 0},
                                                             {1700, 0xB0, 64, 127}}) {
        pedalled.push_back(pedal);
    }
    const auto byFrame = [](const MidiMessage& a, const MidiMessage& b) {
        return a.deltaFrames < b.deltaFrames;
    };
    std::stable_sort(notes.begin(), notes.end(), byFrame);
    std::stable_sort(pedalled.begin(), pedalled.end(), byFrame);
    const auto blockOf = [](const std::vector<MidiMessage>& all, int start, int length) {
        std::vector<MidiMessage> block;
        for (MidiMessage m : all) {
            if (m.deltaFrames >= start && m.deltaFrames < start + length) {
                m.deltaFrames -= start;
                block.push_back(m);
            }
        }
        return block;
    };
    Instrument plain(*library);
    for (int start = 0; start < 3000; start += 256) {
        plain.send(blockOf(notes, start, 256));
        instrument->send(blockOf(pedalled, start, 256));
        const Stereo expected = plain.render(256);
        const Stereo actual = instrument->render(256);
        ASSERT_EQ(actual.left, expected.left) << start;
        ASSERT_EQ(actual.right, expected.right) << start;
    }
}

}  // namespace
}  // namespace samplertest
