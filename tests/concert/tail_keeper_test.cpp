// What of a mapped recording the process holds, as the kernel counts it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "plugin/concert/concert_set.h"
#include "tests/samples/test_support.h"

namespace {

using concert::ConcertProblem;
using concert::ConcertSet;

// Kilobytes of the mapping holding `address` that are in the process's memory
// (its Rss in /proc/self/smaps); -1 when no mapping holds it.
long residentKb(const void* address) {
    const auto at = reinterpret_cast<std::uintptr_t>(address);
    std::ifstream smaps("/proc/self/smaps");
    std::string line;
    bool inside = false;
    while (std::getline(smaps, line)) {
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::istringstream header(line);
        if (header >> std::hex >> start >> dash >> end && dash == '-') {
            inside = start <= at && at < end;
        } else if (inside && line.rfind("Rss:", 0) == 0) {
            return std::stol(line.substr(4));
        }
    }
    return -1;
}

// Waits up to ten seconds for `done`; answers whether it came.
template <typename Done>
bool eventually(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// One recording of 400,000 frames (1.6 MB, 9 s) for every key: its heads are
// a sixth of it.
TEST(TailKeeper, HoldsTheHeadsAndWhatSoundsOnly) {
    constexpr std::uint32_t kFrames = 400000;
    std::vector<std::int16_t> values(2 * kFrames);
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<std::int16_t>(i * 7919u);
    }
    ConcertSet set;
    ConcertProblem problem;
    {
        testsupport::TempDir directory;
        testsupport::writeText(directory.path() / concert::kIndexFileName,
                               "Concert,1\nL,0,100,f\nR,long.wav,60,0,127,0,0,400000\n");
        testsupport::writeFile(directory.path() / "long.wav", testsupport::wav16(2, values));
        ASSERT_TRUE(concert::loadConcertSet(directory.path().string(), set, problem))
            << problem.text();
    }  // the files are gone; the mapping holds them

    const concert::ConcertAudio& audio = set.audio(0);
    ASSERT_EQ(audio.frames, kFrames);
    const long wholeKb = 4 * kFrames / 1024;
    const long headsKb = residentKb(audio.samples);
    EXPECT_LT(headsKb, wholeKb / 4) << "only the heads are in after loading";

    // Sounding, as a player says it once per block.
    std::atomic<bool> playing{true};
    std::thread player([&] {
        while (playing.load()) {
            set.sounding(set.strike(60, 100).voices[0].number);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    EXPECT_TRUE(eventually([&] { return residentKb(audio.samples) >= wholeKb * 95 / 100; }))
        << residentKb(audio.samples) << " of " << wholeKb << " kB in while it sounds";
    // Every frame reads as the file holds it, the tail's as well as the heads'.
    bool same = true;
    for (std::uint32_t i = 0; i < values.size(); i += 997) {
        same = same && audio.samples[i] == values[i];
    }
    EXPECT_TRUE(same);
    playing.store(false);
    player.join();

    EXPECT_TRUE(eventually([&] { return residentKb(audio.samples) <= headsKb; }))
        << residentKb(audio.samples) << " kB still in after it fell silent, " << headsKb
        << " kB after loading";
    EXPECT_EQ(audio.samples[kFrames + 1], values[kFrames + 1]) << "a tail let go reads back";
    set.sounding(12345);  // a number beyond the set's is ignored
}

}  // namespace
