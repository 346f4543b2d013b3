#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "tests/layering/include_layers.h"

namespace fs = std::filesystem;

namespace {

// Joins the violations' texts one per line, so a failed expectation prints every one of them.
std::string listed(const std::vector<LayerViolation>& violations) {
    std::string text;
    for (const LayerViolation& violation : violations) {
        text += violation.text() + "\n";
    }
    return text;
}

// Scans the whole source tree with the real table; any violation fails the test and is listed.
TEST(Layering, EveryIncludeOfTheTreeKeepsToItsLayer) {
    const std::vector<LayerViolation> violations =
        findLayerViolations(KORVANE_SOURCE_DIR, includeLayers());
    EXPECT_TRUE(violations.empty()) << listed(violations);
}

// A small tree in a folder of its own, removed again at the end.
class FixtureTree {
  public:
    FixtureTree() {
        // The process id keeps test processes that run at once apart, and the counter keeps the
        // trees of one process apart: the first tree ends in -0, the next in -1.
        static std::atomic<int> counter{0};
        root_ = fs::temp_directory_path() /
                ("korvane-layering-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        // Clears a folder of the same name that an earlier process with the same id may have left
        // behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~FixtureTree() {
        // The error code keeps the destructor from throwing when removal fails.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    void write(const std::string& file, const std::string& text) {
        const fs::path path = root_ / file;
        // Folders are made for each file, so a case can name nested paths such as
        // app/ui/tools/preview.cpp.
        fs::create_directories(path.parent_path());
        std::ofstream(path) << text;
    }
    const fs::path& root() const { return root_; }

  private:
    fs::path root_;
};

struct IncludeCase {
    const char* name;
    const char* file;     // the including file, relative to the root
    const char* include;  // its include line
    bool allowed;
};

// Cases whose allowed flag is false expect exactly one violation, the rest none; each case gets a
// tree of its own.
const IncludeCase kCases[] = {
    {"PluginIncludesTheHost", "plugin/sampler/voice.cpp", "#include \"app/host/engine.h\"", false},
    {"PluginIncludesATool", "plugin/samples/set.cpp", "#include \"tools/render/options.h\"", false},
    {"PluginIncludesATest", "plugin/vst/base.cpp", "#include \"tests/host/support.h\"", false},
    {"LowerPluginLayerIncludesAHigherOne", "plugin/vst/base.cpp",
     "#include \"plugin/sampler/voice.h\"", false},
    {"SessionIncludesTheUi", "app/session/setup.cpp", "#include \"app/ui/dialog.h\"", false},
    {"SessionIncludesTheUiByARelativePath", "app/session/setup.cpp", "#include \"../ui/dialog.h\"",
     false},
    {"SessionIncludesTheUiWithAngleBrackets", "app/session/setup.cpp", "#include <app/ui/dialog.h>",
     false},
    {"ToolIncludesTheUi", "tools/render/render.cpp", "#include \"app/ui/dialog.h\"", false},
    {"HostIncludesTheSession", "app/host/engine.cpp", "#include \"app/session/setup.h\"", false},
    {"PlatformIncludesTheMidiLibrary", "app/platform/timer.cpp", "#include \"app/midi/song.h\"",
     false},
    {"HostIncludesPluginCode", "app/host/engine.cpp", "#include \"plugin/sampler/voice.h\"", false},
    {"QtInTheSession", "app/session/setup.cpp", "#include <QString>", false},
    {"QtInAPlugin", "plugin/sampler/voice.cpp", "#include <QtCore/QObject>", false},
    {"QtInATool", "tools/render/render.cpp", "  #  include <QtCore/qglobal.h>", false},
    {"QtInASessionTest", "tests/session/setup_test.cpp", "#include <QObject>", false},
    {"SessionTestIncludesAUiTestHeader", "tests/session/setup_test.cpp",
     "#include \"tests/ui/ui_support.h\"", false},
    {"FileInAFolderWithoutARule", "app/newlayer/thing.cpp", "#include <vector>", false},
    {"QtInTheUi", "app/ui/dialog.cpp", "#include <QWidget>", true},
    {"UiIncludesTheSession", "app/ui/dialog.cpp", "#include \"app/session/setup.h\"", true},
    {"UiToolIncludesTheUi", "app/ui/tools/preview.cpp", "#include \"app/ui/dialog.h\"", true},
    {"SessionIncludesTheHost", "app/session/setup.cpp", "#include \"app/host/engine.h\"", true},
    {"HostIncludesTheVstRecords", "app/host/engine.cpp", "#include \"plugin/vst/aeffect.h\"", true},
    {"SamplerIncludesItsOwnHeaderBesideIt", "plugin/sampler/voice.cpp", "#include \"voice.h\"",
     true},
    {"SamplerIncludesTheSampleFiles", "plugin/sampler/voice.cpp",
     "#include \"plugin/samples/set.h\"", true},
    {"UiTestIncludesQtAndTheUi", "tests/ui/dialog_test.cpp", "#include <QTest>", true},
    {"SessionTestIncludesTheHostTests", "tests/session/setup_test.cpp",
     "#include \"tests/host/support.h\"", true},
    {"StandardHeader", "app/session/setup.cpp", "#include <queue>", true},
    {"IncludeInAComment", "app/session/setup.cpp", "// #include \"app/ui/dialog.h\"", true},
};

// Names the case in a failure instead of printing its bytes.
void PrintTo(const IncludeCase& c, std::ostream* out) {
    *out << c.name;
}

class IncludeRules : public testing::TestWithParam<IncludeCase> {};

TEST_P(IncludeRules, FindsTheIncludesTheLayersForbid) {
    const IncludeCase& c = GetParam();
    FixtureTree tree;
    // The headers the cases name, each in its own folder, including nothing.
    for (const char* header :
         {"app/host/engine.h", "app/session/setup.h", "app/ui/dialog.h", "app/midi/song.h",
          "plugin/sampler/voice.h", "plugin/samples/set.h", "plugin/vst/aeffect.h",
          "tools/render/options.h", "tests/host/support.h", "tests/ui/ui_support.h"}) {
        // Quoted names resolve beside the including file only when that file exists, so "voice.h"
        // from plugin/sampler becomes plugin/sampler/voice.h and "../ui/dialog.h" from app/session
        // becomes app/ui/dialog.h; without them, a relative path that starts with ".." is not a
        // top folder, and the scan would see no violation.
        tree.write(header, "#pragma once\n");
    }
    tree.write(c.file, std::string("// two lines of comment\n//\n") + c.include + "\n");

    const std::vector<LayerViolation> violations =
        findLayerViolations(tree.root(), includeLayers());

    if (c.allowed) {
        EXPECT_TRUE(violations.empty()) << listed(violations);
        return;
    }
    // Exactly one, since the stub headers include nothing and the case's file has only its one
    // include.
    ASSERT_EQ(violations.size(), 1u) << listed(violations);
    EXPECT_EQ(violations[0].file, c.file);
    const bool wholeFile = std::string(c.file).find("newlayer") != std::string::npos;
    // The report names the line; a file without a rule is reported as a whole.
    EXPECT_EQ(violations[0].line, wholeFile ? 0 : 3);
    // rfind at position 0 is true only when the text begins with the file and a colon.
    EXPECT_EQ(violations[0].text().rfind(std::string(c.file) + ":", 0), 0u) << violations[0].text();
}

INSTANTIATE_TEST_SUITE_P(Cases, IncludeRules, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<IncludeCase>& info) {
                             // Each case's name becomes its test's name.
                             return std::string(info.param.name);
                         });

}  // namespace
