/*
 * Tests the concert set loader: each test builds a Fixture (an index text and a map of WAV files),
 * changes it where needed, writes it into a fresh temporary folder and calls loadConcertSet on
 * that folder. It checks what the loaded ConcertSet reports through index(), audio() and
 * audioBytes(), and which recordings strike() picks, with their weights, for a key and velocity.
 * It also checks the exact problem text for each kind of damage and that a failed load leaves the
 * set empty. Further tests cover Windows line breaks and a 64-recording set whose first faulty
 * recording must be reported whatever order the threads meet faults in.
 */
#include "plugin/concert/concert_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/samples/test_support.h"

namespace {

using concert::ConcertProblem;
using concert::ConcertSet;
using concert::ConcertStrike;
using testsupport::Bytes;

// A set of four frames per recording, in two layers of two recordings each;
// every file's values start with its own number, so a test sees which it got.
struct Fixture {
    std::string index =
        "# a small set\n"
        "Concert,1\n"
        "L,0,40,soft\n"
        "L,1,100,loud\n"
        "R,soft_lo.wav,60,0,63,0,-12.5,4\n"
        "R,soft_hi.wav,72,64,127,0,-14.00,4,12.5\n"
        "R,loud_lo.wav,60,0,63,1,0,4\n"
        "R,loud_hi.wav,72,64,127,1,-1.25,4\n";
    // wav16 takes interleaved values for the given channel count, so eight values in stereo make
    // the four frames the index promises; the first value, 1 to 4, tells which file a voice plays.
    std::map<std::string, Bytes> files = {
        {"soft_lo.wav", testsupport::wav16(2, {1, -1, 2, -2, 3, -3, 4, -4})},
        {"soft_hi.wav", testsupport::wav16(2, {2, 0, 0, 0, 0, 0, 0, 0})},
        {"loud_lo.wav", testsupport::wav16(2, {3, 0, 0, 0, 0, 0, 0, 0})},
        {"loud_hi.wav", testsupport::wav16(2, {4, 0, 0, 0, 0, 0, 0, 0})},
    };

    // Only the first occurrence of `from` is replaced. The assertion makes a case whose text is
    // not in the index fail, instead of testing an unchanged index.
    void replaceInIndex(const std::string& from, const std::string& to) {
        const std::size_t at = index.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        index.replace(at, from.size(), to);
    }

    // An empty index is still written as an empty file; the damage test removes it afterwards when
    // it wants the index missing.
    void write(const std::filesystem::path& directory) const {
        testsupport::writeText(directory / concert::kIndexFileName, index);
        for (const auto& [name, bytes] : files) {
            testsupport::writeFile(directory / name, bytes);
        }
    }
};

bool load(const Fixture& fixture, ConcertSet& set, ConcertProblem& problem) {
    testsupport::TempDir directory;
    fixture.write(directory.path());
    return concert::loadConcertSet(directory.path().string(), set, problem);
}

// EXPECT rather than ASSERT, since gtest's ASSERT macros only work in functions returning void; a
// failed load then shows its problem text and the checks that follow fail on the empty set.
ConcertSet loadWhole() {
    ConcertSet set;
    ConcertProblem problem;
    EXPECT_TRUE(load(Fixture{}, set, problem)) << problem.text();
    return set;
}

TEST(ConcertSet, LoadsTheIndexAndEveryRecording) {
    const ConcertSet set = loadWhole();
    ASSERT_EQ(set.index().layers.size(), 2u);
    EXPECT_EQ(set.index().layers[1].velocity, 100);
    EXPECT_EQ(set.index().layers[1].name, "loud");
    ASSERT_EQ(set.index().recordings.size(), 4u);
    const concert::ConcertRecording& second = set.index().recordings[1];
    EXPECT_EQ(second.fileName, "soft_hi.wav");
    EXPECT_EQ(second.rootKey, 72);
    EXPECT_EQ(second.lowKey, 64);
    EXPECT_EQ(second.highKey, 127);
    EXPECT_DOUBLE_EQ(second.gainDb, -14.0);
    EXPECT_EQ(second.line, 6);
    EXPECT_DOUBLE_EQ(second.cents, 12.5);
    EXPECT_DOUBLE_EQ(set.index().recordings[0].cents, 0.0) << "no pitch given: its root's";
    const concert::ConcertAudio& audio = set.audio(0);
    ASSERT_EQ(audio.frames, 4u);
    EXPECT_EQ(std::vector<std::int16_t>(audio.samples, audio.samples + 8),
              (std::vector<std::int16_t>{1, -1, 2, -2, 3, -3, 4, -4}));
    // Four recordings of four frames, each frame two 16-bit channels, that is 4 bytes.
    EXPECT_EQ(set.audioBytes(), 4u * 4u * 4u);
}

// Which recording of a layer a key plays, keys outside 0..127 taken as the nearest.
TEST(ConcertSet, KeysPlayTheRecordingOfTheirRange) {
    const ConcertSet set = loadWhole();
    // Velocity 127 is above the loud layer's 100, so only the loud layer sounds: its low recording
    // covers 0..63 and its high one 64..127, and -5 and 400 clamp to 0 and 127.
    const std::pair<int, const char*> cases[] = {
        {-5, "loud_lo.wav"}, {0, "loud_lo.wav"},   {63, "loud_lo.wav"},
        {64, "loud_hi.wav"}, {127, "loud_hi.wav"}, {400, "loud_hi.wav"},
    };
    for (const auto& [key, file] : cases) {
        const ConcertStrike strike = set.strike(key, 127);
        ASSERT_EQ(strike.count, 1) << key;
        EXPECT_EQ(strike.voices[0].recording->fileName, file) << key;
        // file[5] is the 'l' of "loud_lo.wav" or the 'h' of "loud_hi.wav", whose first values are
        // 3 and 4.
        EXPECT_EQ(strike.voices[0].audio->samples[0], file[5] == 'l' ? 3 : 4) << key;
    }
}

// The layers 40 and 100 crossfaded: the softest alone up to its velocity,
// the loudest alone from its own, linear between.
TEST(ConcertSet, VelocityChoosesTheTwoNearestLayersWithCrossfadeWeights) {
    const ConcertSet set = loadWhole();
    struct Case {
        int velocity;
        float softWeight;  // the rest goes to the loud layer
    };
    // Between 40 and 100 the soft weight is (100 - velocity) / 60: at 55 it is 45/60 = 0.75, at 41
    // it is 59/60. At or below 40 the soft layer has everything, at or above 100 the loud layer
    // does.
    const Case cases[] = {
        {-3, 1.0f},          {0, 1.0f},   {1, 1.0f},   {39, 1.0f},   {40, 1.0f},
        {41, 59.0f / 60.0f}, {55, 0.75f}, {70, 0.5f},  {85, 0.25f},  {99, 1.0f / 60.0f},
        {100, 0.0f},         {127, 0.0f}, {128, 0.0f}, {1000, 0.0f},
    };
    for (const Case& c : cases) {
        const ConcertStrike strike = set.strike(60, c.velocity);
        float soft = 0.0f;
        float loud = 0.0f;
        for (int i = 0; i < strike.count; ++i) {
            const float weight = strike.voices[i].weight;
            // A layer given no weight must not appear as a voice at all, so every listed voice
            // carries a positive weight.
            EXPECT_GT(weight, 0.0f) << c.velocity;
            (strike.voices[i].recording->layer == 0 ? soft : loud) += weight;
        }
        EXPECT_NEAR(soft, c.softWeight, 1e-6f) << c.velocity;
        EXPECT_NEAR(soft + loud, 1.0f, 1e-6f) << c.velocity;
        // One voice at the ends of the range, where one layer takes the whole weight, two in
        // between.
        EXPECT_EQ(strike.count, c.softWeight == 0.0f || c.softWeight == 1.0f ? 1 : 2) << c.velocity;
    }
}

// A default-constructed set has no index and no audio: strike() returns no voices and audio() an
// empty entry even for index 0.
TEST(ConcertSet, AnEmptySetPlaysNothing) {
    const ConcertSet set;
    EXPECT_EQ(set.strike(60, 100).count, 0);
    EXPECT_EQ(set.audio(0).frames, 0u);
}

// Each way a set can be damaged, with the report it gives: the file at fault,
// the index line where one is to blame, and what is wrong.
TEST(ConcertSet, ADamagedSetIsReportedNamingTheFileAndLine) {
    using Change = std::function<void(Fixture&)>;
    // Builds a change replacing text in the index; `file` below builds one that puts new bytes
    // under a file name.
    const auto index = [](std::string from, std::string to) {
        return [from, to](Fixture& f) { f.replaceInIndex(from, to); };
    };
    const auto file = [](std::string name, Bytes bytes) {
        return [name, bytes](Fixture& f) { f.files[name] = bytes; };
    };
    // Eight values make four 4-byte frames, 16 bytes of samples; cutting 6 bytes off the end
    // leaves 10, so two whole frames remain, as the "cut short" report says.
    Bytes cutShort = testsupport::wav16(2, {1, 2, 3, 4, 5, 6, 7, 8});
    cutShort.resize(cutShort.size() - 6);
    const struct Case {
        const char* name;
        Change change;
        std::string report;
    } cases[] = {
        {"no index",
         [](Fixture& f) {
             // Clearing both the index and the files; the empty report for this case stands for
             // "concert.txt: is missing" in the check below.
             f.index.clear();
             f.files.clear();
         },
         ""},
        {"empty index", [](Fixture& f) { f.index = "# nothing\n"; },
         "concert.txt: is empty: no Concert line"},
        {"foreign text", index("Concert,1", "Program"),
         "concert.txt:2: is not a concert set index: it must begin with \"Concert,1\""},
        {"newer format", index("Concert,1", "Concert,2"),
         "concert.txt:2: has format version \"2\"; this reader knows version 1"},
        {"NUL byte", index("soft\n", std::string("so\0ft\n", 6)),
         "concert.txt: holds a NUL byte: not a text file"},
        {"unknown line", index("L,1,100,loud\n", "L,1,100,loud\nX,1\n"),
         "concert.txt:5: unknown line \"X\" (expected L or R)"},
        {"layer out of order", index("L,1,100", "L,2,100"),
         "concert.txt:4: layer \"2\" out of order: expected 1 (at most 8 layers)"},
        {"velocities not rising", index("L,1,100", "L,1,40"),
         "concert.txt:4: velocity 40 is not above the previous layer's 40"},
        {"velocity not a number", index("L,0,40", "L,0,4O"),
         "concert.txt:3: velocity \"4O\" is not a number 1..127"},
        {"layer after recordings",
         index("R,loud_hi.wav,72,64,127,1,-1.25,4\n",
               "R,loud_hi.wav,72,64,127,1,-1.25,4\nL,2,120,x\n"),
         "concert.txt:9: layer after the first recording: the layers come first"},
        {"field missing", index("R,soft_lo.wav,60,0,63,0,-12.5,4", "R,soft_lo.wav,60,0,63,0,4"),
         "concert.txt:5: a recording line has 8 or 9 fields (R,file,root,low,high,layer,gain "
         "dB,frames[,cents]), this one 7"},
        {"pitch beyond a semitone", index("-14.00,4,12.5", "-14.00,4,-100.5"),
         "concert.txt:6: pitch \"-100.5\" is not a number of cents from -100 to 100"},
        {"a field too many", index("-14.00,4,12.5", "-14.00,4,12.5,1"),
         "concert.txt:6: a recording line has 8 or 9 fields (R,file,root,low,high,layer,gain "
         "dB,frames[,cents]), this one 10"},
        {"path in a file name", index("R,soft_lo.wav", "R,../soft_lo.wav"),
         "concert.txt:5: \"../soft_lo.wav\" is not a plain file name in the set's folder"},
        {"root beyond the keys", index("R,soft_lo.wav,60", "R,soft_lo.wav,128"),
         "concert.txt:5: root key \"128\" is not a key 0..127"},
        {"keys backwards", index("soft_lo.wav,60,0,63", "soft_lo.wav,60,63,0"),
         "concert.txt:5: keys \"63\"..\"0\" are not a range of keys 0..127"},
        {"no such layer", index("R,loud_hi.wav,72,64,127,1", "R,loud_hi.wav,72,64,127,2"),
         "concert.txt:8: layer \"2\" is not one of the 2 layers"},
        {"gain not a number", index("-12.5", "nan"),
         "concert.txt:5: gain \"nan\" is not a number of dB from -120 to 24"},
        {"no frames", index("-12.5,4", "-12.5,0"),
         "concert.txt:5: length \"0\" is not a number of frames 1..26460000"},
        {"keys played twice", index("soft_hi.wav,72,64", "soft_hi.wav,72,63"),
         "concert.txt:6: key 63 of layer 0 is already played by soft_lo.wav (line 5)"},
        {"a key left out", index("loud_hi.wav,72,64,127", "loud_hi.wav,72,64,126"),
         "concert.txt: layer 1 has no recording for key 127"},
        {"file missing", [](Fixture& f) { f.files.erase("loud_lo.wav"); },
         "loud_lo.wav: is missing (concert.txt line 7)"},
        {"not a WAV file", file("soft_hi.wav", Bytes{'h', 'e', 'l', 'l', 'o'}),
         "soft_hi.wav: is not a WAV file (no RIFF/WAVE form with \"fmt \" and \"data\" chunks) "
         "(concert.txt line 6)"},
        {"mono", file("soft_hi.wav", testsupport::wav16(1, {1, 2, 3, 4})),
         "soft_hi.wav: is 44100 Hz, 1 channels, 16-bit (format 1); the set's recordings are 44100 "
         "Hz stereo 16-bit PCM (concert.txt line 6)"},
        {"another rate",
         file("soft_hi.wav", testsupport::wav16(2, {1, 2, 3, 4, 5, 6, 7, 8}, 48000)),
         "soft_hi.wav: is 48000 Hz, 2 channels, 16-bit (format 1); the set's recordings are 44100 "
         "Hz stereo 16-bit PCM (concert.txt line 6)"},
        {"another length", file("loud_hi.wav", testsupport::wav16(2, {1, 2, 3, 4, 5, 6})),
         "loud_hi.wav: holds 3 frames, the index says 4 (concert.txt line 8)"},
        {"cut short", file("loud_hi.wav", cutShort),
         "loud_hi.wav: is cut short: 2 of its 4 frames are there (concert.txt line 8)"},
    };
    // Each case starts from a fresh Fixture and folder, so one case's change never carries into
    // the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture fixture;
        c.change(fixture);
        testsupport::TempDir directory;
        fixture.write(directory.path());
        // write() always creates the index file, even empty, so it is deleted here for the loader
        // to find it absent rather than empty.
        if (fixture.index.empty()) {
            std::filesystem::remove(directory.path() / concert::kIndexFileName);
        }
        ConcertSet set;
        ConcertProblem problem;
        // Each report names the file first, then the index line when one is to blame, then what is
        // wrong.
        EXPECT_FALSE(concert::loadConcertSet(directory.path().string(), set, problem));
        EXPECT_EQ(problem.text(), c.report.empty() ? "concert.txt: is missing" : c.report);
        // strike() on the set the load failed to fill must find nothing, showing that no part of
        // the damaged set was kept.
        EXPECT_EQ(set.strike(60, 100).count, 0) << "a failed load leaves the set empty";
    }
}

// Every line break becomes CR LF, and a blank line and a comment are added at the end; the layer
// name and the last recording's frame count must still read without a stray CR.
TEST(ConcertSet, TakesWindowsLineBreaksAndComments) {
    Fixture fixture;
    std::string crlf;
    for (const char c : fixture.index) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    fixture.index = crlf + "\r\n# the end\r\n";
    ConcertSet set;
    ConcertProblem problem;
    ASSERT_TRUE(load(fixture, set, problem)) << problem.text();
    EXPECT_EQ(set.index().layers[1].name, "loud");
    EXPECT_EQ(set.index().recordings[3].frames, 4u);
}

// A set large enough to be read on several threads: 64 recordings, one per
// key from 0 to 63 (the last one also plays the keys above), each file's
// first value its own number.
Fixture manyRecordings() {
    Fixture fixture;
    fixture.index = "Concert,1\nL,0,64,only\n";
    fixture.files.clear();
    for (int i = 0; i < 64; ++i) {
        const std::string name = "k" + std::to_string(i) + ".wav";
        fixture.index += "R," + name + "," + std::to_string(i) + "," + std::to_string(i) + "," +
                         std::to_string(i == 63 ? 127 : i) + ",0,0,4\n";
        // The first value i + 1 and the last value -i let each file's first and last samples be
        // checked after the load.
        fixture.files[name] = testsupport::wav16(
            2, {static_cast<std::int16_t>(i + 1), 0, 0, 0, 0, 0, 0, static_cast<std::int16_t>(-i)});
    }
    return fixture;
}

// The whole set must load with every recording's samples in place, and each damaged variant must
// fail naming the lowest-numbered missing file.
TEST(ConcertSet, ALargeSetIsReadWholeAndItsFirstFaultyRecordingReported) {
    ConcertSet set;
    ConcertProblem problem;
    ASSERT_TRUE(load(manyRecordings(), set, problem)) << problem.text();
    ASSERT_EQ(set.index().recordings.size(), 64u);
    for (std::size_t i = 0; i < 64; ++i) {
        ASSERT_NE(set.audio(i).samples, nullptr) << i;
        EXPECT_EQ(set.audio(i).samples[0], static_cast<std::int16_t>(i + 1)) << i;
        EXPECT_EQ(set.audio(i).samples[7], static_cast<std::int16_t>(-static_cast<int>(i))) << i;
    }
    // Whichever thread meets a fault first, the report names the first in
    // the index: the one a reader going through the index in order finds.
    for (const std::vector<int>& damaged :
         std::vector<std::vector<int>>{{60}, {9, 61}, {40, 3, 50}, {0, 63}}) {
        Fixture fixture = manyRecordings();
        for (const int i : damaged) {
            fixture.files.erase("k" + std::to_string(i) + ".wav");
        }
        // The lowest damaged number is the recording earliest in the index, so its file and line
        // (first + 3) are the ones the report must name.
        const int first = *std::min_element(damaged.begin(), damaged.end());
        ConcertSet broken;
        EXPECT_FALSE(load(fixture, broken, problem));
        EXPECT_EQ(problem.file, "k" + std::to_string(first) + ".wav");
        EXPECT_EQ(problem.what, "is missing (concert.txt line " + std::to_string(first + 3) + ")");
        // The failed load must leave no recordings in the index, even though the other files were
        // read.
        EXPECT_TRUE(broken.index().recordings.empty());
    }
}

#ifdef KORVANE_CONCERT_DATA
// The rendered set as the instrument reads it: every key of every layer plays
// a recording within two semitones of it on the piano's 88 keys.
TEST(ConcertSet, TheRenderedSetLoads) {
    // KORVANE_CONCERT_DATA is a folder path given at build time; without it this test is not
    // built.
    ConcertSet set;
    ConcertProblem problem;
    ASSERT_TRUE(concert::loadConcertSet(KORVANE_CONCERT_DATA, set, problem)) << problem.text();
    EXPECT_GE(set.index().layers.size(), 4u);
    // The rendered set's audio must stay under 220 MB.
    EXPECT_LT(set.audioBytes(), 220u * 1000u * 1000u);
    // Keys 21 to 108 are the 88 piano keys; velocities 1, 8, ... 127 step through the range,
    // reaching 127 exactly.
    for (int key = 21; key <= 108; ++key) {
        for (int velocity = 1; velocity <= 127; velocity += 7) {
            const ConcertStrike strike = set.strike(key, velocity);
            ASSERT_GE(strike.count, 1);
            for (int i = 0; i < strike.count; ++i) {
                EXPECT_LE(std::abs(strike.voices[i].recording->rootKey - key), 2) << key;
            }
        }
    }
}
#endif

}  // namespace
