// A 16-bit mono recording is read by a loop of its own, which steps and
// interpolates several frames at once and may render one channel and copy it.
// The same values stored as a stereo recording with two equal channels take the
// general per-frame loop, so the two must agree float for float.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// The same values as a 16-bit stereo recording, each value on both channels.
WaveSample makeStereoTwin(const std::vector<std::int16_t>& values, int rootKey) {
    std::vector<std::int16_t> doubled;
    for (const std::int16_t v : values) {
        doubled.push_back(v);
        doubled.push_back(v);
    }
    WaveSample sample = makeRecording(doubled, rootKey);
    sample.channels = 2;
    sample.blockAlign = 4;
    return sample;
}

// Renders `total` frames in blocks of `block`, and answers left then right.
std::vector<float> play(EngineFixture& engine, const std::vector<MidiMessage>& messages,
                        std::int32_t total, std::int32_t block) {
    std::vector<float> left;
    std::vector<float> right;
    std::size_t next = 0;
    for (std::int32_t start = 0; start < total; start += block) {
        const std::int32_t frames = std::min(block, total - start);
        std::vector<MidiMessage> due;
        while (next < messages.size() && messages[next].frame < start + frames) {
            MidiMessage m = messages[next++];
            m.frame -= start;
            due.push_back(m);
        }
        const Stereo out = engine.render(frames, due);
        left.insert(left.end(), out.left.begin(), out.left.end());
        right.insert(right.end(), out.right.begin(), out.right.end());
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), sizeof(float) * a.size()) == 0;
}

struct PathCase {
    const char* what;
    std::size_t recordingFrames;
    std::vector<MidiMessage> messages;
    std::int32_t total;
    std::int32_t block;
};

TEST(VoicePaths, MonoRecordingsSoundAsTheirStereoTwins) {
    const auto on = [](std::int32_t frame, int key, int velocity = 100) {
        return MidiMessage{frame, 0x90, static_cast<std::uint8_t>(key),
                           static_cast<std::uint8_t>(velocity)};
    };
    const auto off = [](std::int32_t frame, int key) {
        return MidiMessage{frame, 0x80, static_cast<std::uint8_t>(key), 0};
    };
    const auto bend = [](std::int32_t frame, int lsb, int msb) {
        return MidiMessage{frame, 0xE0, static_cast<std::uint8_t>(lsb),
                           static_cast<std::uint8_t>(msb)};
    };
    const std::vector<PathCase> cases = {
        {"root pitch, one frame per frame", 5000, {on(0, 60)}, 3000, 441},
        {"odd step, blocks around one tile", 5000, {on(3, 67), on(10, 41)}, 2000, 63},
        {"blocks of one and two frames", 2000, {on(0, 72), on(5, 48)}, 300, 1},
        {"blocks of exactly one tile", 2000, {on(0, 72), off(700, 72)}, 1500, 64},
        {"end of the data inside a tile", 150, {on(0, 64), on(1, 55)}, 400, 65},
        {"recording of three frames", 3, {on(0, 60), on(0, 84)}, 40, 7},
        {"high key: release ends inside a tile", 5000, {on(0, 108), off(100, 108)}, 1200, 441},
        {"low key: long release across chunks", 20000, {on(0, 30), off(50, 30)}, 15000, 882},
        {"release past the end of the data", 300, {on(0, 50), off(250, 50)}, 3000, 100},
        {"pitch bend mid-note", 8000, {on(0, 60), bend(500, 0, 96), bend(900, 0, 20)}, 2000, 441},
        {"restruck and chord of many voices",
         6000,
         {on(0, 60), on(0, 64), on(0, 67), on(0, 71), off(300, 64), on(301, 60), off(800, 60)},
         1600,
         256},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::int16_t> values = noisy(c.recordingFrames, 7);
        std::vector<WaveSample> mono;
        mono.push_back(makeRecording(values, 60));
        std::vector<WaveSample> stereo;
        stereo.push_back(makeStereoTwin(values, 60));
        EngineFixture fast(std::move(mono));
        EngineFixture general(std::move(stereo));
        const std::vector<float> a = play(fast, c.messages, c.total, c.block);
        const std::vector<float> b = play(general, c.messages, c.total, c.block);
        EXPECT_TRUE(sameBits(a, b));
        // Something sounded, so the comparison says something.
        EXPECT_NE(a, std::vector<float>(a.size(), 0.0f));
    }
}

// The voices add into whatever the channels hold: right must get every voice
// even when it does not start out equal to left.
TEST(VoicePaths, ChannelsThatStartApartEachGetTheVoices) {
    std::vector<WaveSample> recordings;
    recordings.push_back(makeRecording(noisy(4000, 3), 60));
    EngineFixture engine(std::move(recordings));
    constexpr std::int32_t kFrames = 500;
    ChunkSettings settings;
    auto run = [&](float rightStart) {
        Voices voices;
        voices.noteOn(60, 127);
        voices.noteOn(67, 90);
        Stereo out{std::vector<float>(kFrames, 0.0f), std::vector<float>(kFrames, rightStart)};
        voices.renderChunk(engine.synth.keys(), settings, out.left.data(), out.right.data(),
                           kFrames);
        return out;
    };
    const Stereo equal = run(0.0f);
    const Stereo apart = run(0.5f);
    EXPECT_TRUE(sameBits(equal.left, equal.right));
    EXPECT_TRUE(sameBits(apart.left, equal.left));
    for (std::int32_t k = 0; k < kFrames; ++k) {
        EXPECT_NEAR(apart.right[static_cast<std::size_t>(k)],
                    0.5f + equal.left[static_cast<std::size_t>(k)], 1e-6)
            << "frame " << k;
    }
}

}  // namespace
}  // namespace enginetest
