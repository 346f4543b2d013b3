/*
 * Tests the sample set loader: reading the sample list and program list from a SampleData
 * directory, building a program's key map, bounded slot lookup, file-name lookup and paths. Each
 * test writes its text and wave files into a temporary directory, either through SampleDir or by
 * hand, and then calls loadSampleSet with the directory above SampleData. It then inspects
 * samples, programs and keyMap. keyMap only reflects a program after buildKeyMap has been called
 * for it. A MessageRecorder in scope collects the reports raised while loading, so tests can count
 * them or compare their text and caption.
 */
#include "plugin/samples/sample_set.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "tests/samples/test_support.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// A plug-in directory with SampleData holding a.wav, b.wav and c.wav (each one
// frame long, of values 1, 2 and 3) and the given text files (none when null).
class SampleDir {
  public:
    // A null text leaves that file absent, while an empty string writes an empty file. The
    // difference matters: an absent programs.txt raises a report, but an empty one does not.
    SampleDir(const char* samplesTxt, const char* programsTxt) {
        fs::create_directories(data());
        writeFile(data() / "a.wav", wav16(1, {1}));
        writeFile(data() / "b.wav", wav16(1, {2}));
        writeFile(data() / "c.wav", wav16(1, {3}));
        if (samplesTxt != nullptr) {
            writeText(data() / "samples.txt", samplesTxt);
        }
        if (programsTxt != nullptr) {
            writeText(data() / "programs.txt", programsTxt);
        }
    }
    fs::path data() const { return dir.path() / "SampleData"; }
    std::string root() const { return dir.path().string(); }

    // loadSampleSet is given root(), the directory above SampleData, because it looks under
    // SampleData itself (see sampleDataPath below).
    std::unique_ptr<SampleSet> load() const {
        auto set = std::make_unique<SampleSet>();
        set->loadSampleSet(root());
        return set;
    }

  private:
    TempDir dir;
};

// Sample indices follow list order, so a.wav is 0, b.wav is 1 and c.wav is 2. The zone
// expectations below depend on this.
const char* const kThreeSamples = "a.wav,A,60\nb.wav,B,64\nc.wav,C,72\n";

// Equal temperament with key 69 at 440 Hz. For example, key 60 gives 440 * 2^(-9/12) ≈ 261.626,
// and key 0 gives about 8.1758.
double keyFrequency(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

}  // namespace

TEST(SampleSet, ReadsTheGrandPianoExample) {
    TempDir dir;
    fs::create_directories(dir.path() / "SampleData");
    for (const char* name : {"grand_c2.wav", "grand_c4.wav", "grand_c6.wav"}) {
        writeFile(dir.path() / "SampleData" / name, wav16(1, {100, 200}));
    }
    writeText(dir.path() / "SampleData" / "samples.txt",
              "grand_c2.wav,Grand C2,36\ngrand_c4.wav,Grand C4,60\ngrand_c6.wav,Grand C6,84\n");
    // The middle zone names Grand_C4.WAV, while the sample list says grand_c4.wav, so this zone
    // tests case-insensitive matching.
    writeText(dir.path() / "SampleData" / "programs.txt",
              "Program\nP,1.0,2,Grand\nS,0,47,grand_c2.wav\nS,48,71,Grand_C4.WAV\n"
              "S,72,127,grand_c6.wav\nEnd\n");
    MessageRecorder messages;
    SampleSet set;
    set.loadSampleSet(dir.path().string());
    EXPECT_TRUE(messages.messages().empty());
    EXPECT_EQ(set.pluginDirectory, dir.path().string());
    ASSERT_EQ(set.sampleCount, 3);
    // Key 36 is 33 semitones below 440 Hz, giving 440 * 2^(-33/12) ≈ 65.406.
    EXPECT_NEAR(set.samples[0].rootFrequency, 65.406, 0.001);
    EXPECT_NEAR(set.samples[1].rootFrequency, 261.626, 0.001);
    EXPECT_NEAR(set.samples[2].rootFrequency, 1046.502, 0.001);
    EXPECT_EQ(set.samples[1].name, "Grand C4");
    // This reads the second of the two values written to the file.
    EXPECT_EQ(set.samples[1].getSample(1, 0), 200);

    const SamplerProgram& grand = set.programs[0];
    EXPECT_STREQ(grand.programName, "Grand");
    EXPECT_EQ(grand.volume, 1.0f);
    EXPECT_EQ(grand.pitchBendRange, 2);
    ASSERT_EQ(grand.zoneCount(), 3);
    EXPECT_EQ(grand.zones[1].sampleIndex, 1);  // matched without regard to case

    // The zones 0..47, 48..71 and 72..127 map to samples 0, 1 and 2. The checks probe both edges
    // of each zone.
    set.buildKeyMap(0);
    EXPECT_EQ(set.keyMap[0], 0);
    EXPECT_EQ(set.keyMap[47], 0);
    EXPECT_EQ(set.keyMap[48], 1);
    EXPECT_EQ(set.keyMap[71], 1);
    EXPECT_EQ(set.keyMap[72], 2);
    EXPECT_EQ(set.keyMap[127], 2);

    // Programs that the file never reaches keep the name "Default" and have no zones.
    for (int p = 1; p < SampleSet::kProgramCount; ++p) {
        EXPECT_STREQ(set.programs[static_cast<std::size_t>(p)].programName, "Default");
        EXPECT_EQ(set.programs[static_cast<std::size_t>(p)].zoneCount(), 0);
    }
    // Program 1 has no zones, so every key falls back to sample 0.
    set.buildKeyMap(1);
    for (int key = 0; key < 128; ++key) {
        EXPECT_EQ(set.keyMap[static_cast<std::size_t>(key)], 0);
    }
}

TEST(SampleSet, SampleListLines) {
    struct Taken {
        const char* fileName;
        const char* name;
        int rootKey;
        // firstValue doubles as a load check, because an unloaded slot reads 0.
        std::int16_t firstValue;  // 0 for a file that did not load
    };
    struct Case {
        const char* what;
        const char* samplesTxt;
        std::vector<Taken> taken;
        std::size_t messages;
    };
    const std::vector<Case> cases = {
        {"an empty middle field leaves two fields: skipped",
         "a.wav,,60\nb.wav,B,61\n",
         {{"b.wav", "B", 61, 2}},
         0},
        {"two fields skipped, extra fields ignored",
         "a.wav,A\na.wav,A,60,extra\n",
         {{"a.wav", "A", 60, 1}},
         0},
        {"spaces before the key, a key that is no number",
         "b.wav,B, 60\nc.wav,C,x\n",
         {{"b.wav", "B", 60, 2}, {"c.wav", "C", 0, 3}},
         0},
        {"leading and doubled commas, CR LF, no final line break",
         ",,b.wav,,B b,,61\r\nc.wav,C,62",
         {{"b.wav", "B b", 61, 2}, {"c.wav", "C", 62, 3}},
         0},
        {"a file that does not load still takes its slot",
         "gone.wav,Gone,50\na.wav,A,51\n",
         {{"gone.wav", "Gone", 50, 0}, {"a.wav", "A", 51, 1}},
         1},
        {"empty lines and an empty file name line",
         "\n\n,,\na.wav,A,1\n",
         {{"a.wav", "A", 1, 1}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // An empty programs.txt is written so that the only reports counted come from the sample
        // list.
        SampleDir dir(c.samplesTxt, "");
        MessageRecorder messages;
        auto set = dir.load();
        EXPECT_EQ(messages.messages().size(), c.messages);
        ASSERT_EQ(set->sampleCount, static_cast<std::int32_t>(c.taken.size()));
        for (std::size_t i = 0; i < c.taken.size(); ++i) {
            const WaveSample& s = set->samples[i];
            EXPECT_EQ(s.fileName, c.taken[i].fileName);
            EXPECT_EQ(s.name, c.taken[i].name);
            // In the third case a key that is no number counts as key 0, so its root is
            // keyFrequency(0).
            EXPECT_DOUBLE_EQ(s.rootFrequency, keyFrequency(c.taken[i].rootKey));
            EXPECT_EQ(s.getSample(0, 0), c.taken[i].firstValue);
        }
    }
}

TEST(SampleSet, RootKeyThatIsNoNumberPlaysAtKeyZero) {
    SampleDir dir("a.wav,A,x\n", "");
    auto set = dir.load();
    EXPECT_NEAR(set->samples[0].rootFrequency, 8.1758, 0.0001);
}

// The list has kSampleSlots + 12 lines alternating a.wav and b.wav. Loading stops at the table
// size and does not grow the vector.
TEST(SampleSet, SampleTableNeverGrowsPastItsSlots) {
    std::string text;
    for (int i = 0; i < SampleSet::kSampleSlots + 12; ++i) {
        text += (i % 2 == 0 ? "a.wav,A," : "b.wav,B,") + std::to_string(i % 128) + "\n";
    }
    SampleDir dir(text.c_str(), "");
    auto set = dir.load();
    EXPECT_EQ(set->sampleCount, SampleSet::kSampleSlots);
    EXPECT_EQ(set->samples.size(), static_cast<std::size_t>(SampleSet::kSampleSlots));
    // The last kept slot was filled from a b.wav line, whose only value is 2.
    EXPECT_EQ(set->samples.back().getSample(0, 0), 2);
}

struct ProgramExpect {
    int program;
    const char* name;
    float volume;
    int pitchBendRange;
    // Each zone is a triple of low key, high key and sample index.
    std::vector<std::array<int, 3>> zones;  // low, high, sample index
};

void expectProgram(const SampleSet& set, const ProgramExpect& e) {
    SCOPED_TRACE("program " + std::to_string(e.program));
    const SamplerProgram& p = set.programs[static_cast<std::size_t>(e.program)];
    EXPECT_STREQ(p.programName, e.name);
    EXPECT_EQ(p.volume, e.volume);
    EXPECT_EQ(p.pitchBendRange, e.pitchBendRange);
    // ASSERT rather than EXPECT, so that a short zone list stops the helper before the loop
    // indexes past it.
    ASSERT_EQ(p.zoneCount(), static_cast<int>(e.zones.size()));
    for (std::size_t i = 0; i < e.zones.size(); ++i) {
        EXPECT_EQ(p.zones[i].lowKey, e.zones[i][0]);
        EXPECT_EQ(p.zones[i].highKey, e.zones[i][1]);
        EXPECT_EQ(p.zones[i].sampleIndex, e.zones[i][2]);
    }
}

TEST(SampleSet, ProgramListBlocks) {
    struct Case {
        const char* what;
        std::string programsTxt;
        std::vector<ProgramExpect> expect;
    };
    // 254 'x' followed directly by "End" makes 257 characters with no break between them. The
    // expectations show that the reader splits it so that "End" stands alone and closes the block
    // with its zone. With 253 'x' the total is 256, the split falls elsewhere, and the zone is not
    // kept.
    const std::string longJunk(254, 'x');
    const std::vector<Case> cases = {
        {"keywords are whole, case-sensitive lines",
         "Program\nS,0,10,b.wav\nprogram\nS,11,20,c.wav\nEND\nEnd \nEnd\n",
         {{0, "Default", 1.0f, 2, {{0, 10, 1}, {11, 20, 2}}}, {1, "Default", 1.0f, 2, {}}}},
        {"a block without Program continues the list",
         "Program\nP,0.5,7,One\nS,0,10,b.wav\nEnd\nP,0.25,3,Two\nS,20,30,c.wav\nEnd\n",
         {{0, "One", 0.5f, 7, {{0, 10, 1}}}, {1, "Two", 0.25f, 3, {{0, 10, 1}, {20, 30, 2}}}}},
        {"a name is cut to 24 characters",
         "Program\nP,1.0,2,ABCDEFGHIJKLMNOPQRSTUVWXYZ\nEnd\n",
         {{0, "ABCDEFGHIJKLMNOPQRSTUVWX", 1.0f, 2, {}}}},
        {"P before Program; a first field Piano counts as P; spaces kept",
         "P,0.8,12,Before\nProgram\nPiano, 0.9,5,Soft Grand \nEnd\n",
         {{0, "Soft Grand ", 0.9f, 5, {}}}},
        {"S names: leading space, unknown file and upper case",
         "Program\nS,0,1, b.wav\nS,2,3,nothere.wav\nS,4,5,C.WAV\nEnd\n",
         {{0, "Default", 1.0f, 2, {{0, 1, 0}, {2, 3, 0}, {4, 5, 2}}}}},
        {"last line without a line break; CR LF breaks",
         "Program\r\nP,0.5,4,Crlf\r\nS,0,1,b.wav\r\nEnd",
         {{0, "Crlf", 0.5f, 4, {{0, 1, 1}}}}},
        {"P and S lines with fewer than four fields are ignored",
         "Program\nP,0.5,4\nS,0,1\nS,2,3,b.wav\nEnd\n",
         {{0, "Default", 1.0f, 2, {{2, 3, 1}}}}},
        {"a line longer than 254 characters is read as two",
         "Program\nS,0,1,b.wav\n" + longJunk + "End\n",
         {{0, "Default", 1.0f, 2, {{0, 1, 1}}}}},
        {"a line of 256 characters splits elsewhere",
         "Program\nS,0,1,b.wav\n" + longJunk.substr(1) + "End\n",
         {{0, "Default", 1.0f, 2, {}}}},
        {"key numbers are kept as written",
         "Program\nS,-5,3,b.wav\nS,120,300,c.wav\nEnd\n",
         {{0, "Default", 1.0f, 2, {{-5, 3, 1}, {120, 300, 2}}}}},
        {"an empty file", "", {{0, "Default", 1.0f, 2, {}}}},
    };
    // Every case uses kThreeSamples, so b.wav is 1 and c.wav is 2. No case may raise a report, not
    // even an unknown file name, which resolves to index 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SampleDir dir(kThreeSamples, c.programsTxt.c_str());
        MessageRecorder messages;
        auto set = dir.load();
        EXPECT_TRUE(messages.messages().empty());
        for (const ProgramExpect& e : c.expect) {
            expectProgram(*set, e);
        }
    }
}

TEST(SampleSet, ProgramTableLimitsDropWhatDoesNotFit) {
    std::string text;
    // The file has kProgramCount + 3 blocks, each with one zone, so the blocks past the table have
    // nowhere to go.
    for (int i = 0; i < SampleSet::kProgramCount + 3; ++i) {
        text += "Program\nP,1.0,2,N" + std::to_string(i) + "\nS,1,1,b.wav\nEnd\n";
    }
    // The last block lists kMaxZones + 5 zones. The second half of the test loads this block on
    // its own.
    text += "Program\n";
    for (int i = 0; i < SampleSet::kMaxZones + 5; ++i) {
        text += "S," + std::to_string(i % 128) + ",127,c.wav\n";
    }
    text += "End\n";
    SampleDir dir(kThreeSamples, text.c_str());
    auto set = dir.load();
    EXPECT_STREQ(set->programs[128].programName, "N128");
    EXPECT_EQ(set->programs[128].zoneCount(), 1);

    // One block with more zones than a program holds keeps the first 128.
    SampleDir dir2(kThreeSamples, text.substr(text.rfind("Program\n")).c_str());
    auto set2 = dir2.load();
    ASSERT_EQ(set2->programs[0].zoneCount(), SampleSet::kMaxZones);
    // Zone i has low key i % 128. A last low key of kMaxZones - 1 therefore shows that the first
    // kMaxZones lines were the ones kept.
    EXPECT_EQ(set2->programs[0].zones.back().lowKey, SampleSet::kMaxZones - 1);
}

TEST(SampleSet, KeyMapFollowsZonesInFileOrder) {
    SampleDir dir(kThreeSamples,
                  "Program\nS,60,72,a.wav\nS,64,64,b.wav\nS,90,80,c.wav\nEnd\n"
                  "Program\nS,-5,3,b.wav\nS,120,300,c.wav\nS,-9,-1,a.wav\nS,200,300,b.wav\nEnd\n");
    auto set = dir.load();
    set->buildKeyMap(0);
    for (int key = 0; key < 128; ++key) {
        // In program 0 both the a.wav zone and the uncovered keys read 0, so only key 64 (b.wav)
        // can be told apart here.
        const int expected = key == 64 ? 1 : (key >= 60 && key <= 72 ? 0 : 0);
        EXPECT_EQ(set->keyMap[static_cast<std::size_t>(key)], expected) << key;
    }
    // Separate the a.wav zone (sample 0) from "no zone" (also 0) by a program
    // where the uncovered keys differ: the reversed zone 90..80 maps nothing.
    set->buildKeyMap(1);
    for (int key = 0; key < 128; ++key) {
        // Zone -5..3 puts b.wav on keys 0..3 and zone 120..300 puts c.wav on 120..127. Zone -9..-1
        // and zone 200..300 lie wholly outside 0..127 and map nothing.
        const int expected = key <= 3 ? 1 : (key >= 120 ? 2 : 0);
        EXPECT_EQ(set->keyMap[static_cast<std::size_t>(key)], expected) << key;
    }
    // Program numbers outside the table change nothing.
    const SampleSet::KeyMap before = set->keyMap;
    // Both numbers are rejected, so the map from program 1 stays as it was.
    set->buildKeyMap(129);
    set->buildKeyMap(-1);
    EXPECT_EQ(set->keyMap, before);
}

// Every adapter finds a key's recording through this one lookup, so a map with
// a stray index or a key beyond MIDI's range must land on a real slot.
TEST(SampleSet, SlotOfKeyStaysInsideTheTable) {
    SampleSet::KeyMap map{};
    map[0] = 5;
    map[60] = SampleSet::kSampleSlots - 1;
    // An index equal to kSampleSlots and the negative index on key 62 are both outside the table.
    // Like keys -1 and 128, which are beyond the map, they must come back as slot 0.
    map[61] = SampleSet::kSampleSlots;
    map[62] = -1;
    map[127] = 7;
    const struct {
        int key;
        std::size_t slot;
    } cases[] = {
        {0, 5}, {60, SampleSet::kSampleSlots - 1}, {61, 0}, {62, 0}, {127, 7}, {-1, 0}, {128, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(SampleSet::slotOfKey(map, c.key), c.slot);
    }
}

TEST(SampleSet, OverlappingZonesLaterWins) {
    // x.wav is never written, but it still takes slot 0. That makes a.wav 1 and b.wav 2, so
    // uncovered keys (0) differ from both.
    SampleDir dir("x.wav,X,1\na.wav,A,60\nb.wav,B,64\n",
                  "Program\nS,60,72,a.wav\nS,64,64,b.wav\nEnd\n");
    auto set = dir.load();
    set->buildKeyMap(0);
    for (int key = 0; key < 128; ++key) {
        // b.wav's zone comes after a.wav's, so key 64 takes sample 2 inside a.wav's range 60..72.
        const int expected = key == 64 ? 2 : (key >= 60 && key <= 72 ? 1 : 0);
        EXPECT_EQ(set->keyMap[static_cast<std::size_t>(key)], expected) << key;
    }
}

TEST(SampleSet, MissingFiles) {
    {
        SCOPED_TRACE("no samples.txt: silent, zones fall back to sample 0");
        // Without a sample list nothing loads, no report is raised, and b.wav resolves to nothing,
        // leaving index 0.
        SampleDir dir(nullptr, "Program\nS,0,127,b.wav\nEnd\n");
        MessageRecorder messages;
        auto set = dir.load();
        EXPECT_TRUE(messages.messages().empty());
        EXPECT_EQ(set->sampleCount, 0);
        EXPECT_EQ(set->programs[0].zones.at(0).sampleIndex, 0);
    }
    {
        SCOPED_TRACE("no programs.txt: reported with its path, programs keep defaults");
        SampleDir dir(kThreeSamples, nullptr);
        MessageRecorder messages;
        auto set = dir.load();
        EXPECT_EQ(set->sampleCount, 3);
        ASSERT_EQ(messages.messages().size(), 1u);
        // The report is the full path of programs.txt followed by " Program file load failed.",
        // with the caption "Error".
        EXPECT_EQ(messages.messages()[0].first,
                  (dir.data() / "programs.txt").string() + " Program file load failed.");
        EXPECT_EQ(messages.messages()[0].second, "Error");
        EXPECT_STREQ(set->programs[0].programName, "Default");
    }
    {
        SCOPED_TRACE("a directory in place of programs.txt cannot be opened as one");
        SampleDir dir(kThreeSamples, nullptr);
        // The path exists but is a directory, which must give the same report as a missing file.
        fs::create_directory(dir.data() / "programs.txt");
        MessageRecorder messages;
        auto set = dir.load();
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0].first,
                  (dir.data() / "programs.txt").string() + " Program file load failed.");
    }
}

TEST(SampleSet, FindSampleByFileNameIgnoresAsciiCaseOnly) {
    SampleDir dir("a.wav,A,60\nÄ.wav,Umlaut,61\nA.WAV,Again,62\n", "");
    auto set = dir.load();
    // "A.wav" matches both a.wav (slot 0) and A.WAV (slot 2), and the lower slot is returned.
    EXPECT_EQ(set->findSampleByFileName("A.wav"), 0);   // the first match
    EXPECT_EQ(set->findSampleByFileName("ä.wav"), -1);  // only A-Z fold
    // Only ASCII letters fold, so the upper-case suffix still matches slot 1 while "ä" does not
    // match "Ä".
    EXPECT_EQ(set->findSampleByFileName("Ä.WAV"), 1);
    EXPECT_EQ(set->findSampleByFileName("a.wa"), -1);
    EXPECT_EQ(set->findSampleByFileName(""), -1);
    EXPECT_EQ(set->findSampleByFileName(nullptr), -1);
    // Slots past sampleCount are not part of the set even when they carry a name.
    set->samples[10].setFileName("late.wav");
    EXPECT_EQ(set->findSampleByFileName("late.wav"), -1);
}

TEST(SampleSet, PathsBelowThePluginDirectory) {
    SampleSet set;
    // The root directory must not produce a doubled slash.
    set.pluginDirectory = "/";
    EXPECT_EQ(set.sampleDataPath("x.wav"), "/SampleData/x.wav");
    set.pluginDirectory = "/usr/lib/vst";
    EXPECT_EQ(set.sampleDataPath("x.wav"), "/usr/lib/vst/SampleData/x.wav");
}

TEST(SampleSet, PluginDirectoryIsWhereThisCodeIsLoadedFrom) {
    // Linked into this test program, the code lives in the program file.
    const fs::path program = fs::canonical("/proc/self/exe");
    EXPECT_EQ(findPluginDirectory(), program.parent_path().string());
}

TEST(SamplerProgram, SetProgramNameKeeps24Bytes) {
    SamplerProgram p;
    // A 30-character name is cut to its first 24 bytes.
    p.setProgramName("123456789012345678901234567890");
    EXPECT_STREQ(p.programName, "123456789012345678901234");
    // A null name leaves an empty string.
    p.setProgramName(nullptr);
    EXPECT_STREQ(p.programName, "");
}

TEST(DefaultSampleSet, LoadsCompletelyThroughTheInstrumentsOwnReader) {
#ifndef KORVANE_DEFAULT_SAMPLE_DATA
    GTEST_SKIP() << "the build renders no default sample set";
#else
    // This is the SampleData directory itself. loadSampleSet is therefore given its parent.
    const fs::path data = KORVANE_DEFAULT_SAMPLE_DATA;
    if (!fs::exists(data / "programs.txt")) {
        GTEST_SKIP() << "not rendered yet: " << data;
    }
    MessageRecorder messages;
    SampleSet set;
    set.loadSampleSet(data.parent_path().string());
    EXPECT_TRUE(messages.messages().empty());
    // 88 / 3 ≈ 29.3, so at least 30 samples are needed to cover every third key.
    ASSERT_GT(set.sampleCount, 29);  // at least every third key of the 88
    // Every piano key is covered by a sample at most a tone and a half away, in
    // the first program, and nothing but the zone mapping puts sample 0 on a key.
    set.buildKeyMap(0);
    // Keys 21 to 108 are the 88 piano keys. The distance in semitones is 12 * log2 of the key's
    // frequency over the sample's root frequency.
    for (int key = 21; key <= 108; ++key) {
        const WaveSample& s = set.samples[static_cast<std::size_t>(set.keyMap[key])];
        const double semitones =
            12.0 * std::log2(440.0 * std::pow(2.0, (key - 69) / 12.0) / s.rootFrequency);
        EXPECT_LE(std::fabs(semitones), 1.5) << key;
        EXPECT_EQ(s.channels, 1);
        EXPECT_EQ(s.bitsPerSample, 16);
        EXPECT_EQ(s.sampleRate, 44100);
        // Each sample must run longer than half a second at 44100 Hz.
        EXPECT_GT(s.frameCount(), 44100u / 2) << key;
    }
    int programs = 0;
    for (const SamplerProgram& p : set.programs) {
        if (p.zoneCount() > 0) {
            ++programs;
            EXPECT_STRNE(p.programName, "Default");
            // Each zone surrounds the key its sample was recorded at; a file name
            // that did not resolve would have put sample 0 (key 21) there.
            for (const KeyZone& z : p.zones) {
                // The recorded key is recovered from rootFrequency by inverting keyFrequency: 69 +
                // 12 * log2(f / 440).
                const double root =
                    69.0 +
                    12.0 * std::log2(
                               set.samples[static_cast<std::size_t>(z.sampleIndex)].rootFrequency /
                               440.0);
                EXPECT_LE(z.lowKey, std::lround(root)) << p.programName;
                EXPECT_GE(z.highKey, std::lround(root)) << p.programName;
            }
        }
    }
    // At least three programs must have zones, and none of them may keep the name "Default".
    EXPECT_GE(programs, 3);
#endif
}
