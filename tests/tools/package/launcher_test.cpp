// The launcher from the source tree, in front of a stand-in program that
// reports the folder it was started in and its arguments.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>

#include "tests/tools/package/package_support.h"

namespace fs = std::filesystem;

namespace {

// Each case sets the environment the launcher starts in: a null home or dataHome leaves that
// variable out of the environment, while "" sets it empty. A null expected means the launcher must
// exit non-zero, print a message starting "korvane: " and never start the program.
struct LauncherCase {
    const char* name;
    const char* home;      // "@" stands for the test's folder; nullptr: unset
    const char* dataHome;  // XDG_DATA_HOME, likewise
    bool throughLink;      // started through a link in another bin folder
    const char* expected;  // the folder the program runs in; nullptr: refused
};

// Values without '@' pass through Expand unchanged, so "data" stays relative and would land in the
// test's folder, where the command starts. "@/file" names the regular file written below, not a
// folder.
const LauncherCase kCases[] = {
    {"HomeOnly", "@/home", nullptr, false, "@/home/.local/share/korvane"},
    {"DataHomeAbsolute", "@/home", "@/data", false, "@/data/korvane"},
    {"DataHomeRelativeIsIgnored", "@/home", "data", false, "@/home/.local/share/korvane"},
    {"DataHomeEmptyIsIgnored", "@/home", "", false, "@/home/.local/share/korvane"},
    {"NoHomeButDataHome", nullptr, "@/data", false, "@/data/korvane"},
    {"SpacesAndQuotes", "@/my 'home'", nullptr, false, "@/my 'home'/.local/share/korvane"},
    {"ThroughALink", "@/home", nullptr, true, "@/home/.local/share/korvane"},
    {"NeitherHomeNorDataHome", nullptr, nullptr, false, nullptr},
    {"HomeIsAFile", "@/file", nullptr, false, nullptr},
};

void PrintTo(const LauncherCase& c, std::ostream* out) {
    *out << c.name;
}

// Only the first '@' is replaced. For example, "@/home" with root /tmp/x becomes /tmp/x/home. The
// caller must not pass null; each call site checks for it first.
std::string Expand(const char* text, const fs::path& root) {
    std::string out = text;
    if (const auto at = out.find('@'); at != std::string::npos) {
        out.replace(at, 1, root.string());
    }
    return out;
}

class Launcher : public ::testing::TestWithParam<LauncherCase> {};

TEST_P(Launcher, RunsTheProgramInThePerUserFolder) {
    const LauncherCase& c = GetParam();
    TempFolder root("launcher");
    const fs::path& r = root.path();

    // The installed layout in miniature: bin/korvane and lib/korvane/KorvaneApp.
    fs::create_directories(r / "prefix/bin");
    fs::create_directories(r / "prefix/lib/korvane");
    fs::copy_file(KORVANE_SOURCE_DIR "/packaging/korvane.sh", r / "prefix/bin/korvane");
    const fs::path report = r / "report.txt";
    std::ofstream(r / "prefix/lib/korvane/KorvaneApp")
        << "#!/bin/sh\n{ pwd; for a in \"$@\"; do echo \"arg:$a\"; done; } > '" << report.string()
        << "'\n";
    for (const char* program : {"prefix/bin/korvane", "prefix/lib/korvane/KorvaneApp"}) {
        fs::permissions(r / program, fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
    }
    fs::path launcher = r / "prefix/bin/korvane";
    // The link lies in a folder with no lib/korvane beside it, so this case still passes only if
    // the launcher finds the program from the file the link points to.
    if (c.throughLink) {
        fs::create_directories(r / "elsewhere");
        fs::create_symlink(launcher, r / "elsewhere/korvane");
        launcher = r / "elsewhere/korvane";
    }
    // This file is written in every case, but only HomeIsAFile points HOME at it.
    std::ofstream(r / "file") << "not a folder\n";

    // env -i clears the environment, so only the variables added below reach the launcher. The cd
    // makes a relative XDG_DATA_HOME resolve inside the test's folder.
    std::string command = "cd " + ShellQuote(r.string()) + " && env -i PATH=/usr/bin:/bin";
    if (c.home != nullptr) {
        command += " HOME=" + ShellQuote(Expand(c.home, r));
    }
    if (c.dataHome != nullptr) {
        command += " XDG_DATA_HOME=" + ShellQuote(Expand(c.dataHome, r));
    }
    command += " " + ShellQuote(launcher.string()) + " 'two words' --x";
    const CommandResult run = RunShell(command);

    if (c.expected == nullptr) {
        EXPECT_NE(run.status, 0);
        EXPECT_NE(run.output.find("korvane: "), std::string::npos) << run.output;
        EXPECT_FALSE(fs::exists(report)) << "the program must not start";
        return;
    }
    ASSERT_EQ(run.status, 0) << run.output;
    const fs::path folder = Expand(c.expected, r);
    // For HomeOnly the report is "<root>/home/.local/share/korvane\narg:two words\narg:--x\n": the
    // program ran in the per-user folder and got its arguments unchanged.
    EXPECT_EQ(ReadFile(report), folder.string() + "\narg:two words\narg:--x\n");
    // Made private on first use, as the base-directory rules ask.
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // Only the relative case uses "data". Its folder must not appear, even though the run itself
    // fell back to HOME.
    if (c.dataHome != nullptr && std::string(c.dataHome) == "data") {
        EXPECT_FALSE(fs::exists(r / "data")) << "a relative XDG_DATA_HOME was used";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, Launcher, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The data folder already exists with mode 0750 and holds a settings file. The launcher must leave
// both alone and pass the program's exit status through.
TEST(LauncherFolder, AnExistingFolderAndItsSettingsAreKept) {
    TempFolder root("launcher-existing");
    const fs::path& r = root.path();
    fs::create_directories(r / "prefix/bin");
    fs::create_directories(r / "prefix/lib/korvane");
    fs::create_directories(r / "data/korvane");
    // 0750 differs from the 0700 given to new folders, so a launcher that forced the mode on every
    // start would be caught.
    fs::permissions(r / "data/korvane",
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    std::ofstream(r / "data/korvane/config.dat") << "settings";
    fs::copy_file(KORVANE_SOURCE_DIR "/packaging/korvane.sh", r / "prefix/bin/korvane");
    std::ofstream(r / "prefix/lib/korvane/KorvaneApp") << "#!/bin/sh\nexit 3\n";
    for (const char* program : {"prefix/bin/korvane", "prefix/lib/korvane/KorvaneApp"}) {
        // Owner-only permissions are enough here, because the test runs the files as their owner.
        fs::permissions(r / program, fs::perms::owner_all);
    }
    const CommandResult run =
        RunShell("env -i PATH=/usr/bin:/bin XDG_DATA_HOME=" + ShellQuote((r / "data").string()) +
                 " " + ShellQuote((r / "prefix/bin/korvane").string()));
    EXPECT_EQ(run.status, 3) << "the program's exit code passes through";
    EXPECT_EQ(ReadFile(r / "data/korvane/config.dat"), "settings");
    struct stat info {};
    ASSERT_EQ(::stat((r / "data/korvane").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0750u) << "a folder the user made keeps its mode";
}

}  // namespace
