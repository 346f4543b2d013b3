// The Debian package as a file: its name, control fields, file list, the
// files a desktop and a man reader use, and what lintian says of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/package/package_support.h"

namespace fs = std::filesystem;

namespace {

class PackageFile : public ::testing::Test {
  protected:
    // Runs once for the whole suite. If there is not exactly one package it returns early, leaving
    // extracted_ false and tree_ null. SetUp then fails every test before any of them reads tree_.
    static void SetUpTestSuite() {
        const std::vector<fs::path> debs = BuiltPackages();
        if (debs.size() != 1) {
            return;
        }
        deb_ = debs.front();
        tree_ = std::make_unique<TempFolder>("package-tree");
        extracted_ = RunShell("dpkg-deb --extract " + ShellQuote(deb_.string()) + " " +
                              ShellQuote(tree_->path().string()))
                         .status == 0;
        contents_ = PackageContents(deb_);
    }
    // Destroys the TempFolder that holds the extracted tree.
    static void TearDownTestSuite() { tree_.reset(); }

    // The package count is asserted before extraction. That way a missing or second package is
    // reported as such, not as a failed extraction.
    void SetUp() override {
        ASSERT_EQ(BuiltPackages().size(), 1u)
            << "the build test leaves exactly one package in " << KORVANE_PACKAGE_DIR;
        ASSERT_TRUE(extracted_) << deb_;
    }

    // relative_path drops the leading '/', so "/usr/bin/korvane" becomes <tree>/usr/bin/korvane.
    // If the path stayed absolute, operator/ would discard the tree path and point at the live
    // system.
    static fs::path Installed(const std::string& absolute) {
        return tree_->path() / fs::path(absolute).relative_path();
    }
    // Trailing newlines printed by dpkg-deb are removed so values compare as plain text. The exit
    // status is not checked; whatever was printed is returned.
    static std::string Field(const std::string& name) {
        CommandResult field =
            RunShell("dpkg-deb --field " + ShellQuote(deb_.string()) + " " + name);
        while (!field.output.empty() && field.output.back() == '\n') {
            field.output.pop_back();
        }
        return field.output;
    }

    // These statics are shared by all tests in the suite and filled only by SetUpTestSuite.
    static inline fs::path deb_;
    static inline std::unique_ptr<TempFolder> tree_;
    static inline bool extracted_ = false;
    static inline std::vector<PackageEntry> contents_;
};

TEST_F(PackageFile, NameAndControlFields) {
    // dpkg prints the architecture followed by a newline; substr keeps only the part before it, so
    // "amd64\n" becomes "amd64".
    const std::string arch = RunShell("dpkg --print-architecture").output;
    EXPECT_EQ(deb_.filename().string(), std::string("korvane_") + KORVANE_VERSION + "_" +
                                            arch.substr(0, arch.find('\n')) + ".deb");
    EXPECT_EQ(Field("Package"), "korvane");
    EXPECT_EQ(Field("Version"), KORVANE_VERSION);
    EXPECT_EQ(Field("Section"), "sound");
    EXPECT_NE(Field("Maintainer").find('@'), std::string::npos);
    const std::string description = Field("Description");
    // Continuation lines in the field are what separate the extended text from the synopsis, so at
    // least one newline must be present.
    EXPECT_EQ(description.find('\n') != std::string::npos, true) << "synopsis and extended text";

    // dpkg-shlibdeps ran: the C library comes with a minimum version taken from
    // the symbols the binaries use.
    const std::string depends = Field("Depends");
    // korvane-render hosts the LV2 instrument through lilv.
    std::vector<std::string> wanted = {"libc6 (>= ", "libstdc++6", "liblilv-0-0"};
    if (KORVANE_PACKAGE_HAS_APP) {
        // The program's libraries, and what Qt loads by name at run time.
        wanted.insert(wanted.end(),
                      {"libqt6widgets6", "librtaudio", "qt6-qpa-plugins", "fonts-ipafont-gothic"});
    }
    if (KORVANE_PACKAGE_HAS_LV2_UI) {
        wanted.insert(wanted.end(), {"libx11-6", "libcairo2"});  // the LV2 editor's
    }
    for (const std::string& name : wanted) {
        EXPECT_NE(depends.find(name), std::string::npos) << name << " in: " << depends;
    }
}

TEST_F(PackageFile, EachPieceLiesWhereItIsLookedFor) {
    // file must be 0644 and program 0755. link must be a symbolic link with the given target that
    // resolves to a regular file. folderLink must be a link to a folder that contains samples.txt.
    enum Kind { file, program, link, folderLink };
    struct Piece {
        const char* path;
        Kind kind;
        const char* linkTarget;
        bool needsApp;
    };
    const Piece pieces[] = {
        // Hosts search /usr/lib/vst and its subfolders; the samples lie beside the plug-in.
        {"/usr/lib/vst/korvane/Korvane.so", file, nullptr, false},
        {"/usr/lib/vst/korvane/SampleData/programs.txt", file, nullptr, false},
        {"/usr/lib/vst/korvane/SampleData/samples.txt", file, nullptr, false},
        // LV2 hosts search /usr/lib/lv2; the bundle's samples are the VST 2 plug-in's.
        {"/usr/lib/lv2/korvane.lv2/korvane.so", file, nullptr, false},
        {"/usr/lib/lv2/korvane.lv2/manifest.ttl", file, nullptr, false},
        {"/usr/lib/lv2/korvane.lv2/korvane.ttl", file, nullptr, false},
        {"/usr/lib/lv2/korvane.lv2/korvane_ui.ttl", file, nullptr, false},
        {"/usr/lib/lv2/korvane.lv2/presets.ttl", file, nullptr, false},
        {"/usr/lib/lv2/korvane.lv2/SampleData", folderLink, "../../vst/korvane/SampleData", false},
        {"/usr/bin/korvane-lv2-preset", program, nullptr, false},
        // CLAP hosts search /usr/lib/clap; the plug-in lies in the LV2 bundle,
        // whose samples it plays.
        {"/usr/lib/lv2/korvane.lv2/korvane.clap", file, nullptr, false},
        {"/usr/lib/clap/korvane.clap", link, "../lv2/korvane.lv2/korvane.clap", false},
        {"/usr/share/man/man1/korvane-lv2-preset.1.gz", file, nullptr, false},
        {"/usr/bin/korvane-mididump", program, nullptr, false},
        {"/usr/share/man/man1/korvane-mididump.1.gz", file, nullptr, false},
        {"/usr/share/doc/korvane/copyright", file, nullptr, false},
        {"/usr/share/doc/korvane/changelog.gz", file, nullptr, false},
        // The program and the renderer load the Korvane.so beside their resolved
        // executable: the link leads to the hosts' copy.
        {"/usr/lib/korvane/Korvane.so", link, "../vst/korvane/Korvane.so", false},
        {"/usr/lib/korvane/KorvaneApp", program, nullptr, true},
        {"/usr/lib/korvane/help/index.htm", file, nullptr, true},
        {"/usr/bin/korvane", program, nullptr, true},
        {"/usr/share/man/man1/korvane.1.gz", file, nullptr, true},
        {"/usr/share/applications/korvane.desktop", file, nullptr, true},
        {"/usr/lib/korvane/korvane-render", program, nullptr, false},
        {"/usr/bin/korvane-render", link, "../lib/korvane/korvane-render", false},
        {"/usr/share/man/man1/korvane-render.1.gz", file, nullptr, false},
    };
    // The list is copied into a vector so the optional editor can be added.
    std::vector<Piece> wanted(std::begin(pieces), std::end(pieces));
    if (KORVANE_PACKAGE_HAS_LV2_UI) {
        // The editor the bundle's Turtle names.
        wanted.push_back({"/usr/lib/lv2/korvane.lv2/korvane_ui.so", file, nullptr, false});
    }
    // Entries are indexed by path; if a path appears twice, the later entry wins.
    std::map<std::string, PackageEntry> byPath;
    for (const PackageEntry& entry : contents_) {
        byPath[entry.path] = entry;
    }
    for (const Piece& piece : wanted) {
        if (piece.needsApp && !KORVANE_PACKAGE_HAS_APP) {
            continue;
        }
        SCOPED_TRACE(piece.path);
        const auto found = byPath.find(piece.path);
        // This ASSERT ends the whole test at the first missing piece, so the pieces after it are
        // not checked.
        ASSERT_NE(found, byPath.end());
        const PackageEntry& entry = found->second;
        switch (piece.kind) {
            case file:
                // Modes are compared as ls-style strings, as PackageContents records them.
                EXPECT_EQ(entry.mode, "-rw-r--r--");
                break;
            case program:
                EXPECT_EQ(entry.mode, "-rwxr-xr-x");
                break;
            case link:
                EXPECT_EQ(entry.mode[0], 'l');
                EXPECT_EQ(entry.linkTarget, piece.linkTarget);
                // The link is resolved inside the extracted tree. For example,
                // /usr/lib/clap/korvane.clap with target ../lv2/korvane.lv2/korvane.clap leads to
                // <tree>/usr/lib/lv2/korvane.lv2/korvane.clap. is_regular_file follows the link.
                EXPECT_TRUE(fs::is_regular_file(Installed(piece.path))) << "the link resolves";
                break;
            case folderLink:
                EXPECT_EQ(entry.mode[0], 'l');
                EXPECT_EQ(entry.linkTarget, piece.linkTarget);
                EXPECT_TRUE(fs::is_regular_file(Installed(piece.path) / "samples.txt"))
                    << "the link resolves";
                break;
        }
    }

    // Everything belongs to root and lies under /usr, nothing in /usr/local.
    for (const PackageEntry& entry : contents_) {
        EXPECT_EQ(entry.owner, "root/root") << entry.path;
        // rfind(prefix, 0) == 0 is a prefix test. "/" is allowed because the package listing
        // includes the root folder itself.
        EXPECT_TRUE(entry.path == "/" || entry.path.rfind("/usr", 0) == 0) << entry.path;
        EXPECT_NE(entry.path.rfind("/usr/local", 0), 0u) << entry.path;
    }
}

// Sample files are compared by name and size, not by content. The check reads the real SampleData
// folder rather than the LV2 link to it.
TEST_F(PackageFile, CarriesTheWholeSampleSet) {
    std::map<std::string, std::uintmax_t> built, packaged;
    for (const auto& entry : fs::directory_iterator(KORVANE_SAMPLE_DATA_DIR)) {
        built[entry.path().filename().string()] = entry.file_size();
    }
    for (const auto& entry : fs::directory_iterator(Installed("/usr/lib/vst/korvane/SampleData"))) {
        packaged[entry.path().filename().string()] = entry.file_size();
    }
    // Without this, two empty or missing folders would compare equal.
    EXPECT_GT(built.size(), 2u);
    EXPECT_EQ(packaged, built);
}

TEST_F(PackageFile, BinariesAreStrippedAndCarryNoRunPath) {
    std::vector<std::string> binaries = {
        "/usr/lib/vst/korvane/Korvane.so", "/usr/lib/lv2/korvane.lv2/korvane.so",
        "/usr/bin/korvane-lv2-preset", "/usr/bin/korvane-mididump",
        "/usr/lib/lv2/korvane.lv2/korvane.clap"};
    if (KORVANE_PACKAGE_HAS_APP) {
        binaries.push_back("/usr/lib/korvane/KorvaneApp");
    }
    if (KORVANE_PACKAGE_HAS_LV2_UI) {
        binaries.push_back("/usr/lib/lv2/korvane.lv2/korvane_ui.so");
    }
    for (const std::string& binary : binaries) {
        const std::string file = ShellQuote(Installed(binary).string());
        // LC_ALL=C keeps readelf's output untranslated, so the searched words match.
        const CommandResult sections = RunShell("LC_ALL=C readelf --section-headers " + file);
        ASSERT_EQ(sections.status, 0) << binary << sections.output;
        // A binary without a .debug_info section carries no DWARF debug information.
        EXPECT_EQ(sections.output.find(".debug_info"), std::string::npos) << binary;
        // A run path from the build tree would make an installed program load
        // whatever lies in a build folder of the same name.
        const CommandResult dynamic = RunShell("LC_ALL=C readelf --dynamic " + file);
        EXPECT_EQ(dynamic.output.find("RPATH"), std::string::npos) << binary;
        EXPECT_EQ(dynamic.output.find("RUNPATH"), std::string::npos) << binary;
    }
}

TEST_F(PackageFile, MenuEntryAndIcons) {
    if (!KORVANE_PACKAGE_HAS_APP) {
        GTEST_SKIP() << "the build has no KorvaneApp";
    }
    const std::string entry = ReadFile(Installed("/usr/share/applications/korvane.desktop"));
    std::set<std::string> lines;
    std::istringstream in(entry);
    // Lines go into a set, so each expected line must match a whole line exactly, including
    // spacing.
    for (std::string line; std::getline(in, line);) {
        lines.insert(line);
    }
    for (const char* line :
         {"[Desktop Entry]", "Type=Application", "Name=Korvane", "Name[ja]=コルヴェイン",
          "Exec=korvane", "Icon=korvane", "Terminal=false", "StartupWMClass=KorvaneApp"}) {
        EXPECT_EQ(lines.count(line), 1u) << line;
    }
    std::string categories;
    for (const std::string& line : lines) {
        if (line.rfind("Categories=", 0) == 0) {
            // 11 is the length of "Categories=", so only the values remain. If there are several
            // such lines, the last one in the set's order is used.
            categories = line.substr(11);
        }
    }
    // Each category is searched for together with its ';' so that it matches only as a complete
    // entry.
    for (const char* category : {"AudioVideo;", "Audio;", "Music;"}) {
        EXPECT_NE(categories.find(category), std::string::npos) << category;
    }
    // The validator is optional; when it is not installed, only the line checks above apply.
    if (RunShell("command -v desktop-file-validate").status == 0) {
        const CommandResult valid =
            RunShell("desktop-file-validate " +
                     ShellQuote(Installed("/usr/share/applications/korvane.desktop").string()));
        EXPECT_EQ(valid.status, 0) << valid.output;
        EXPECT_EQ(valid.output, "");
    }

    // Each icon of the program is in the hicolor folder of its size, unchanged.
    int icons = 0;
    for (const auto& source : fs::directory_iterator(KORVANE_SOURCE_DIR "/app/resources/icons")) {
        const std::string name = source.path().filename().string();
        if (name.rfind("korvane-", 0) != 0 || source.path().extension() != ".png") {
            continue;
        }
        // 8 is the length of "korvane-" and 12 adds the 4 of ".png". So "korvane-48.png" yields
        // "48" and is compared with hicolor/48x48/apps/korvane.png.
        const std::string size = name.substr(8, name.size() - 12);
        const fs::path installed =
            Installed("/usr/share/icons/hicolor/" + size + "x" + size + "/apps/korvane.png");
        EXPECT_EQ(ReadFile(installed), ReadFile(source.path())) << installed;
        ++icons;
    }
    // Guards against the loop passing with no icons at all.
    EXPECT_GE(icons, 1);
}

TEST_F(PackageFile, CopyrightCarriesTheCodeAndSoundFontLicences) {
    const std::string copyright = ReadFile(Installed("/usr/share/doc/korvane/copyright"));
    for (const char* text :
         {"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/",
          "Files: *\nCopyright: 2026 the Korvane developers\nLicense: Expat\n",
          "Files: usr/lib/vst/korvane/SampleData/*", "FluidR3_GM", "Frank Wen", "Toby Smithe",
          "Permission is hereby granted, free of charge",
          "The above copyright notice and this permission notice shall be included",
          "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND"}) {
        EXPECT_NE(copyright.find(text), std::string::npos) << text;
    }
}

TEST_F(PackageFile, ManualPagesFormatCleanly) {
    int pages = 0;
    for (const auto& page : fs::directory_iterator(Installed("/usr/share/man/man1"))) {
        SCOPED_TRACE(page.path().filename().string());
        ++pages;
        // man reports roff mistakes on standard error; the text goes nowhere.
        const CommandResult check =
            RunShell("gzip -dc " + ShellQuote(page.path().string()) +
                     " | LC_ALL=C.UTF-8 MANWIDTH=80 groff -man -Tutf8 -ww -z 2>&1 >/dev/null");
        // A page must exit 0 and also produce no diagnostics; both are checked.
        EXPECT_EQ(check.status, 0);
        EXPECT_EQ(check.output, "");
        // -P-cbou tells grotty to print plain text without overstrike, bold or underline, so
        // "NAME" appears as plain letters.
        const CommandResult text = RunShell("gzip -dc " + ShellQuote(page.path().string()) +
                                            " | groff -man -Tutf8 -P-cbou");
        EXPECT_NE(text.output.find("NAME"), std::string::npos);
    }
    // Three pages are always installed, for korvane-lv2-preset, korvane-mididump and
    // korvane-render. korvane.1 is added only with the program.
    EXPECT_EQ(pages, 3 + (KORVANE_PACKAGE_HAS_APP ? 1 : 0));
}

TEST_F(PackageFile, LintianFindsNoErrors) {
    const CommandResult lintian =
        RunShell("lintian --tag-display-limit 0 " + ShellQuote(deb_.string()));
    std::istringstream lines(lintian.output);
    std::vector<std::string> errors;
    for (std::string line; std::getline(lines, line);) {
        // Only lines starting with "E: " count as errors; warnings and informational tags are left
        // out.
        if (line.rfind("E: ", 0) == 0) {
            errors.push_back(line);
        }
    }
    EXPECT_TRUE(errors.empty()) << lintian.output;
    // lintian's exit code says whether it could check the package at all.
    EXPECT_TRUE(lintian.status == 0 || !errors.empty()) << lintian.output;
    // Warnings are kept in the log for people to read.
    std::cout << lintian.output;
}

}  // namespace
