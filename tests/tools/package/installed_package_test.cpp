// The package installed on this machine: installed, used the way a person and
// a plug-in host use it, and removed again. These tests change the system, so
// they run one at a time, and the removal runs even when the others fail.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/host/vst_plugin.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "plugin/sampler/sampler_effect.h"
#include "tests/tools/package/package_support.h"

namespace fs = std::filesystem;

namespace {

std::string PackageStatus() {
    CommandResult status =
        RunShell(std::string("dpkg-query --show --showformat='${Status}' ") + kPackageName);
    return status.status == 0 ? status.output : std::string();
}

bool Installed() {
    return PackageStatus() == "install ok installed";
}

// dpkg forgets a removed package, or keeps it as not installed.
bool Absent() {
    const std::string status = PackageStatus();
    return status.empty() || status.ends_with(" not-installed");
}

// A Standard MIDI File of one track: middle C, held for two beats.
void WriteSong(const fs::path& file) {
    const unsigned char bytes[] = {
        'M',  'T',  'h',  'd',  0, 0, 0, 6,  0, 0, 0, 1, 0, 96,  //
        'M',  'T',  'r',  'k',  0, 0, 0, 13,                     //
        0x00, 0x90, 60,   100,                                   // note on
        0x81, 0x40, 0x80, 60,   0,                               // 192 ticks later, note off
        0x00, 0xFF, 0x2F, 0x00,                                  // end of track
    };
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes), sizeof bytes);
}

// Loudness of 16-bit samples: the mean absolute value.
double Level(const int16_t* samples, std::size_t count) {
    double sum = 0.0;
    for (std::size_t i = 0; i < count; ++i) {
        sum += std::abs(samples[i]);
    }
    return count == 0 ? 0.0 : sum / static_cast<double>(count);
}

TEST(PackageInstall, InstallsWithItsDependenciesMet) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "installing a package needs root";
    }
    const std::vector<fs::path> debs = BuiltPackages();
    ASSERT_EQ(debs.size(), 1u) << KORVANE_PACKAGE_DIR;
    const CommandResult install =
        RunShell("DEBIAN_FRONTEND=noninteractive dpkg --install " + ShellQuote(debs[0].string()));
    EXPECT_EQ(install.status, 0) << install.output;
    EXPECT_TRUE(Installed()) << PackageStatus();
}

class InstalledPackage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!Installed()) {
            GTEST_SKIP() << "the package is not installed (" << PackageStatus() << ")";
        }
    }
};

// Linux VST 2 hosts search /usr/lib/vst and every folder below it for shared
// libraries, load each and ask it for its effect.
TEST_F(InstalledPackage, HostsSearchingTheVstFolderFindTheInstrument) {
    std::vector<fs::path> candidates;
    for (const auto& entry : fs::recursive_directory_iterator(
             "/usr/lib/vst", fs::directory_options::follow_directory_symlink |
                                 fs::directory_options::skip_permission_denied)) {
        if (entry.is_regular_file() && entry.path().extension() == ".so") {
            candidates.push_back(entry.path());
        }
    }
    std::vector<fs::path> found;
    for (const fs::path& candidate : candidates) {
        CVstPlugin plugin(44100.0f, 512, 64);
        if (plugin.load(candidate.string()) &&
            plugin.effect()->uniqueID == SamplerEffect::kUniqueId &&
            (plugin.effect()->flags & effFlagsIsSynth) != 0) {
            found.push_back(candidate);
        }
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], fs::path("/usr/lib/vst/korvane/Korvane.so"));
}

// LV2 hosts find the instrument in the system's LV2 folder without being told
// where, and the preset tool is on the path.
TEST_F(InstalledPackage, Lv2HostsFindTheInstrumentAndItsPresets) {
    const CommandResult info =
        RunShell("env -i PATH=/usr/bin:/bin HOME=/nonexistent lv2info urn:korvane:lv2:piano");
    ASSERT_EQ(info.status, 0) << info.output;
    EXPECT_NE(info.output.find("file:///usr/lib/lv2/korvane.lv2/korvane.so"), std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("Port 261:"), std::string::npos);
    EXPECT_NE(info.output.find("Clean"), std::string::npos);
    EXPECT_TRUE(fs::is_regular_file("/usr/lib/lv2/korvane.lv2/SampleData/programs.txt"));
    const CommandResult tool =
        RunShell("env -i PATH=/usr/bin:/bin sh -c 'command -v korvane-lv2-preset'");
    EXPECT_EQ(tool.output, "/usr/bin/korvane-lv2-preset\n");
}

// Loaded from where hosts find it, and through the link the program and the
// renderer use, the instrument finds its sample set and sounds.
class InstalledInstrument : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        if (!Installed()) {
            GTEST_SKIP() << "the package is not installed (" << PackageStatus() << ")";
        }
    }
};

TEST_P(InstalledInstrument, SoundsThroughTheHostEngine) {
    WaveDoneQueue owner;
    auto device = std::make_unique<ManualAudioBackend>();
    ManualAudioBackend* backend = device.get();
    CVstHostMain engine(&owner, -1, 32768, 4, 100, 10, std::move(device));
    ASSERT_EQ(engine.loadPlugin(0, GetParam()), 1);
    engine.setPluginProgram(0, 0);
    engine.resumePlugin(0);
    ASSERT_TRUE(engine.start(RenderDrive::caller));

    std::vector<int16_t> played;
    auto run = [&](uint64_t frames) {
        for (uint64_t done = 0; done < frames; done += 441) {
            engine.renderPass();
            std::vector<int16_t> out(441);
            const uint64_t n = backend->advance(441, out.data());
            played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
            owner.drain([&](WaveHeader* header) { engine.onWaveBufferDone(header); });
        }
    };
    run(4410);
    const std::size_t noteFrom = played.size() + 4851;  // one latency later
    engine.sendMidiMessage(0x90, 60, 100);
    run(4851 + 22050);
    engine.stop();
    engine.suspendPlugin(0);

    ASSERT_GT(played.size(), noteFrom);
    EXPECT_EQ(Level(played.data(), noteFrom - 4851), 0.0);
    EXPECT_GT(Level(played.data() + noteFrom, played.size() - noteFrom), 10.0)
        << "silent: the instrument did not find its SampleData";
}

INSTANTIATE_TEST_SUITE_P(Paths, InstalledInstrument,
                         ::testing::Values("/usr/lib/vst/korvane/Korvane.so",
                                           "/usr/lib/korvane/Korvane.so"),
                         [](const auto& info) {
                             return std::string(info.index == 0 ? "HostsFolder" : "ProgramsLink");
                         });

TEST_F(InstalledPackage, RendererOnThePathRendersASong) {
    TempFolder work("installed-render");
    WriteSong(work.path() / "song.mid");
    // From a folder without a Korvane.so, with only the system's folders on the path.
    const CommandResult render =
        RunShell("cd " + ShellQuote(work.path().string()) +
                 " && env -i PATH=/usr/bin:/bin HOME=" + ShellQuote(work.path().string()) +
                 " sh -c 'command -v korvane-render && korvane-render -q song.mid song.wav'");
    ASSERT_EQ(render.status, 0) << render.output;
    EXPECT_EQ(render.output, "/usr/bin/korvane-render\n");

    // The note lasts 192 ticks, half a second at the player's default tempo
    // (a quarter note is 250 ms), and its release follows.
    const std::string wav = ReadFile(work.path() / "song.wav");
    ASSERT_GE(wav.size(), 44u + 2u * 22050u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_EQ(wav.substr(8, 4), "WAVE");
    // The samples follow a 44-byte header; the note sounds from the start.
    const auto* samples = reinterpret_cast<const int16_t*>(wav.data() + 44);
    EXPECT_GT(Level(samples, 22050), 10.0);

    // --lv2 finds the installed bundle from the tool's own folder, with nothing
    // on LV2_PATH; with the classic sounds an unprepared note sounds as
    // Korvane.so plays it, in both channels.
    const auto renderLv2 = [&](const std::string& options) {
        return RunShell("cd " + ShellQuote(work.path().string()) +
                        " && env -i PATH=/usr/bin:/bin HOME=" + ShellQuote(work.path().string()) +
                        " korvane-render -q --lv2 " + options + " song.mid lv2.wav");
    };
    const CommandResult lv2 = renderLv2("--sound-set classic");
    ASSERT_EQ(lv2.status, 0) << lv2.output;
    const std::string stereo = ReadFile(work.path() / "lv2.wav");
    ASSERT_EQ(stereo.size() - 44, 2 * (wav.size() - 44));
    const auto* pairs = reinterpret_cast<const int16_t*>(stereo.data() + 44);
    bool same = true;
    for (std::size_t i = 0; i < (wav.size() - 44) / 2; ++i) {
        same = same && pairs[2 * i] == samples[i] && pairs[2 * i + 1] == samples[i];
    }
    EXPECT_TRUE(same);
    // The concert grand, its default, is installed with it and plays.
    const CommandResult concert = renderLv2("");
    ASSERT_EQ(concert.status, 0) << concert.output;
    const std::string grand = ReadFile(work.path() / "lv2.wav");
    ASSERT_GT(grand.size(), 44u + 4u * 22050u);
    EXPECT_FALSE(grand == stereo);
}

TEST_F(InstalledPackage, LauncherStartsTheProgramInAFreshHome) {
    if (!KORVANE_PACKAGE_HAS_APP) {
        GTEST_SKIP() << "the build has no KorvaneApp";
    }
    TempFolder home("installed-home");
    // The program is ended as a person ends it: Escape in its window. Keys go
    // through XTEST to the focused window; Qt ignores synthetic key events.
    const std::string session =
        "korvane & pid=$!; "
        "win=$(timeout 60 xdotool search --sync --onlyvisible --pid $pid | head -n 1); "
        "if [ -z \"$win\" ]; then echo 'no window'; kill $pid; wait $pid; exit 90; fi; "
        "sleep 1; xdotool windowfocus --sync $win; xdotool key Escape; "
        "for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done; "
        "if kill -0 $pid 2>/dev/null; then echo 'still running'; kill $pid; wait $pid; exit 91; "
        "fi; "
        "wait $pid";
    const CommandResult run =
        RunShell("cd " + ShellQuote(home.path().string()) +
                 " && env -i PATH=/usr/bin:/bin HOME=" + ShellQuote(home.path().string()) +
                 " KORVANE_AUDIO=null timeout 180 xvfb-run -a -s '-screen 0 1024x768x24' sh -c " +
                 ShellQuote(session));
    EXPECT_EQ(run.status, 0) << run.output;

    const fs::path folder = home.path() / ".local/share/korvane";
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_regular_file(folder / "config.dat")) << run.output;
    // Nothing of the program's own lands in the folder it was started from.
    EXPECT_FALSE(fs::exists(home.path() / "config.dat"));
}

// Runs after every test that needs the installed package, also when they fail.
TEST(PackageRemoval, LeavesNothingOutsideTheUsersFolder) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "removing a package needs root";
    }
    if (Absent()) {
        GTEST_SKIP() << "the package is not installed";
    }
    std::vector<std::string> paths;
    std::istringstream listed(
        RunShell(std::string("dpkg-query --listfiles ") + kPackageName).output);
    for (std::string line; std::getline(listed, line);) {
        if (!line.empty() && line[0] == '/' && line != "/.") {
            paths.push_back(line);
        }
    }
    const CommandResult remove = RunShell(std::string("dpkg --remove ") + kPackageName);
    ASSERT_EQ(remove.status, 0) << remove.output;
    // No configuration files either: nothing waits for a purge.
    EXPECT_TRUE(Absent()) << PackageStatus();

    EXPECT_GT(paths.size(), 10u);
    for (const std::string& path : paths) {
        std::error_code error;
        if (!fs::exists(fs::symlink_status(path, error))) {
            continue;
        }
        // A folder may stay when another package owns it too (/usr/bin,
        // /usr/lib/vst ...) or when something else lies in it.
        const bool shared = fs::is_directory(fs::symlink_status(path)) &&
                            (!fs::is_empty(path) ||
                             RunShell("dpkg-query --search " + ShellQuote(path)).status == 0);
        EXPECT_TRUE(shared) << path << " was left behind";
    }
}

}  // namespace
