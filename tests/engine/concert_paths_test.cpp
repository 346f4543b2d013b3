// A concert voice is read eight frames at a time where the processor allows it
// and frame by frame otherwise: in blocks too short for eight frames the voice
// always takes the frame-by-frame loop, so rendering in such blocks and in
// long ones must give the same floats, bit for bit, through the whole life of
// a note (its strike, both layers, its release and the end of a recording),
// forwards and reversed, and through the fade of a note struck again.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugin/concert/concert_set.h"
#include "plugin/engine/synth.h"
#include "tests/samples/test_support.h"

namespace {

constexpr int kSoftFrames = 3000;
constexpr int kLoudFrames = 2500;  // ends first: one layer plays on alone

// Two layers of uneven values, the loud one measured 30 cents sharp so that
// the layers are read at different rates.
struct UnevenSet {
    concert::ConcertSet set;

    UnevenSet() {
        std::vector<std::int16_t> soft;
        std::vector<std::int16_t> loud;
        std::uint32_t seed = 12345;
        const auto next = [&] {
            seed = seed * 1664525u + 1013904223u;
            return static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) - 32768);
        };
        for (int i = 0; i < 2 * kSoftFrames; ++i) {
            soft.push_back(next());
        }
        for (int i = 0; i < 2 * kLoudFrames; ++i) {
            loud.push_back(next());
        }
        testsupport::TempDir directory;
        testsupport::writeText(directory.path() / concert::kIndexFileName,
                               "Concert,1\nL,0,40,soft\nL,1,100,loud\n"
                               "R,soft.wav,60,0,127,0,0," +
                                   std::to_string(kSoftFrames) +
                                   "\n"
                                   "R,loud.wav,60,0,127,1,-3," +
                                   std::to_string(kLoudFrames) + ",30\n");
        testsupport::writeFile(directory.path() / "soft.wav", testsupport::wav16(2, soft));
        testsupport::writeFile(directory.path() / "loud.wav", testsupport::wav16(2, loud));
        concert::ConcertProblem problem;
        EXPECT_TRUE(concert::loadConcertSet(directory.path().string(), set, problem))
            << problem.text();
    }
};

struct Playing {
    int key;
    double width;
    bool reversed;
    bool struckAgain;  // at frame 700, where the first strike fades out
};

// Left then right of `total` frames in blocks of `block`: a strike of the key,
// released at frame 1200.
std::vector<float> play(const concert::ConcertSet& set, const Playing& playing, int block) {
    const int key = playing.key;
    VoiceOptions options;
    options.pedals = true;
    Synth synth(options);
    synth.voices().setConcert(&set);
    synth.voices().setWidth(playing.width);
    synth.voices().setConcertTreatment(key, playing.reversed ? 4 : 0, 1.0);
    constexpr int kTotal = 4000;
    std::vector<float> left(kTotal);
    std::vector<float> right(kTotal);
    for (int start = 0; start < kTotal; start += block) {
        if (start == 0) {
            synth.applyMessage(0x90, key, 70);
        }
        if (playing.struckAgain && start <= 700 && 700 < start + block) {
            const int before = 700 - start;
            synth.render(nullptr, 0, left.data() + start, right.data() + start, before);
            synth.applyMessage(0x90, key, 100);
            synth.render(nullptr, 0, left.data() + 700, right.data() + 700, block - before);
            continue;
        }
        if (start <= 1200 && 1200 < start + block) {
            // The note-off falls at the block's first frame: split the block there.
            const int before = 1200 - start;
            synth.render(nullptr, 0, left.data() + start, right.data() + start, before);
            synth.applyMessage(0x80, key, 0);
            const int rest = std::min(block, kTotal - start) - before;
            synth.render(nullptr, 0, left.data() + 1200, right.data() + 1200, rest);
            continue;
        }
        synth.render(nullptr, 0, left.data() + start, right.data() + start,
                     std::min(block, kTotal - start));
    }
    left.insert(left.end(), right.begin(), right.end());
    return left;
}

TEST(ConcertPathsTest, EightFramesAtATimeGiveTheSameBitsAsFrameByFrame) {
    const UnevenSet uneven;
    // 60 at the recordings' own speed, 62 and 55 faster and slower, 100 far
    // faster than eight frames' window.
    const Playing cases[] = {
        {60, 0.0, false, false}, {60, 1.0, false, false},  {62, 1.0, false, false},
        {55, 1.0, false, false}, {100, 0.0, false, false}, {100, 1.0, false, false},
        {60, 1.0, true, false},  {62, 1.0, true, false},   {55, 0.0, true, false},
        {60, 1.0, false, true},  {62, 1.0, true, true},    {100, 1.0, false, true},
    };
    for (const Playing& playing : cases) {
        SCOPED_TRACE(std::to_string(playing.key) + " width " + std::to_string(playing.width) +
                     (playing.reversed ? " reversed" : "") +
                     (playing.struckAgain ? " struck again" : ""));
        const std::vector<float> single = play(uneven.set, playing, 3);
        const std::vector<float> blocks = play(uneven.set, playing, 128);
        ASSERT_EQ(single.size(), blocks.size());
        EXPECT_EQ(std::memcmp(single.data(), blocks.data(), sizeof(float) * single.size()), 0);
        float loudest = 0.0f;
        for (const float v : single) {
            loudest = std::max(loudest, std::fabs(v));
        }
        EXPECT_GT(loudest, 0.01f);
    }
}

}  // namespace
