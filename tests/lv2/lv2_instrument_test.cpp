// korvane.lv2 in a host on lilv, against Korvane.so playing the same messages
// over the same sample set: clean notes, a prepared key and its neighbour, a
// treatment swapped in while notes sound, recall, and bad input.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/lv2/allocation_counter.h"
#include "tests/lv2/lv2_host.h"
#include "tests/sampler/plugin_host.h"
#include "tests/sampler/sample_set_files.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;

// Performances are cut into blocks of this many frames, so a frame count such as 16 * kBlock is
// 4096 frames.
constexpr std::uint32_t kBlock = 256;

// A message at an absolute frame of a performance.
struct Timed {
    std::int64_t frame;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The key is zero-padded to three digits, so key 60 with "treatment" gives "key_060_treatment";
// snprintf truncates anything past 31 characters to fit the buffer.
std::string keySymbol(int key, const char* what) {
    char text[32];
    std::snprintf(text, sizeof text, "key_%03d_%s", key, what);
    return text;
}

// Korvane.so beside a folder whose SampleData is the default set the bundle links to.
struct VstReference {
    // create_directory_symlink fails when the path already exists, so the SampleData the folder
    // came with is removed first; afterwards the VST 2 instrument reads the same sample set
    // through the link.
    VstReference() {
        fs::remove(dir.sampleData());
        fs::create_directory_symlink(KORVANE_SAMPLE_DATA, dir.sampleData());
    }
    // Constructed before the constructor body runs, so the folder exists when the body relinks its
    // SampleData.
    samplertest::SampleSetDir dir;
};

// Both instruments render `performance` in blocks of kBlock frames.
Stereo playLv2(Host& host, const std::vector<Timed>& performance, std::int64_t frames) {
    // Both helpers append each block's channels in order, so sample i of the result is frame i of
    // the performance.
    Stereo all;
    // Every block renders a full kBlock, so a count that is not a multiple rounds up: 300 frames
    // gives blocks at 0 and 256, 512 frames in all.
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        std::vector<Event> events;
        for (const Timed& m : performance) {
            // Each message falling in [start, start + kBlock) is rebased to its block; a message
            // at frame 300 lands in the block starting at 256, at offset 44. The whole performance
            // is scanned for every block.
            if (m.frame >= start && m.frame < start + kBlock) {
                events.push_back(midi(m.frame - start, m.status, m.data1, m.data2));
            }
        }
        // run() renders the block with these events on midi_in and then hands the plug-in any
        // worker answers that have arrived.
        const Stereo block = host.run(kBlock, events);
        all.left.insert(all.left.end(), block.left.begin(), block.left.end());
        all.right.insert(all.right.end(), block.right.begin(), block.right.end());
    }
    return all;
}

// Mirrors playLv2 with the same block split and rebasing, so both outputs line up frame for frame;
// offsets are narrowed to the int32 the VST 2 message takes.
Stereo playVst(samplertest::Instrument& vst, const std::vector<Timed>& performance,
               std::int64_t frames) {
    Stereo all;
    for (std::int64_t start = 0; start < frames; start += kBlock) {
        std::vector<samplertest::MidiMessage> events;
        for (const Timed& m : performance) {
            if (m.frame >= start && m.frame < start + kBlock) {
                events.push_back(
                    {static_cast<std::int32_t>(m.frame - start), m.status, m.data1, m.data2});
            }
        }
        if (!events.empty()) {
            vst.send(events);
        }
        const samplertest::Stereo block = vst.render(kBlock);
        all.left.insert(all.left.end(), block.left.begin(), block.left.end());
        all.right.insert(all.right.end(), block.right.begin(), block.right.end());
    }
    return all;
}

// Only exact zeros count as silence, so a NaN sample makes the result not silent; an empty vector
// counts as silent.
bool silent(const std::vector<float>& values) {
    for (float v : values) {
        if (v != 0.0f) {
            return false;
        }
    }
    return true;
}

// Notes over the keyboard, a chord, controllers, the bend-range RPN and a bend.
// The held keys end with note-offs, not all notes off: korvane.lv2 releases
// them into its pedals, where Korvane.so silences them at once.
std::vector<Timed> mixedPerformance() {
    // CC 11 at 0 sets expression to full. CC 101/100 = 0/0 selects RPN 0, pitch-bend range, and CC
    // 6 = 7 makes it seven semitones. The bend 0xE0 0 96 is 96 * 128 = 12288, above the centre
    // 8192, and 0xE0 0 64 returns it to centre. Keys 61 and 72 are never released, and the last
    // message at 3000 fits in the 4096 frames the tests render.
    return {
        {0, 0xB0, 11, 127},    {10, 0x90, 60, 127}, {300, 0x90, 64, 90},   {301, 0x90, 67, 60},
        {700, 0x90, 36, 100},  {900, 0xB0, 7, 100}, {1000, 0x80, 60, 0},   {1200, 0xB0, 101, 0},
        {1200, 0xB0, 100, 0},  {1201, 0xB0, 6, 7},  {1202, 0xB0, 38, 0},   {1300, 0xE0, 0, 96},
        {1800, 0x90, 96, 127}, {2100, 0xE0, 0, 64}, {2500, 0x80, 64, 0},   {2500, 0x80, 67, 0},
        {2500, 0x80, 36, 0},   {2500, 0x80, 96, 0}, {2600, 0x90, 61, 110}, {3000, 0x90, 72, 127},
    };
}

// The counter behind run()'s "no allocation" checks: it sees this thread's
// allocations and none of a worker's meanwhile.
TEST(AllocationCounterTest, CountsThisThreadOnly) {
    // The inner braces destroy the array before counting stops, so both the allocation and its
    // release fall inside the count.
    startCountingAllocations();
    { auto here = std::make_unique<int[]>(64); }
    EXPECT_EQ(stopCountingAllocations(), 2);  // the new and the delete

    // Starting and joining a thread costs this one a few allocations of its
    // own; the thousand of the other thread must not count.
    startCountingAllocations();
    // The other thread allocates and frees 64 ints a thousand times; if its allocations counted,
    // the total would pass 100 at once.
    std::thread([] {
        for (int i = 0; i < 1000; ++i) {
            auto elsewhere = std::make_unique<int[]>(64);
        }
    }).join();
    EXPECT_LT(stopCountingAllocations(), 100);
}

// Each test gets a fresh world and a reference folder, built in declaration order: the world
// first, then the relinked SampleData.
class Lv2InstrumentTest : public ::testing::Test {
  protected:
    World world;  // LV2_PATH: the build's lib/lv2
    VstReference reference;
};

TEST_F(Lv2InstrumentTest, CleanNotesMatchTheVstInstrumentForEveryProgramAndRate) {
    struct Case {
        int program;
        double rate;
    };
    // Every program from 0 to 4 is checked at 44100 Hz, plus one program each at 48000 and 96000
    // Hz.
    for (const Case c : {Case{0, 44100.0}, Case{1, 44100.0}, Case{2, 44100.0}, Case{3, 44100.0},
                         Case{4, 44100.0}, Case{0, 48000.0}, Case{3, 96000.0}}) {
        SCOPED_TRACE("program " + std::to_string(c.program) + " at " + std::to_string(c.rate));
        Host host(world, c.rate);
        ASSERT_TRUE(host.ok());
        host.setControl("program", static_cast<float>(c.program));
        samplertest::PluginLibrary library(reference.dir);
        samplertest::Instrument vst(library);
        // The VST 2 instrument is told the rate through its dispatcher, while the host passes it
        // to lilv at instantiation, so both render at the same rate.
        vst.dispatch(effSetSampleRate, 0, 0, nullptr, static_cast<float>(c.rate));
        vst.setProgram(c.program);
        const std::int64_t frames = 16 * kBlock;
        const Stereo lv2 = playLv2(host, mixedPerformance(), frames);
        const Stereo expected = playVst(vst, mixedPerformance(), frames);
        // Two silent outputs would also compare equal, so sound is required before the exact
        // comparison means anything.
        EXPECT_FALSE(silent(lv2.left));
        // The vectors' == demands bit-for-bit equality of every sample, not closeness.
        EXPECT_TRUE(lv2.left == expected.left);
        EXPECT_TRUE(lv2.right == expected.right);
    }
}

TEST_F(Lv2InstrumentTest, APreparedKeyPlaysItsTreatmentAndItsNeighbourStaysClean) {
    Host host(world);
    ASSERT_TRUE(host.ok());
    host.setControl(keySymbol(60, "treatment"), 2.0f);
    host.setControl(keySymbol(60, "strength"), 3.0f);
    // settle() lets the worker finish preparing key 60 and hand its answer back, so the notes
    // below already meet the prepared key.
    host.settle();

    samplertest::PluginLibrary library(reference.dir);
    samplertest::Instrument bolted(library);
    // The VST 2 instrument used for key 60 is prepared with the same three numbers the host set.
    samplertest::prepare(bolted, 2.0f, 60.0f, 3.0f);
    samplertest::Instrument clean(library);
    const std::int64_t frames = 12 * kBlock;
    // Both keys play on the same host in turn. After each, a one-frame block with CC 120 (all
    // sound off) silences it, and the VST 2 instrument gets the same message and frame, so the
    // next key starts from silence on both sides.
    for (std::uint8_t key : {60, 61}) {
        SCOPED_TRACE(key);
        const std::vector<Timed> note = {{0, 0xB0, 11, 127}, {5, 0x90, key, 127}};
        const Stereo lv2 = playLv2(host, note, frames);
        host.run(1, {midi(0, 0xB0, 120, 0)});
        // Only key 60 is prepared on the host, so 60 is compared with the prepared VST 2
        // instrument and 61 with the clean one.
        samplertest::Instrument& vst = key == 60 ? bolted : clean;
        const Stereo expected = playVst(vst, note, frames);
        vst.send({{0, 0xB0, 120, 0}});
        vst.render(1);
        EXPECT_TRUE(lv2.left == expected.left);
        EXPECT_TRUE(lv2.right == expected.right);
    }
    // The VST 2 instrument treats the recording the zone shares, so its note 61
    // is no longer clean: the comparison above says something.
    const std::vector<Timed> note61 = {{0, 0xB0, 11, 127}, {5, 0x90, 61, 127}};
    EXPECT_FALSE(playVst(bolted, note61, frames).left == playVst(clean, note61, frames).left);
}

TEST_F(Lv2InstrumentTest,
       ATreatmentChangedWhileNotesSoundSwapsInAtABlockBoundaryWithoutAllocating) {
    // Every message falls inside the first block, so their frames can be passed to run() as they
    // are.
    const std::vector<Timed> notes = {{0, 0xB0, 11, 127}, {3, 0x90, 60, 127}, {7, 0x90, 64, 100}};
    const std::int64_t frames = 8 * kBlock;
    // The clean and prepared hosts give the two expected renderings; only `host` has its treatment
    // changed mid-performance.
    Host cleanHost(world);
    Host preparedHost(world);
    Host host(world);
    ASSERT_TRUE(cleanHost.ok() && preparedHost.ok() && host.ok());
    preparedHost.setControl(keySymbol(60, "treatment"), 4.0f);
    preparedHost.settle();
    const Stereo clean = playLv2(cleanHost, notes, frames);
    const Stereo prepared = playLv2(preparedHost, notes, frames);

    // Two blocks clean; in the third the ports change, with the worker held so
    // the copy cannot arrive; the fourth runs after the worker has answered.
    Stereo got;
    const auto append = [&got](const Stereo& block) {
        got.left.insert(got.left.end(), block.left.begin(), block.left.end());
        got.right.insert(got.right.end(), block.right.begin(), block.right.end());
    };
    std::vector<Event> first;
    for (const Timed& m : notes) {
        first.push_back(midi(m.frame, m.status, m.data1, m.data2));
    }
    append(host.run(kBlock, first));
    EXPECT_EQ(host.lastAllocations(), 0);
    append(host.run(kBlock));
    // With the worker held, the change made before block 2 cannot be answered, so blocks 2 and 3
    // must still render clean and allocate nothing.
    host.holdWorker(true);
    host.setControl(keySymbol(60, "treatment"), 4.0f);
    append(host.run(kBlock));
    EXPECT_EQ(host.lastAllocations(), 0);
    append(host.run(kBlock));
    EXPECT_EQ(host.lastAllocations(), 0);
    // After waitForWorker() the answer is ready, but run() hands it over only after rendering.
    // Block 4 therefore still sounds clean, and the prepared key starts at block 5, frame 1280.
    host.holdWorker(false);
    host.waitForWorker();
    for (int block = 4; block < 8; ++block) {
        append(host.run(kBlock));  // the first of these takes the answer in after rendering
        EXPECT_EQ(host.lastAllocations(), 0);
    }

    // Copies the frames [from, to) so ranges of two renderings can be compared with ==.
    const auto part = [](const std::vector<float>& values, std::int64_t from, std::int64_t to) {
        return std::vector<float>(values.begin() + from, values.begin() + to);
    };
    // Until the copy was in, the key sounded clean; from the block after, as prepared.
    EXPECT_TRUE(part(got.left, 0, 5 * kBlock) == part(clean.left, 0, 5 * kBlock));
    EXPECT_TRUE(part(got.left, 5 * kBlock, frames) == part(prepared.left, 5 * kBlock, frames));
    // Without a real difference after frame 1280, the check above it would pass even if the swap
    // never happened.
    EXPECT_FALSE(part(clean.left, 5 * kBlock, frames) == part(prepared.left, 5 * kBlock, frames));
}

TEST_F(Lv2InstrumentTest, AProgramChangeRebuildsThePreparedKeysFromTheNewProgram) {
    Host host(world);
    ASSERT_TRUE(host.ok());
    host.setControl(keySymbol(60, "treatment"), 2.0f);
    host.setControl(keySymbol(60, "strength"), 3.0f);
    // Each settle() lets the worker answer one change, so the program change is applied with key
    // 60 already prepared.
    host.settle();
    host.setControl("program", 2.0f);
    host.settle();

    samplertest::PluginLibrary library(reference.dir);
    samplertest::Instrument vst(library);
    // The VST 2 instrument is prepared after the program is set, the result the host must reach by
    // rebuilding its prepared keys.
    vst.setProgram(2);
    samplertest::prepare(vst, 2.0f, 60.0f, 3.0f);
    const std::vector<Timed> note = {{0, 0xB0, 11, 127}, {5, 0x90, 60, 127}};
    const Stereo lv2 = playLv2(host, note, 12 * kBlock);
    EXPECT_FALSE(silent(lv2.left));
    EXPECT_TRUE(lv2.left == playVst(vst, note, 12 * kBlock).left);
}

TEST_F(Lv2InstrumentTest, ANewInstanceWithTheSamePortValuesSoundsTheSame) {
    const auto configure = [](Host& host) {
        host.setControl("volume", -6.0f);
        host.setControl("bend_range", 5.0f);
        host.setControl("program", 1.0f);
        host.setControl(keySymbol(48, "treatment"), 1.0f);
        host.setControl(keySymbol(48, "strength"), 4.5f);
        host.setControl(keySymbol(62, "treatment"), 3.0f);
        host.setControl(keySymbol(62, "strength"), 1.25f);
        host.settle();
    };
    // The bend at frame 80 is 100 * 128 = 12800, above the centre 8192, with the bend range set to
    // 5.
    const std::vector<Timed> notes = {{0, 0x90, 48, 120}, {40, 0x90, 62, 90}, {80, 0xE0, 0, 100}};
    Host first(world);
    ASSERT_TRUE(first.ok());
    configure(first);
    const Stereo a = playLv2(first, notes, 8 * kBlock);
    Host second(world);
    ASSERT_TRUE(second.ok());
    configure(second);
    const Stereo b = playLv2(second, notes, 8 * kBlock);
    EXPECT_FALSE(silent(a.left));
    // The defaulted == compares both channels, so the two instances must match exactly on left and
    // right.
    EXPECT_TRUE(a == b);
}

TEST_F(Lv2InstrumentTest, PortValuesOutsideTheirRangesAreClampedToTheNearestValid) {
    Host wild(world);
    Host tame(world);
    ASSERT_TRUE(wild.ok() && tame.ok());
    struct Setting {
        std::string symbol;
        float wild;
        float tame;
    };
    const float inf = INFINITY;
    // Each out-of-range value is paired with the in-range value the plug-in must treat it as. For
    // example, treatment 1e9 behaves as 4, 2.4 as 2 and NaN as 0, while strength -3 behaves as 1
    // and NaN as 2.
    const std::vector<Setting> settings = {
        {"volume", NAN, 0.0f},
        {"bend_range", inf, 12.0f},
        {"program", -inf, 0.0f},
        {keySymbol(60, "treatment"), 1e9f, 4.0f},
        {keySymbol(60, "strength"), inf, 5.0f},
        {keySymbol(64, "treatment"), 2.4f, 2.0f},
        {keySymbol(64, "strength"), -3.0f, 1.0f},
        {keySymbol(67, "treatment"), NAN, 0.0f},
        {keySymbol(67, "strength"), NAN, 2.0f},
    };
    for (const Setting& s : settings) {
        wild.setControl(s.symbol, s.wild);
        tame.setControl(s.symbol, s.tame);
    }
    wild.settle();
    tame.settle();
    // Notes on the three configured keys, plus a bend at frame 500 so the bend_range setting is
    // heard.
    const std::vector<Timed> notes = {{0, 0xB0, 11, 127},
                                      {1, 0x90, 60, 127},
                                      {2, 0x90, 64, 127},
                                      {3, 0x90, 67, 127},
                                      {500, 0xE0, 0, 127}};
    const Stereo a = playLv2(wild, notes, 8 * kBlock);
    const Stereo b = playLv2(tame, notes, 8 * kBlock);
    EXPECT_FALSE(silent(a.left));
    EXPECT_TRUE(a == b);
    // The bottom of the volume range is silence.
    wild.setControl("volume", -inf);
    EXPECT_TRUE(silent(playLv2(wild, notes, 4 * kBlock).left));
}

TEST_F(Lv2InstrumentTest, MalformedMidiEventsAreSkippedAndTheRestPlay) {
    Host host(world);
    Host reference(world);
    ASSERT_TRUE(host.ok() && reference.ok());
    // Left without bytes, this event has an empty body.
    Event empty;
    empty.frame = 1;
    Event sysex;
    sysex.frame = 2;
    sysex.bytes = {0xF0, 0x7E, 0x7F, 0xF7};
    // 0x80 | 62 is 190, a data byte with its high bit set, which a channel message cannot carry.
    Event highData = midi(3, 0x90, 0x80 | 62, 100);
    Event shortNote;
    shortNote.frame = 4;
    shortNote.bytes = {0x90, 65};
    Event runningStatus;
    runningStatus.frame = 5;
    // These two data bytes come with no status byte.
    runningStatus.bytes = {69, 100};
    Event otherType = midi(6, 0x90, 71, 100);
    otherType.type = host.map("http://lv2plug.in/ns/ext/atom#Chunk");
    Event lateNote = midi(100000, 0x90, 74, 100);  // beyond the block: at its last frame
    Event overlong = midi(50, 0x90, 76, 100);
    overlong.claimedSize = 1u << 20;  // more than the sequence holds: ends the sequence

    // Of these ten events, only CC 11 at 0, note 60 at 20 and the late note pinned to frame 255
    // should sound. That is exactly what `good` holds; the overlong event at 50 ends the sequence,
    // so nothing of it plays.
    const std::vector<Event> bad = {
        midi(0, 0xB0, 11, 127),  empty,    sysex,   highData, shortNote, runningStatus, otherType,
        midi(20, 0x90, 60, 120), lateNote, overlong};
    const std::vector<Event> good = {midi(0, 0xB0, 11, 127), midi(20, 0x90, 60, 120),
                                     midi(kBlock - 1, 0x90, 74, 100)};
    Stereo a = host.run(kBlock, bad);
    Stereo b = reference.run(kBlock, good);
    // Four more empty blocks let the notes sound on, giving 1280 frames of left channel to
    // compare.
    for (int i = 0; i < 4; ++i) {
        const Stereo more = host.run(kBlock);
        const Stereo expected = reference.run(kBlock);
        a.left.insert(a.left.end(), more.left.begin(), more.left.end());
        b.left.insert(b.left.end(), expected.left.begin(), expected.left.end());
    }
    EXPECT_FALSE(silent(a.left));
    EXPECT_TRUE(a.left == b.left);
}

// A bundle of its own: the built plug-in's files, with a sample set the test makes.
class BrokenBundleTest : public ::testing::Test {
  protected:
    BrokenBundleTest() {
        // The pid and test name keep concurrent test processes and tests from sharing one folder;
        // remove_all clears anything an earlier run left there.
        bundle = fs::temp_directory_path() /
                 ("korvane-lv2-test-" + std::to_string(::getpid()) + "-" +
                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(bundle);
        fs::create_directories(bundle / "SampleData");
        // Only the built plug-in's three files are copied, so SampleData starts empty and each
        // case fills it.
        for (const char* name : {"manifest.ttl", "korvane.ttl", "korvane.so"}) {
            fs::copy_file(fs::path(KORVANE_LV2_BUNDLE) / name, bundle / name);
        }
    }
    ~BrokenBundleTest() override { fs::remove_all(bundle); }

    void write(const std::string& name, const std::string& text) {
        // The temporary stream is closed at the end of the statement, so the file is complete
        // before a world loads the bundle.
        std::ofstream(bundle / "SampleData" / name, std::ios::binary) << text;
    }

    fs::path bundle;
};

TEST_F(BrokenBundleTest, AMissingOrDamagedSampleSetFailsInstantiationNamingTheFile) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> files;
        const char* named;
    };
    // One program list naming a.wav, shared by the last three cases.
    const std::string programs = "Program\nP,1.0,2,Test\nS,0,127,a.wav\nEnd\n";
    const std::vector<Case> cases = {
        {"no SampleData files", {}, "samples.txt"},
        {"no program list", {{"samples.txt", "a.wav,A,60\n"}}, "programs.txt"},
        {"an empty sample list",
         {{"samples.txt", "\n"}, {"programs.txt", programs}},
         "samples.txt"},
        {"a wave file that is missing",
         {{"samples.txt", "a.wav,A,60\n"}, {"programs.txt", programs}},
         "a.wav"},
        {"a wave file that is not one",
         {{"samples.txt", "a.wav,A,60\n"}, {"programs.txt", programs}, {"a.wav", "RIFF????junk"}},
         "a.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SampleData is rebuilt for every case so no file from the previous case remains.
        fs::remove_all(bundle / "SampleData");
        fs::create_directories(bundle / "SampleData");
        for (const auto& [name, text] : c.files) {
            write(name, text);
        }
        // A new world per case loads only this bundle, so the host instantiates the copy with this
        // case's files.
        World world(bundle.string());
        Host host(world);
        EXPECT_FALSE(host.ok());
        bool named = false;
        // The log kept every message from the failed instantiation; it is enough for any one line
        // to contain the expected file name.
        for (const std::string& line : host.messages()) {
            named = named || line.find(c.named) != std::string::npos;
        }
        EXPECT_TRUE(named) << "no message names " << c.named;
    }
}

}  // namespace
}  // namespace lv2test
