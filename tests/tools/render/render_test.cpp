// korvane-render run as a process on MIDI and settings files made here.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "app/host/vst_plugin.h"
#include "app/session/preparations.h"
#include "app/session/settings_file.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;
using Samples = std::vector<int16_t>;

// --- fixtures --------------------------------------------------------------

struct MidiEvent {
    uint32_t delta;
    Bytes bytes;
};

Bytes variableLength(uint32_t n) {
    Bytes out{static_cast<unsigned char>(n & 0x7F)};
    while ((n >>= 7) != 0) {
        out.insert(out.begin(), static_cast<unsigned char>((n & 0x7F) | 0x80));
    }
    return out;
}

// A format-0 file at 96 ticks per quarter note; the end of track follows the
// last event after `endDelta` ticks.
Bytes midiFile(const std::vector<MidiEvent>& events, uint32_t endDelta = 0) {
    Bytes track;
    for (const MidiEvent& e : events) {
        const Bytes d = variableLength(e.delta);
        track.insert(track.end(), d.begin(), d.end());
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    const Bytes d = variableLength(endDelta);
    track.insert(track.end(), d.begin(), d.end());
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    const auto n = static_cast<uint32_t>(track.size());
    file.insert(file.end(),
                {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                 static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

MidiEvent on(uint32_t delta, int channel, int note, int velocity) {
    return {delta,
            {static_cast<unsigned char>(0x90 | channel), static_cast<unsigned char>(note),
             static_cast<unsigned char>(velocity)}};
}
MidiEvent off(uint32_t delta, int channel, int note) {
    return {delta,
            {static_cast<unsigned char>(0x80 | channel), static_cast<unsigned char>(note), 64}};
}
MidiEvent controller(uint32_t delta, int channel, int number, int value) {
    return {delta,
            {static_cast<unsigned char>(0xB0 | channel), static_cast<unsigned char>(number),
             static_cast<unsigned char>(value)}};
}
MidiEvent tempo(uint32_t delta, uint32_t microseconds) {
    return {
        delta,
        {0xFF, 0x51, 0x03, static_cast<unsigned char>(microseconds >> 16),
         static_cast<unsigned char>(microseconds >> 8), static_cast<unsigned char>(microseconds)}};
}

// The frame at which something sent at `ms` after Play sounds in the output.
std::size_t frameAt(uint64_t ms) {
    return static_cast<std::size_t>(ms * 44100 / 1000);
}

// What the fake instrument's mono mix holds for a note of this velocity.
int16_t fakeLevel(int velocity) {
    const float level = static_cast<float>(velocity) / 127.0f;
    return static_cast<int16_t>(std::trunc(static_cast<double>(level) * 32767.0));
}

struct Wav {
    bool valid = false;
    int channels = 0;
    Samples samples;  // the first channel
    Samples right;    // the second, if any
};

// Reads a canonical 44100 Hz 16-bit WAV file, mono or stereo.
Wav parseWav(const Bytes& b) {
    Wav wav;
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    auto u16 = [&](std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    if (b.size() < 44) {
        return wav;
    }
    const uint16_t channels = u16(22);
    if (std::memcmp(b.data(), "RIFF", 4) != 0 || std::memcmp(b.data() + 8, "WAVEfmt ", 8) != 0 ||
        u32(4) != b.size() - 8 || u16(20) != 1 || (channels != 1 && channels != 2) ||
        u32(24) != 44100 || u32(28) != 88200u * channels || u16(32) != 2 * channels ||
        u16(34) != 16 || std::memcmp(b.data() + 36, "data", 4) != 0 || u32(40) != b.size() - 44 ||
        u32(40) % (2u * channels) != 0) {
        return wav;
    }
    for (std::size_t i = 44; i + 1 < b.size(); i += 2u * channels) {
        wav.samples.push_back(static_cast<int16_t>(u16(i)));
        if (channels == 2) {
            wav.right.push_back(static_cast<int16_t>(u16(i + 2)));
        }
    }
    wav.channels = channels;
    wav.valid = true;
    return wav;
}

// Korvane.so played directly, without engine or player: one note from frame 0,
// mixed to mono as the engine mixes.
Samples referenceNote(int program, std::optional<std::pair<int, float>> treatment, int note,
                      int velocity, std::size_t frames) {
    CVstPlugin plugin(44100.0f, 441, 16);
    EXPECT_TRUE(plugin.load(KORVANE_PLUGIN_PATH));
    plugin.setProgram(program);
    plugin.resume();
    if (treatment) {
        plugin.setParameter(2, static_cast<float>(treatment->first));
        plugin.setParameter(3, static_cast<float>(note));
        plugin.setParameter(4, treatment->second);
    }
    VstMidiEvent event{};
    event.type = kVstMidiType;
    event.byteSize = sizeof(VstMidiEvent);
    event.midiData[0] = static_cast<char>(0x90);
    event.midiData[1] = static_cast<char>(note);
    event.midiData[2] = static_cast<char>(velocity);
    plugin.addEvent(&event);
    Samples out;
    while (out.size() < frames) {
        plugin.flushEvents();
        plugin.process(441);
        const float* const* o = plugin.outputs();
        for (int i = 0; i < 441; ++i) {
            const double mono = (static_cast<double>(o[0][i]) + o[1][i]) / 2;
            out.push_back(static_cast<int16_t>(std::trunc(std::clamp(mono, -1.0, 1.0) * 32767.0)));
        }
    }
    out.resize(frames);
    return out;
}

// Root mean square of frames [from, to), 0 where the output has ended.
double rms(const Samples& s, std::size_t from, std::size_t to) {
    double sum = 0.0;
    for (std::size_t i = from; i < to && i < s.size(); ++i) {
        sum += static_cast<double>(s[i]) * s[i];
    }
    return to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
}

// The fundamental near `expected` Hz, by the autocorrelation peak within ±10 %.
double pitchNear(const Samples& s, std::size_t from, double expected) {
    const std::size_t window = 8192;
    const int lo = static_cast<int>(44100.0 / (expected * 1.1));
    const int hi = static_cast<int>(44100.0 / (expected / 1.1)) + 1;
    std::vector<double> r(static_cast<std::size_t>(hi + 2), 0.0);
    for (int lag = lo - 1; lag <= hi + 1; ++lag) {
        double sum = 0.0;
        for (std::size_t i = from; i < from + window; ++i) {
            sum += static_cast<double>(s[i]) * s[i + static_cast<std::size_t>(lag)];
        }
        r[static_cast<std::size_t>(lag)] = sum;
    }
    int best = lo;
    for (int lag = lo; lag <= hi; ++lag) {
        if (r[static_cast<std::size_t>(lag)] > r[static_cast<std::size_t>(best)]) {
            best = lag;
        }
    }
    const double a = r[static_cast<std::size_t>(best - 1)];
    const double b = r[static_cast<std::size_t>(best)];
    const double c = r[static_cast<std::size_t>(best + 1)];
    const double shift = (a - 2 * b + c) != 0.0 ? 0.5 * (a - c) / (a - 2 * b + c) : 0.0;
    return 44100.0 / (best + shift);
}

struct ToolRun {
    int status = -1;
    Bytes out;
    std::string err;
};

class RenderTool : public ::testing::Test {
  protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("korvane-render-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Runs the tool with its arguments (each quoted); standard output captured.
    // `environment`: assignments put before the command.
    ToolRun run(const std::vector<std::string>& args, const std::string& tool = KORVANE_RENDER,
                const std::string& environment = "") {
        std::string command = environment + " '" + tool + "'";
        for (const std::string& a : args) {
            command += " '" + a + "'";
        }
        const std::string errFile = path("stderr.txt");
        command += " 2>'" + errFile + "'";
        ToolRun result;
        FILE* pipe = popen(command.c_str(), "r");
        char buffer[65536];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) {
            result.out.insert(result.out.end(), buffer, buffer + got);
        }
        const int status = pclose(pipe);
        result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream err(errFile);
        result.err.assign(std::istreambuf_iterator<char>(err), {});
        fs::remove(errFile);
        return result;
    }

    // Renders and reads the WAV; the run must succeed.
    Wav renderWav(const std::vector<std::string>& args, const std::string& out = "out.wav") {
        std::vector<std::string> all = args;
        all.push_back(path(out));
        const ToolRun r = run(all);
        EXPECT_EQ(r.status, 0) << r.err;
        const Wav wav = parseWav(bytesOf(out));
        EXPECT_TRUE(wav.valid);
        return wav;
    }
    // Its first channel.
    Samples render(const std::vector<std::string>& args, const std::string& out = "out.wav") {
        return renderWav(args, out).samples;
    }
    Bytes bytesOf(const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string settingsFile(const std::string& name, const SettingsBlock& block) {
        EXPECT_EQ(WriteWholeBlock(path(name), &block, kSettingsBlockBytes), 1);
        return path(name);
    }

    fs::path dir_;
};

// Expected output of the fake instrument: level steps at the frames of the
// events, silence before the first.
Samples steps(std::size_t length, const std::vector<std::pair<uint64_t, int>>& msAndVelocity) {
    Samples expected(length, 0);
    for (const auto& [ms, velocity] : msAndVelocity) {
        std::fill(expected.begin() + static_cast<std::ptrdiff_t>(std::min(frameAt(ms), length)),
                  expected.end(), velocity == 0 ? int16_t{0} : fakeLevel(velocity));
    }
    return expected;
}

// The player dispatches the first event one timer period (2 ms at the start
// tempo of 240 beats per minute) after Play, then times each gap as
// ticks × 60000 / (96 × bpm) from the tick that armed it, whole milliseconds,
// what a gap leaves under one going with the next: the last note ends where
// the song's ticks put it, not a millisecond early.
TEST_F(RenderTool, OnsetsFollowThePlayersTimingAndTempo) {
    const std::string song = write("song.mid", midiFile({
                                                   on(0, 0, 60, 127),  // 2 ms
                                                   off(48, 0, 60),     // + 125 = 127
                                                   tempo(48, 500000),  // + 125 = 252, now 120 bpm
                                                   on(0, 0, 64, 100),  // 252
                                                   off(96, 0, 64),     // + 500 = 752
                                                   on(1, 0, 67, 50),   // + 5.21 = 757
                                                   off(95, 0, 67),     // + 494.79 + 0.21 = 1252
                                               }));
    const Samples wav = render({"--plugin", FAKE_INSTRUMENT_PATH, song});
    // The output ends with the song: the fake falls silent at once.
    const Samples expected =
        steps(frameAt(1252), {{2, 127}, {127, 0}, {252, 100}, {752, 0}, {757, 50}, {1252, 0}});
    ASSERT_EQ(wav.size(), expected.size());
    for (std::size_t i = 0; i < wav.size(); ++i) {
        ASSERT_EQ(wav[i], expected[i]) << "frame " << i;
    }
}

// Events before the first note on are sent during the pre-roll, 50 ms apart;
// a tempo among them sets the first timer period. At 60 bpm every event here
// falls on a render pass's time (a multiple of 10 ms), where all of them must
// still be heard, the second of two simultaneous ones included.
TEST_F(RenderTool, PrerollAndEventsOnPassTimes) {
    const std::string song =
        write("song.mid", midiFile({tempo(0, 1000000), on(0, 0, 60, 127), off(96, 0, 60),
                                    on(0, 0, 62, 50), off(96, 0, 62)}));
    const Samples wav = render({"--plugin", FAKE_INSTRUMENT_PATH, song});
    // Period 60000 / (96 × 60) = 10 ms after the 50 ms; a quarter lasts 1 s.
    EXPECT_TRUE(wav == steps(frameAt(2060), {{60, 127}, {1060, 50}, {2060, 0}}));
}

TEST_F(RenderTool, ChannelsLeftOutStaySilent) {
    const std::string song = write("song.mid", midiFile({
                                                   on(0, 0, 60, 127),  // 2
                                                   off(48, 0, 60),     // 127
                                                   on(48, 1, 62, 63),  // 252
                                                   off(48, 1, 62),     // 377
                                                   on(48, 9, 36, 90),  // 502
                                                   off(48, 9, 36),     // 627
                                               }));
    const struct {
        const char* channels;
        std::vector<std::pair<uint64_t, int>> heard;
    } cases[] = {
        {"1-16", {{2, 127}, {127, 0}, {252, 63}, {377, 0}, {502, 90}, {627, 0}}},
        {"2-16", {{252, 63}, {377, 0}, {502, 90}, {627, 0}}},
        {"1-9,11-16", {{2, 127}, {127, 0}, {252, 63}, {377, 0}}},
        {"10", {{502, 90}, {627, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        const Samples wav =
            render({"--plugin", FAKE_INSTRUMENT_PATH, "--channels", c.channels, song});
        EXPECT_TRUE(wav == steps(frameAt(627), c.heard));
    }
}

// Korvane.so: the two notes sound at their pitch, one after the other.
TEST_F(RenderTool, NotesSoundAtTheirPitch) {
    const std::string song = write("song.mid", midiFile({
                                                   on(0, 0, 57, 100),  // A3 at 2 ms
                                                   off(192, 0, 57),    // 502
                                                   on(0, 0, 76, 100),  // E5 at 502
                                                   off(192, 0, 76),    // 1002
                                               }));
    const Samples wav = render({"-q", song});
    // The release tail follows the song's end, and ends once silent.
    ASSERT_GT(wav.size(), frameAt(1002) + 100);
    EXPECT_LT(wav.size(), frameAt(1002) + 5 * 44100);
    EXPECT_NE(wav.back(), 0);
    const double a3 = pitchNear(wav, frameAt(2) + 2000, 220.0);
    const double e5 = pitchNear(wav, frameAt(502) + 2000, 659.255);
    // The recordings carry their own tuning (a few cents); the interval is exact.
    EXPECT_NEAR(a3, 220.0, 220.0 * 0.03);
    EXPECT_NEAR(e5 / a3, std::pow(2.0, 19.0 / 12.0), 0.005);
}

// The rendered note is what Korvane.so itself plays for that note, with the
// treatment and the program the options chose.
TEST_F(RenderTool, PreparedKeyAndProgramSoundAsTheInstrumentPlaysThem) {
    const std::string song = write("song.mid", midiFile({on(0, 0, 60, 100), off(96, 0, 60)}));
    SettingsBlock rubber;
    for (int n = 0; n < kNoteCount; ++n) {
        // Every key alike, so the note's sample ends treated whatever the zones.
        rubber.methods[n] = 3;
        rubber.ranges[n] = 1.5f;
    }
    const std::string settings = settingsFile("rubber.dat", rubber);
    // Only the played key prepared: its unprepared neighbours 59 and 61 share
    // its recording and must leave the treatment in place.
    SettingsBlock bolt;
    ResetPreparations(bolt);
    bolt.methods[60] = 2;
    bolt.ranges[60] = 3.0f;
    const std::string oneKey = settingsFile("bolt.dat", bolt);
    const std::size_t onset = frameAt(2);
    const std::size_t length = frameAt(252) - onset;
    auto segment = [&](const Samples& s) {
        EXPECT_GE(s.size(), onset + length);
        return Samples(s.begin() + static_cast<std::ptrdiff_t>(onset),
                       s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), onset + length)));
    };
    const Samples plain = referenceNote(0, std::nullopt, 60, 100, length);
    const Samples treated = referenceNote(0, std::make_pair(3, 1.5f), 60, 100, length);
    const Samples bolted = referenceNote(0, std::make_pair(2, 3.0f), 60, 100, length);
    const Samples bright = referenceNote(1, std::nullopt, 60, 100, length);
    ASSERT_FALSE(plain == treated);
    ASSERT_FALSE(plain == bolted);
    ASSERT_FALSE(plain == bright);

    EXPECT_TRUE(segment(render({"-q", song})) == plain);
    EXPECT_TRUE(segment(render({"-q", "--settings", settings, song})) == treated);
    EXPECT_TRUE(segment(render({"-q", "--settings", oneKey, song})) == bolted);
    EXPECT_TRUE(segment(render({"-q", "--program", "1", song})) == bright);
}

// A prepared, multi-note song twice to a file and once to standard output.
TEST_F(RenderTool, SameBytesEveryTimeAndOnStandardOutput) {
    std::vector<MidiEvent> events = {tempo(0, 400000)};
    for (int i = 0; i < 24; ++i) {
        events.push_back(on(i == 0 ? 0 : 7, i % 3, 40 + i * 2, 60 + i));
        events.push_back({5, {0xB0, 7, static_cast<unsigned char>(127 - i)}});
        if (i >= 3) {
            events.push_back(off(3, (i - 3) % 3, 40 + (i - 3) * 2));
        }
    }
    const std::string song = write("song.mid", midiFile(events, 48));
    std::srand(1);
    SettingsBlock random;
    RandomizePreparations(random);
    const std::string settings = settingsFile("random.dat", random);

    const std::vector<std::string> args = {"-q", "--settings", settings, song};
    ASSERT_EQ(run({"-q", "--settings", settings, song, path("a.wav")}).status, 0);
    ASSERT_EQ(run({"-q", "--settings", settings, song, path("b.wav")}).status, 0);
    const ToolRun piped = run({"-q", "--settings", settings, song, "-"});
    ASSERT_EQ(piped.status, 0) << piped.err;

    auto bytes = [&](const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    const Bytes a = bytes("a.wav");
    EXPECT_TRUE(parseWav(a).valid);
    EXPECT_GT(a.size(), 44u + 2 * frameAt(1000));
    EXPECT_TRUE(a == bytes("b.wav"));
    EXPECT_TRUE(a == piped.out);
}

TEST_F(RenderTool, BadInputFailsCleanly) {
    const std::string song = write("song.mid", midiFile({on(0, 0, 60, 100), off(96, 0, 60)}));
    Bytes truncated = midiFile({on(0, 0, 60, 100), off(96, 0, 60)});
    truncated.resize(truncated.size() - 6);
    const std::string cut = write("cut.mid", truncated);
    const std::string garbage = write("garbage.mid", Bytes(200, 'x'));
    SettingsBlock block;
    ResetPreparations(block);
    const std::string settings = settingsFile("ok.dat", block);
    const std::string shortSettings = write("short.dat", Bytes(1000, 0));
    fs::create_directories(path("folder"));
    // The instrument without its sample set beside it.
    fs::create_directories(path("bare"));
    fs::copy_file(KORVANE_PLUGIN_PATH, path("bare/Korvane.so"));

    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"missing MIDI file", {path("none.mid")}, 1, "GENE01000007"},
        {"MIDI file is a folder", {path("folder")}, 1, "cannot use the MIDI file"},
        {"not a MIDI file", {garbage}, 1, "cannot use the MIDI file"},
        {"truncated MIDI file", {cut}, 1, "cannot use the MIDI file"},
        {"missing settings", {"--settings", path("none.dat"), song}, 1, "GENE01000007"},
        {"settings is a folder", {"--settings", path("folder"), song}, 1, "GENE01000007"},
        {"short settings", {"--settings", shortSettings, song}, 1, "GENE0100000A"},
        {"missing plug-in", {"--plugin", path("none.so"), song}, 1, "cannot load the instrument"},
        {"plug-in is not one", {"--plugin", garbage, song}, 1, "cannot load the instrument"},
        {"no sample set", {"--plugin", path("bare/Korvane.so"), song}, 1, "sample set"},
        {"no such program", {"--program", "129", song}, 1, "no program 129"},
        {"unknown option", {"--speed", "2", song}, 2, "unknown option --speed"},
        {"bad channel list", {"--channels", "0-3", song}, 2, "bad channel list"},
        {"no output named", {}, 2, "needed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(path("out.wav"));
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }

    // Outputs that cannot be written: nothing is left behind.
    for (const std::string& out : {path("missing-folder/out.wav"), path("folder")}) {
        SCOPED_TRACE(out);
        const ToolRun r = run({"--settings", settings, song, out});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    }
    EXPECT_TRUE(fs::is_empty(path("folder")));
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
    }

    // A file being replaced stays as it was when the render fails.
    write("keep.wav", Bytes{'o', 'l', 'd'});
    EXPECT_EQ(run({"--program", "129", song, path("keep.wav")}).status, 1);
    std::ifstream kept(path("keep.wav"), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "old");
}

// The LV2 instrument plays through the same engine and player: with the
// classic sounds an unprepared note sounds exactly as Korvane.so plays it, from
// the same frame, in both channels. A key
// prepared in the settings plays its treated copy from its first note on (the
// worker's treatment is in before the song starts), and, unlike Korvane.so,
// its neighbour that shares the recording stays plain.
TEST_F(RenderTool, Lv2InstrumentPlaysTheSongWithPerKeyPreparations) {
    const std::string song = write("song.mid", midiFile({
                                                   on(0, 0, 60, 100),  // 2 ms
                                                   off(96, 0, 60),     // 252
                                                   on(0, 0, 61, 100),  // 252
                                                   off(96, 0, 61),     // 502
                                               }));
    SettingsBlock bolt;
    ResetPreparations(bolt);
    bolt.methods[60] = 2;
    bolt.ranges[60] = 3.0f;
    const std::string oneKey = settingsFile("bolt.dat", bolt);
    const std::size_t second = frameAt(252);
    // Once the first note's release has passed.
    const std::size_t later = frameAt(352);
    auto part = [](const Samples& s, std::size_t from, std::size_t to) {
        EXPECT_GE(s.size(), to);
        return Samples(s.begin() + static_cast<std::ptrdiff_t>(from),
                       s.begin() + static_cast<std::ptrdiff_t>(std::min(s.size(), to)));
    };

    const Samples plainVst = render({"-q", song}, "plain-vst.wav");
    const Wav plainStereo =
        renderWav({"-q", "--lv2", "--sound-set=classic", song}, "plain-lv2.wav");
    const Samples& plainLv2 = plainStereo.samples;
    EXPECT_EQ(plainStereo.channels, 2);
    EXPECT_TRUE(plainStereo.right == plainLv2);
    const Samples boltVst = render({"-q", "--settings", oneKey, song}, "bolt-vst.wav");
    const Samples boltLv2 =
        render({"-q", "--lv2", "--sound-set=classic", "--settings", oneKey, song}, "bolt-lv2.wav");
    ASSERT_GT(rms(plainLv2, frameAt(2), second), 100.0);
    EXPECT_TRUE(plainLv2 == plainVst);
    ASSERT_FALSE(part(boltLv2, 0, second) == part(plainLv2, 0, second));
    EXPECT_TRUE(part(boltLv2, 0, second) == part(boltVst, 0, second));
    EXPECT_TRUE(part(boltLv2, later, later + frameAt(100)) ==
                part(plainLv2, later, later + frameAt(100)));
    EXPECT_FALSE(part(boltVst, later, later + frameAt(100)) ==
                 part(plainVst, later, later + frameAt(100)));

    // The worker runs in step with the blocks: the same bytes every time.
    ASSERT_EQ(
        run({"-q", "--lv2", "--sound-set=classic", "--settings", oneKey, song, path("again.wav")})
            .status,
        0);
    auto bytes = [&](const std::string& name) {
        std::ifstream in(path(name), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_TRUE(bytes("bolt-lv2.wav") == bytes("again.wav"));
}

// A pianist's recording: the damper pedal goes down before the note and lifts
// long after its note-off. Through the LV2 instrument the note rings on until
// the lift as if its key were held, and ends there; without the pedal it stops
// at its note-off.
TEST_F(RenderTool, Lv2InstrumentHoldsNotesWithTheSustainPedal) {
    // 240 bpm at 96 ticks a beat: 2.604 ms a tick. Each song starts with its
    // note (events before the first note are spread over a pre-roll) and ends
    // at 564 ms with a pedal lift, which does nothing where the pedal is up.
    const std::string pedalled = write("pedal.mid", midiFile({
                                                        on(0, 0, 60, 100),          // 2 ms
                                                        controller(0, 0, 64, 127),  // 2 ms
                                                        off(24, 0, 60),             // 64 ms
                                                        controller(192, 0, 64, 0),  // 564 ms
                                                    }));
    const std::string dry = write("dry.mid", midiFile({
                                                 on(0, 0, 60, 100),
                                                 off(24, 0, 60),
                                                 controller(192, 0, 64, 0),
                                             }));
    const std::string keyHeld = write("key.mid", midiFile({
                                                     on(0, 0, 60, 100),
                                                     controller(24, 0, 64, 0),
                                                     off(192, 0, 60),
                                                 }));
    const Samples held = render({"-q", "--lv2", "--sound-set=classic", pedalled}, "held.wav");
    const Samples plain = render({"-q", "--lv2", "--sound-set=classic", dry}, "plain.wav");
    const Samples key = render({"-q", "--lv2", "--sound-set=classic", keyHeld}, "key.wav");
    const double struck = rms(key, frameAt(10), frameAt(60));
    const double ringing = rms(key, frameAt(300), frameAt(550));
    ASSERT_GT(ringing, 100.0);
    EXPECT_EQ(rms(held, frameAt(10), frameAt(60)), struck);
    // Past the note-off: rings under the pedal as under the key, silent without it.
    EXPECT_NEAR(rms(held, frameAt(300), frameAt(550)), ringing, ringing / 10)
        << "the pedal held nothing";
    EXPECT_LT(rms(plain, frameAt(300), frameAt(550)), struck / 1000);
    // The lift releases the note as the key's note-off does: both end alike,
    // well before the render's longest tail.
    EXPECT_GT(held.size(), frameAt(564));
    EXPECT_NEAR(static_cast<double>(held.size()), static_cast<double>(key.size()),
                static_cast<double>(frameAt(20)));
    EXPECT_LT(key.size(), frameAt(1564));
}

// A song's channel set-up written in front of its first note (a pedal held
// from the start, a bend, a volume) holds from that note on, on either
// instrument: each song against the same song with the message at its neutral
// value, or with the key held instead of the pedal.
TEST_F(RenderTool, MessagesBeforeTheFirstNoteHoldFromIt) {
    enum class Measure { pitch, level, levelAfterNoteOff };
    const double wholeTone = std::pow(2.0, 2.0 / 12.0);
    const struct {
        const char* name;
        bool lv2;
        std::vector<MidiEvent> song, reference;
        Measure measure;
        double ratio, tolerance;  // song's measure over the reference's
    } cases[] = {
        {"bend up two semitones, Korvane.so",
         false,
         {{0, {0xE0, 0x7F, 0x7F}}, on(0, 0, 60, 100), off(192, 0, 60)},
         {{0, {0xE0, 0x00, 0x40}}, on(0, 0, 60, 100), off(192, 0, 60)},
         Measure::pitch,
         wholeTone,
         0.003},
        {"bend up two semitones, LV2",
         true,
         {{0, {0xE0, 0x7F, 0x7F}}, on(0, 0, 60, 100), off(192, 0, 60)},
         {{0, {0xE0, 0x00, 0x40}}, on(0, 0, 60, 100), off(192, 0, 60)},
         Measure::pitch,
         wholeTone,
         0.003},
        {"volume 32, Korvane.so",
         false,
         {controller(0, 0, 7, 32), on(0, 0, 60, 100), off(192, 0, 60)},
         {controller(0, 0, 7, 127), on(0, 0, 60, 100), off(192, 0, 60)},
         Measure::level,
         32.0 / 127.0,
         0.005},
        {"volume 32, LV2",
         true,
         {controller(0, 0, 7, 32), on(0, 0, 60, 100), off(192, 0, 60)},
         {controller(0, 0, 7, 127), on(0, 0, 60, 100), off(192, 0, 60)},
         Measure::level,
         32.0 / 127.0,
         0.005},
        // The note-off comes 62 ms after the note, the lift 500 ms later.
        {"sustain pedal, LV2",
         true,
         {controller(0, 0, 64, 127), on(0, 0, 60, 100), off(24, 0, 60), controller(192, 0, 64, 0)},
         {controller(0, 0, 64, 0), on(0, 0, 60, 100), off(216, 0, 60)},
         Measure::levelAfterNoteOff,
         1.0,
         0.1},
    };
    // One event in front of the note: it goes out at once, the note 50 ms and
    // one timer period (2 ms) later.
    const std::size_t onset = frameAt(52);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"-q"};
        if (c.lv2) {
            args.push_back("--lv2");
            args.push_back("--sound-set=classic");
        }
        auto renderSong = [&](const std::vector<MidiEvent>& events, const std::string& name) {
            std::vector<std::string> all = args;
            all.push_back(write(name + ".mid", midiFile(events)));
            return render(all, name + ".wav");
        };
        const Samples song = renderSong(c.song, "song");
        const Samples reference = renderSong(c.reference, "reference");
        ASSERT_GT(song.size(), onset + frameAt(450));
        ASSERT_GT(reference.size(), onset + frameAt(450));
        double measured = 0.0;
        switch (c.measure) {
            case Measure::pitch:
                measured = pitchNear(song, onset + 2000, 261.63 * c.ratio) /
                           pitchNear(reference, onset + 2000, 261.63);
                break;
            case Measure::level:
                measured = rms(song, onset, onset + frameAt(200)) /
                           rms(reference, onset, onset + frameAt(200));
                break;
            case Measure::levelAfterNoteOff:
                measured = rms(song, onset + frameAt(250), onset + frameAt(450)) /
                           rms(reference, onset + frameAt(250), onset + frameAt(450));
                break;
        }
        EXPECT_NEAR(measured, c.ratio, c.ratio * c.tolerance);
    }
}

// A bundle that cannot play ends the render before anything is written.
TEST_F(RenderTool, Lv2BundleProblemsFailCleanly) {
    const std::string song = write("song.mid", midiFile({on(0, 0, 60, 100), off(96, 0, 60)}));
    const fs::path built = fs::path(KORVANE_LV2_BUNDLE);
    // Copies of the built bundle with a part missing.
    auto bundle = [&](const std::string& name, bool binary, bool samples,
                      const std::string& uri = "urn:korvane:lv2:piano") {
        const fs::path folder = path(name);
        fs::create_directories(folder);
        for (const char* file : {"manifest.ttl", "korvane.ttl", "presets.ttl"}) {
            std::ifstream in(built / file);
            std::string text(std::istreambuf_iterator<char>(in), {});
            for (std::size_t at = 0;
                 (at = text.find("urn:korvane:lv2:piano", at)) != std::string::npos;
                 at += uri.size()) {
                text.replace(at, std::strlen("urn:korvane:lv2:piano"), uri);
            }
            std::ofstream(folder / file) << text;
        }
        if (binary) {
            fs::copy_file(built / "korvane.so", folder / "korvane.so");
        }
        if (samples) {
            fs::create_directory_symlink(fs::canonical(built / "SampleData"),
                                         folder / "SampleData");
        }
        return "--lv2=" + folder.string();
    };
    fs::create_directories(path("empty"));
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {"no such folder", {"--lv2=" + path("none.lv2")}, 1, "no LV2 bundle folder"},
        {"not a bundle", {"--lv2=" + path("empty")}, 1, "no manifest.ttl"},
        {"another plug-in",
         {bundle("other.lv2", true, true, "urn:example:other")},
         1,
         "holds no LV2 plug-in urn:korvane:lv2:piano"},
        {"no binary", {bundle("nobinary.lv2", false, true)}, 1, "did not start"},
        {"no sample set", {bundle("nosamples.lv2", true, false)}, 1, "SampleData"},
        {"no such program", {"--lv2", "--program", "129"}, 1, "no program 129"},
        {"empty bundle name", {"--lv2="}, 2, "needs a bundle folder"},
        {"two instruments", {"--lv2", "--plugin", KORVANE_PLUGIN_PATH}, 2, "give one"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = c.args;
        args.push_back(song);
        args.push_back(path("out.wav"));
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(path("out.wav")));
    }
    for (const auto& entry : fs::directory_iterator(dir_)) {
        EXPECT_EQ(entry.path().filename().string().find(".part"), std::string::npos)
            << entry.path();
    }
}

// A bundle whose concert set is missing still plays: the instrument falls back
// to the classic set and says so, which the tool shows as a warning, and the
// render goes on whichever set was asked for.
TEST_F(RenderTool, Lv2BundleWithoutItsConcertSetWarnsAndPlaysTheClassicSet) {
    const std::string song = write("song.mid", midiFile({on(0, 0, 60, 100), off(96, 0, 60)}));
    const fs::path copy = path("noconcert.lv2");
    fs::create_directories(copy);
    for (const auto& entry : fs::directory_iterator(KORVANE_LV2_BUNDLE)) {
        if (entry.path().filename() != "ConcertData") {
            fs::create_symlink(fs::canonical(entry.path()), copy / entry.path().filename());
        }
    }
    const Samples classic = render({"-q", "--lv2", "--sound-set=classic", song}, "classic.wav");
    ASSERT_FALSE(classic.empty());
    for (const std::vector<std::string>& set :
         {std::vector<std::string>{"--sound-set=classic"},
          std::vector<std::string>{"--sound-set", "concert"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(set.empty() ? "default" : set.back());
        std::vector<std::string> args = {"-q", "--lv2=" + copy.string()};
        args.insert(args.end(), set.begin(), set.end());
        args.push_back(song);
        args.push_back(path("fallback.wav"));
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.err.find("warning"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("concert set cannot be played"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("ConcertData"), std::string::npos) << r.err;
        EXPECT_TRUE(parseWav(bytesOf("fallback.wav")).samples == classic);
        fs::remove(path("fallback.wav"));
    }
}

// Without a folder, --lv2 plays the bundle installed or built with the tool,
// else the first korvane.lv2 on LV2_PATH; with none there it fails before
// writing anything.
TEST_F(RenderTool, Lv2BundleFoundOnLv2Path) {
    const std::string song = write("song.mid", midiFile({on(0, 0, 60, 100), off(96, 0, 60)}));
    // The tool alone in a folder, with no bundle beside it.
    fs::create_directories(path("tool"));
    const std::string tool = path("tool/korvane-render");
    fs::copy_file(KORVANE_RENDER, tool);
    fs::create_directories(path("path/korvane.lv2"));
    for (const auto& entry : fs::directory_iterator(KORVANE_LV2_BUNDLE)) {
        fs::create_symlink(fs::canonical(entry.path()),
                           path("path/korvane.lv2") + "/" + entry.path().filename().string());
    }
    fs::create_directories(path("nothing"));

    const ToolRun found = run({"-q", "--lv2", song, path("found.wav")}, tool,
                              "LV2_PATH='" + path("nothing") + ":" + path("path") + "'");
    EXPECT_EQ(found.status, 0) << found.err;
    std::ifstream in(path("found.wav"), std::ios::binary);
    const Samples sound = parseWav(Bytes(std::istreambuf_iterator<char>(in), {})).samples;
    EXPECT_TRUE(sound == render({"-q", "--lv2=" + path("path/korvane.lv2"), song}));

    const ToolRun none =
        run({"-q", "--lv2", song, path("none.wav")}, tool, "LV2_PATH='" + path("nothing") + "'");
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("found no korvane.lv2"), std::string::npos) << none.err;
    EXPECT_FALSE(fs::exists(path("none.wav")));
}

// Any WAV the tool writes: its header, and each channel's values scaled to
// full scale 1.0.
struct AnyWav {
    uint16_t tag = 0, channels = 0, bits = 0, blockAlign = 0;
    uint32_t rate = 0, byteRate = 0;
    std::vector<std::vector<double>> values;
};

AnyWav parseAnyWav(const Bytes& b) {
    AnyWav wav;
    auto u32 = [&](std::size_t at) {
        return static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | b[at + 3] << 24);
    };
    auto u16 = [&](std::size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); };
    if (b.size() < 44 || u32(40) != b.size() - 44) {
        return wav;
    }
    wav.tag = u16(20);
    wav.channels = u16(22);
    wav.rate = u32(24);
    wav.byteRate = u32(28);
    wav.blockAlign = u16(32);
    wav.bits = u16(34);
    if (wav.channels == 0 || wav.blockAlign != wav.channels * wav.bits / 8) {
        return wav;
    }
    wav.values.resize(wav.channels);
    const std::size_t bytes = wav.bits / 8;
    for (std::size_t at = 44; at + wav.blockAlign <= b.size(); at += wav.blockAlign) {
        for (std::size_t c = 0; c < wav.channels; ++c) {
            const std::size_t p = at + c * bytes;
            double v = 0.0;
            if (wav.tag == 3) {
                const uint32_t bits = u32(p);
                float f = 0.0f;
                std::memcpy(&f, &bits, sizeof f);
                v = f;
            } else if (wav.bits == 24) {
                const auto raw = static_cast<int32_t>(u32(p - 1) & 0xFFFFFF00u) >> 8;
                v = raw / 8388608.0;
            } else {
                v = static_cast<int16_t>(u16(p)) / 32768.0;
            }
            wav.values[c].push_back(v);
        }
    }
    return wav;
}

// The fundamental near `expected` Hz of values at `rate`, by autocorrelation.
double pitchAt(const std::vector<double>& x, std::size_t from, double expected, double rate) {
    Samples s;
    for (const double v : x) {
        s.push_back(static_cast<int16_t>(std::clamp(v, -1.0, 1.0) * 32767.0));
    }
    // pitchNear works at 44.1 kHz: the lags scale with the rate.
    return pitchNear(s, from, expected * 44100.0 / rate) * rate / 44100.0;
}

// --rate and --format for either instrument: the header says what was asked,
// a note sounds at its pitch at every rate, the formats carry the same sound,
// and without them the bytes are what the defaults write.
TEST_F(RenderTool, RatesAndFormatsForEitherInstrument) {
    const std::string song = write("a4.mid", midiFile({on(0, 0, 69, 100), off(192, 0, 69)}));
    const Bytes plain = [&] {
        EXPECT_EQ(run({"-q", song, path("plain.wav")}).status, 0);
        return bytesOf("plain.wav");
    }();
    EXPECT_EQ(run({"-q", "--rate=44100", "--format=s16", song, path("same.wav")}).status, 0);
    EXPECT_TRUE(bytesOf("same.wav") == plain);
    const AnyWav reference = parseAnyWav(plain);
    ASSERT_EQ(reference.channels, 1);
    const double a4 = pitchAt(reference.values[0], 4000, 440.0, 44100.0);

    const struct {
        const char* format;
        uint16_t tag, bits;
    } formats[] = {{"s16", 1, 16}, {"s24", 1, 24}, {"f32", 3, 32}};
    for (const bool lv2 : {false, true}) {
        for (const uint32_t rate : {44100u, 48000u, 96000u}) {
            for (const auto& f : formats) {
                SCOPED_TRACE(std::string(lv2 ? "lv2 " : "") + std::to_string(rate) + " " +
                             f.format);
                std::vector<std::string> args = {"-q", "--rate", std::to_string(rate), "--format",
                                                 f.format};
                if (lv2) {
                    args.push_back("--lv2");
                }
                args.push_back(song);
                args.push_back(path("out.wav"));
                const ToolRun r = run(args);
                ASSERT_EQ(r.status, 0) << r.err;
                const AnyWav wav = parseAnyWav(bytesOf("out.wav"));
                const uint16_t channels = lv2 ? 2 : 1;
                ASSERT_EQ(wav.channels, channels);
                EXPECT_EQ(wav.tag, f.tag);
                EXPECT_EQ(wav.bits, f.bits);
                EXPECT_EQ(wav.rate, rate);
                EXPECT_EQ(wav.byteRate, rate * channels * f.bits / 8);
                // The note starts 2 ms in and lasts half a second at every rate.
                const std::size_t start = static_cast<std::size_t>(0.002 * rate);
                ASSERT_GT(wav.values[0].size(), static_cast<std::size_t>(0.5 * rate));
                const double pitch = pitchAt(wav.values[0], start + rate / 10, 440.0, rate);
                EXPECT_NEAR(pitch, lv2 ? 440.0 : a4, lv2 ? 440.0 * 0.01 : a4 * 0.001);
                if (lv2) {
                    EXPECT_NE(wav.values[0], wav.values[1]) << "the concert grand is stereo";
                } else if (rate == 44100) {
                    // The same sound as the 16-bit default, to its last step or two
                    // (16-bit samples are truncated, 24-bit ones rounded).
                    for (std::size_t i = 0; i < reference.values[0].size(); ++i) {
                        ASSERT_NEAR(wav.values[0][i], reference.values[0][i], 2.0 / 32768.0)
                            << "frame " << i;
                    }
                }
            }
        }
    }
}

TEST_F(RenderTool, HelpAndVersion) {
    const ToolRun help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(std::string(help.out.begin(), help.out.end()).find("usage: korvane-render"),
              std::string::npos);
    const ToolRun version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(std::string(version.out.begin(), version.out.end()).rfind("korvane-render ", 0), 0u);
}

// --resonance and --width reach the LV2 instrument's ports: the strings add
// to a pedalled note's tail, and at width 0 both channels carry one signal.
TEST_F(RenderTool, ResonanceAndWidthSetTheLv2InstrumentsControls) {
    const std::string song = write(
        "pedal.mid", midiFile({controller(0, 0, 64, 127), on(0, 0, 48, 100), off(48, 0, 48)}));
    const auto renderLv2 = [&](std::vector<std::string> args, const std::string& out) {
        args.insert(args.begin(), {"-q", "--lv2"});
        args.push_back(song);
        args.push_back(path(out));
        const ToolRun r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        return parseAnyWav(bytesOf(out));
    };
    const AnyWav plain = renderLv2({}, "plain.wav");
    const AnyWav off = renderLv2({"--resonance=0"}, "off.wav");
    const AnyWav on = renderLv2({"--resonance", "1"}, "on.wav");
    const AnyWav mono = renderLv2({"--width=0"}, "mono.wav");
    ASSERT_EQ(plain.channels, 2);
    EXPECT_EQ(off.values, plain.values) << "the port's default is 0";
    EXPECT_NE(on.values, plain.values);
    ASSERT_EQ(mono.channels, 2);
    EXPECT_EQ(mono.values[0], mono.values[1]);
    EXPECT_NE(plain.values[0], plain.values[1]);
}

}  // namespace
