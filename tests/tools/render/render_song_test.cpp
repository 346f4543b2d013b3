// RenderSong called in the process, with the fake instrument: what the caller
// sees when the output fails midway, and the progress it is given.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/midi/midi_format0_data.h"
#include "app/platform/app_message.h"
#include "app/session/preparations.h"
#include "app/session/settings_file.h"
#include "tools/render/offline_render.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// A format-0 file at 96 ticks per quarter note (120 beats a minute): note 60
// held from the start, then `notes` short notes one tick apart from `from`
// ticks on.
Bytes songFile(uint32_t from, int notes) {
    // The held note 60 starts at tick 0 with velocity 100.
    Bytes track = {0x00, 0x90, 60, 100};
    // Appends n as a MIDI variable-length number: 7 bits a byte, most significant first, with the
    // high bit set on every byte but the last. For example, 768 is written as 0x86 0x00.
    auto delta = [&](uint32_t n) {
        Bytes out{static_cast<unsigned char>(n & 0x7F)};
        while ((n >>= 7) != 0) {
            out.insert(out.begin(), static_cast<unsigned char>((n & 0x7F) | 0x80));
        }
        track.insert(track.end(), out.begin(), out.end());
    };
    for (int i = 0; i < notes; ++i) {
        // Only the first short note waits `from` ticks; each later one starts one tick after the
        // previous note-off.
        delta(i == 0 ? from : 1);
        track.insert(track.end(), {0x90, 64, 100});
        // Each short note's note-off falls on the same tick as its note-on.
        delta(0);
        track.insert(track.end(), {0x80, 64, 64});
    }
    delta(96);
    track.insert(track.end(), {0x80, 60, 64});
    delta(0);
    track.insert(track.end(), {0xFF, 0x2F, 0x00});
    // The header gives length 6, format 0, one track and 96 ticks per quarter note.
    Bytes file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96, 'M', 'T', 'r', 'k'};
    // The track length is written big-endian in four bytes.
    const auto n = static_cast<uint32_t>(track.size());
    file.insert(file.end(),
                {static_cast<unsigned char>(n >> 24), static_cast<unsigned char>(n >> 16),
                 static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

class RenderSongCall : public ::testing::Test {
  protected:
    void SetUp() override {
        // The pid and the test name give each test and each process its own folder.
        dir_ = fs::temp_directory_path() /
               ("korvane_render_song_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        // App messages are collected so each test can require that none arrived. The previous
        // handler is restored in TearDown.
        previous_ = setAppMessageHandler(
            [this](const std::string& text, const std::string&) { messages_.push_back(text); });
    }
    void TearDown() override {
        setAppMessageHandler(previous_);
        fs::remove_all(dir_);
    }

    std::string write(const std::string& name, const Bytes& bytes) {
        const fs::path file = dir_ / name;
        std::ofstream(file, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }

    std::unique_ptr<CMidiFormat0Data> song(const Bytes& bytes,
                                           const std::string& name = "song.mid") {
        const std::string file = write(name, bytes);
        // EXPECT rather than ASSERT, so the object is still returned when opening fails.
        auto loaded = std::make_unique<CMidiFormat0Data>(file.c_str(), kSongCapacity);
        EXPECT_TRUE(loaded->FileOpened());
        return loaded;
    }

    fs::path dir_;
    AppMessageHandler previous_;
    std::vector<std::string> messages_;
};

TEST_F(RenderSongCall, OutputFailingMidwayEndsTheRenderQuietly) {
    // Far more notes after the failure than the engine's event store holds: no
    // pass takes them out any more, and none may overflow it.
    const auto loaded = song(songFile(1, 3000));
    RenderJob job;
    job.pluginPath = FAKE_INSTRUMENT_PATH;
    uint64_t taken = 0;
    int calls = 0;
    const RenderResult result = RenderSong(
        *loaded, job,
        [&](const int16_t*, uint64_t frames) {
            taken += frames;
            // The first call returns true and the second false, which should stop the render.
            return ++calls < 2;
        },
        nullptr);
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error, "writing the sound failed");
    EXPECT_EQ(calls, 2);
    // The frames of the refused second call count too.
    EXPECT_EQ(result.frames, taken);
    // gtest streams the message only on failure, so front() is read only when the vector is not
    // empty.
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

TEST_F(RenderSongCall, ProgressClimbsToTheWholeSong) {
    // By the file's 120 beats a minute, 768 ticks is eight quarters, which is four seconds before
    // the short notes.
    const auto loaded = song(songFile(96 * 8, 4));
    RenderJob job;
    job.pluginPath = FAKE_INSTRUMENT_PATH;
    std::vector<RenderProgress> seen;
    const RenderResult result = RenderSong(
        *loaded, job, [](const int16_t*, uint64_t) { return true; },
        [&](const RenderProgress& progress) { seen.push_back(progress); });
    ASSERT_TRUE(result.ok) << result.error;
    // One report a second of the song's four.
    ASSERT_GE(seen.size(), 4u);
    // Neither the share nor the frame count may ever go down between reports.
    for (std::size_t i = 1; i < seen.size(); ++i) {
        EXPECT_GE(seen[i].songShare, seen[i - 1].songShare);
        EXPECT_GE(seen[i].frames, seen[i - 1].frames);
    }
    EXPECT_LT(seen.front().songShare, 0.5);
    // The last report must say the whole song, exactly.
    EXPECT_EQ(seen.back().songShare, 1.0);
    EXPECT_GT(seen.back().frames, 0u);
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

// The samples of the WAV file that korvane-render writes for `args` in a
// process of its own; empty when it fails.
std::vector<int16_t> renderAlone(const std::vector<std::string>& args, const fs::path& out) {
    // Each word is wrapped in single quotes without escaping, so an argument must not contain one.
    std::string command = "'" KORVANE_RENDER "' -q";
    for (const std::string& arg : args) {
        command += " '" + arg + "'";
    }
    command += " '" + out.string() + "'";
    const int status = std::system(command.c_str());
    // A failed start, a signal or any nonzero exit all give an empty result.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return {};
    }
    std::ifstream in(out, std::ios::binary);
    const Bytes wav{std::istreambuf_iterator<char>(in), {}};
    // The chunks after the RIFF header, up to the data.
    for (std::size_t at = 12; at + 8 <= wav.size();) {
        // Chunk sizes are little-endian.
        const uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 |
                              static_cast<uint32_t>(wav[at + 7]) << 24;
        if (std::memcmp(&wav[at], "data", 4) == 0 && at + 8 + size <= wav.size()) {
            // The samples are 16-bit, so size / 2 values are read; stereo values stay interleaved.
            std::vector<int16_t> samples(size / 2);
            std::memcpy(samples.data(), &wav[at + 8], samples.size() * 2);
            return samples;
        }
        // Chunks are padded to an even length: a size of 16 advances by 24, and 17 by 26.
        at += 8 + size + (size & 1);
    }
    return {};
}

// Renders made one after another in one process each sound as the tool renders
// them alone: nothing of one (player, clock, instrument, preparations) carries
// over into the next.
TEST_F(RenderSongCall, SongsRenderedOneAfterAnotherEachSoundAsRenderedAlone) {
    SettingsBlock bolted;
    ResetPreparations(bolted);
    // Only key 64 is prepared, which is the note each song's short notes play.
    bolted.methods[64] = 2;
    bolted.ranges[64] = 3.0f;
    const std::string settings = (dir_ / "bolted.dat").string();
    // WriteWholeBlock returns 1 when the block was written.
    ASSERT_EQ(WriteWholeBlock(settings, &bolted, kSettingsBlockBytes), 1);

    struct Render {
        const char* name;
        Bytes song;
        bool lv2;
        int program;
        const SettingsBlock* preparations;
    };
    // The renders differ in instrument, program and preparations, so anything left over from one
    // would change the next.
    const Render renders[] = {
        {"prepared", songFile(96, 6), false, 1, &bolted},
        {"lv2", songFile(48, 3), true, 0, &bolted},
        {"plain", songFile(24, 4), false, 0, nullptr},
    };
    std::vector<std::vector<int16_t>> together;
    for (const Render& r : renders) {
        const auto loaded = song(r.song, std::string(r.name) + ".mid");
        RenderJob job;
        job.pluginPath = KORVANE_PLUGIN_PATH;
        // An empty bundle leaves the render on the plug-in at pluginPath.
        job.lv2Bundle = r.lv2 ? KORVANE_LV2_BUNDLE : "";
        job.program = r.program;
        job.preparations = r.preparations;
        // As the tool writes them: the LV2 instrument in stereo.
        job.format.channels = r.lv2 ? 2 : 1;
        // The block align and byte rate follow from the channel count. In stereo the block align
        // is 4 and the byte rate four times samplesPerSec.
        job.format.blockAlign = static_cast<uint16_t>(job.format.channels * 2);
        job.format.avgBytesPerSec = job.format.samplesPerSec * job.format.blockAlign;
        std::vector<int16_t> samples;
        const RenderResult result = RenderSong(
            *loaded, job,
            [&](const int16_t* s, uint64_t frames) {
                // The output is interleaved, so frames × channels values arrive.
                samples.insert(samples.end(), s, s + frames * job.format.channels);
                return true;
            },
            nullptr);
        ASSERT_TRUE(result.ok) << r.name << ": " << result.error;
        together.push_back(std::move(samples));
    }
    // The tool runs only after all in-process renders are done, so nothing it does can affect
    // them.
    for (std::size_t i = 0; i < std::size(renders); ++i) {
        const Render& r = renders[i];
        // The arguments mirror each job: the same program and instrument, settings only where the
        // job had preparations, and the .mid file written in the first loop.
        std::vector<std::string> args = {"--program", std::to_string(r.program)};
        if (r.lv2) {
            args.push_back(std::string("--lv2=") + KORVANE_LV2_BUNDLE);
        } else {
            args.insert(args.end(), {"--plugin", KORVANE_PLUGIN_PATH});
        }
        if (r.preparations != nullptr) {
            args.insert(args.end(), {"--settings", settings});
        }
        args.push_back((dir_ / (std::string(r.name) + ".mid")).string());
        const std::vector<int16_t> alone = renderAlone(args, dir_ / (std::string(r.name) + ".wav"));
        ASSERT_FALSE(alone.empty()) << r.name;
        // The counts printed are values, which is two per frame for the stereo LV2 render.
        EXPECT_TRUE(together[i] == alone) << r.name << ": " << together[i].size() << " frames in "
                                          << "one process, " << alone.size() << " alone";
    }
    EXPECT_TRUE(messages_.empty()) << messages_.front();
}

}  // namespace
