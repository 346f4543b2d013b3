// korvane.lv2 playing the concert grand, in a host on lilv: the touch colours
// the tone, both channels play, a prepared key keeps its layers, run()
// allocates nothing, and a damaged set gives way to the classic one.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;

// The sample rate every host here is made with; spectralCentroid gets it too, so its bins are in
// Hz.
constexpr double kRate = 44100.0;
// play() always runs whole blocks, so a length is rounded up: 4096 frames is 32 blocks, kTone is
// 104 blocks (13312 frames) and 22050 is 173 blocks (22144 frames).
constexpr std::uint32_t kBlock = 128;

// `frames` frames of `keys` struck together at `velocity` at the first frame.
Stereo play(Host& host, const std::vector<int>& keys, int velocity, std::uint32_t frames) {
    Stereo all;
    for (std::uint32_t start = 0; start < frames; start += kBlock) {
        std::vector<Event> events;
        // Note-ons go only into the first block, at frame 0, and no note-off is ever sent, so the
        // notes ring for the whole length.
        if (start == 0) {
            for (const int key : keys) {
                // 0x90 is a MIDI note-on on channel 1; the first argument of midi() is the frame
                // within the block.
                events.push_back(midi(0, 0x90, static_cast<std::uint8_t>(key),
                                      static_cast<std::uint8_t>(velocity)));
            }
        }
        const Stereo block = host.run(kBlock, events);
        all.left.insert(all.left.end(), block.left.begin(), block.left.end());
        all.right.insert(all.right.end(), block.right.begin(), block.right.end());
    }
    return all;
}

// The per-frame average of the two channels, the signal that the spectral measurements look at.
std::vector<float> mid(const Stereo& s) {
    std::vector<float> out(s.left.size());
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = 0.5f * (s.left[i] + s.right[i]);
    }
    return out;
}

// The amplitude-weighted mean frequency of `x`, from its spectrum in 5 Hz
// steps up to 11 kHz (each bin by Goertzel's recurrence over the whole of x).
double spectralCentroid(const std::vector<float>& x, double rate) {
    double weighted = 0.0;
    double total = 0.0;
    // The bins run from 5 Hz to 11020 Hz, which is 2204 of them, each one a full pass over x.
    for (double f = 5.0; f < 11025.0; f += 5.0) {
        const double coefficient = 2.0 * std::cos(2.0 * std::numbers::pi * f / rate);
        double s1 = 0.0;
        double s2 = 0.0;
        for (const float v : x) {
            const double s0 = v + coefficient * s1 - s2;
            s2 = s1;
            s1 = s0;
        }
        // The final state of the recurrence gives the squared magnitude of bin f; max() keeps a
        // tiny negative caused by rounding away from sqrt.
        const double magnitude =
            std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coefficient * s1 * s2));
        weighted += f * magnitude;
        total += magnitude;
    }
    // Silence has no weight anywhere, so it reports 0 Hz rather than dividing by zero.
    return total > 0.0 ? weighted / total : 0.0;
}

// Normalised correlation at zero lag, with no mean removed; it loops over a's length, so b must be
// at least as long.
double correlation(const std::vector<float>& a, const std::vector<float>& b) {
    double ab = 0.0, aa = 0.0, bb = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        ab += static_cast<double>(a[i]) * b[i];
        aa += static_cast<double>(a[i]) * a[i];
        bb += static_cast<double>(b[i]) * b[i];
    }
    // If either signal is all zeros, they count as fully correlated (1.0).
    return aa > 0.0 && bb > 0.0 ? ab / std::sqrt(aa * bb) : 1.0;
}

std::string keySymbol(int key, const char* what) {
    char text[32];
    // For example, key 60 and "treatment" give "key_060_treatment".
    std::snprintf(text, sizeof text, "key_%03d_%s", key, what);
    return text;
}

// A host playing the concert grand.
struct ConcertHost {
    // Declared before host, so the world is built first and outlives the host that uses it.
    World world;
    Host host{world, kRate};
    // The Host constructor selects the classic set; this switches to the concert set before any
    // block runs.
    ConcertHost() { host.setControl("sound_set", kConcertSoundSet); }
};

constexpr std::uint32_t kTone = 13230;  // 300 ms

TEST(ConcertGrand, SofterNotesAreDarkerAndTheVelocityNeverStepsTheTone) {
    const int velocities[] = {20, 40, 60, 80, 100, 120, 127};
    std::vector<double> centroids;
    for (const int velocity : velocities) {
        // A fresh host for each velocity, so no tail of the previous note colours the next
        // measurement.
        ConcertHost concert;
        ASSERT_TRUE(concert.host.ok());
        centroids.push_back(
            spectralCentroid(mid(play(concert.host, {60}, velocity, kTone)), kRate));
        std::cout << "C4 velocity " << velocity << ": centroid " << centroids.back() << " Hz\n";
    }
    // Each step up in velocity must brighten the tone strictly; a flat or falling step fails at
    // the velocity named.
    for (std::size_t i = 1; i < centroids.size(); ++i) {
        EXPECT_GT(centroids[i], centroids[i - 1]) << "velocity " << velocities[i];
    }
    EXPECT_GE(centroids[5] / centroids[1], 1.3) << "120 against 40";
}

TEST(ConcertGrand, BothChannelsPlayAndWidthZeroSumsThemToMono) {
    const std::vector<int> chord = {36, 48, 60, 64, 67, 72, 84};
    ConcertHost wide;
    ASSERT_TRUE(wide.host.ok());
    const Stereo image = play(wide.host, chord, 90, 22050);
    const double r = correlation(image.left, image.right);
    std::cout << "chord left/right correlation at the default width: " << r << "\n";
    // A correlation of at most 0.9 between the channels shows that they really differ.
    EXPECT_LE(r, 0.9);

    ConcertHost narrow;
    narrow.host.setControl("width", 0.0f);
    const Stereo mono = play(narrow.host, chord, 90, 22050);
    // At width zero the two channels must match sample for sample, not merely closely.
    EXPECT_TRUE(mono.left == mono.right);
    EXPECT_GT(std::abs(correlation(mono.left, image.left)), 0.5) << "the same notes";
}

TEST(ConcertGrand, APreparedKeyKeepsItsLayersAndItsStereo) {
    // Treatments 1 to 4 are each tried once softly (velocity 30) and once loudly (velocity 120) at
    // strength 1.5.
    for (int treatment = 1; treatment <= 4; ++treatment) {
        SCOPED_TRACE(treatment);
        double centroid[2];
        for (int i = 0; i < 2; ++i) {
            ConcertHost concert;
            concert.host.setControl(keySymbol(60, "treatment"), static_cast<float>(treatment));
            concert.host.setControl(keySymbol(60, "strength"), 1.5f);
            // Runs empty blocks until the worker is done, so the key's preparation is in place
            // before the note is struck.
            concert.host.settle();
            const Stereo out = play(concert.host, {60}, i == 0 ? 30 : 120, kTone);
            // A prepared key must still have a stereo image.
            EXPECT_FALSE(out.left == out.right);
            centroid[i] = spectralCentroid(mid(out), kRate);
        }
        EXPECT_LT(centroid[0], centroid[1]) << "soft darker than loud";
    }
}

TEST(ConcertGrand, RunAllocatesNothing) {
    ConcertHost concert;
    concert.host.setControl(keySymbol(62, "treatment"), 4.0f);
    concert.host.settle();
    std::vector<Event> chord;
    // 64 keys, 30 to 93; each lands on frame key % 64, so every one of the 64 frames of the first
    // block gets exactly one note-on.
    for (int key = 30; key < 94; ++key) {
        chord.push_back(midi(key % 64, 0x90, static_cast<std::uint8_t>(key), 80));
    }
    concert.host.run(kBlock, chord);
    // Counts allocations during run() and during the delivery of worker answers.
    EXPECT_EQ(concert.host.lastAllocations(), 0);
    // A set switch, then a width change and a note-off (0x80), each in its own block, must also
    // play without allocating.
    concert.host.setControl("sound_set", kClassicSoundSet);
    concert.host.run(kBlock, {midi(0, 0x90, 61, 80)});
    EXPECT_EQ(concert.host.lastAllocations(), 0);
    concert.host.setControl("sound_set", kConcertSoundSet);
    concert.host.setControl("width", 0.3f);
    concert.host.run(kBlock, {midi(0, 0x80, 61, 0)});
    EXPECT_EQ(concert.host.lastAllocations(), 0);
}

// A bundle of its own: the built plug-in with the build's classic set and a
// concert set the test damages.
class BrokenConcertTest : public ::testing::Test {
  protected:
    BrokenConcertTest() {
        // The process id and the test name keep bundles of concurrent runs apart.
        bundle = fs::temp_directory_path() /
                 ("korvane-lv2-concert-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears anything a crashed earlier run left behind.
        fs::remove_all(bundle);
        fs::create_directories(bundle / "ConcertData");
        // Only these three files are copied; the recordings of SampleData are linked, and
        // ConcertData starts empty for each case to fill.
        for (const char* name : {"manifest.ttl", "korvane.ttl", "korvane.so"}) {
            fs::copy_file(fs::path(KORVANE_LV2_BUNDLE) / name, bundle / name);
        }
        fs::create_directory_symlink(fs::canonical(fs::path(KORVANE_LV2_BUNDLE) / "SampleData"),
                                     bundle / "SampleData");
    }
    // std::filesystem::remove_all removes the SampleData link itself and does not follow it into
    // the built bundle.
    ~BrokenConcertTest() override { fs::remove_all(bundle); }

    void write(const std::string& name, const std::string& text) {
        // The stream is a temporary, so the file is closed and complete at the end of the
        // statement.
        std::ofstream(bundle / "ConcertData" / name, std::ios::binary) << text;
    }

    fs::path bundle;
};

TEST_F(BrokenConcertTest, ADamagedSetIsNamedOnceAndTheClassicSetPlays) {
    World reference;
    // This host loads the plug-in from the default world and plays the classic set it starts with;
    // its output is the reference.
    Host classic(reference, kRate);
    const Stereo expected = play(classic, {60, 67}, 100, 4096);

    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* named;
    };
    // This index names a.wav, so the cases that use it get past the index and fail on the
    // recording.
    const std::string index = "Concert,1\nL,0,64,mf\nR,a.wav,60,0,127,0,0,4\n";
    const std::vector<Case> cases = {
        {"no index", {}, "concert.txt"},
        {"a damaged index", {{"concert.txt", "Concert,9\n"}}, "concert.txt"},
        {"a missing recording", {{"concert.txt", index}}, "a.wav"},
        {"a recording that is not one", {{"concert.txt", index}, {"a.wav", "RIFF????"}}, "a.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from an empty ConcertData holding only its own files.
        fs::remove_all(bundle / "ConcertData");
        fs::create_directories(bundle / "ConcertData");
        for (const auto& [name, text] : c.files) {
            write(name, text);
        }
        // A world of this bundle alone, so the plug-in reads the damaged ConcertData.
        World world(bundle.string());
        Host host(world, kRate);
        ASSERT_TRUE(host.ok());
        host.setControl("sound_set", kConcertSoundSet);
        // After asking for the concert set, the output must be bit for bit the classic set's.
        EXPECT_TRUE(play(host, {60, 67}, 100, 4096) == expected) << "the classic set plays";
        int named = 0;
        for (const std::string& line : host.messages()) {
            // Counts the log lines that mention the file the case damaged; exactly one is wanted.
            named += line.find(c.named) != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(named, 1) << "one message names " << c.named;
    }
}

}  // namespace
}  // namespace lv2test
