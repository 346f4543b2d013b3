// The editor's own file chooser: what a folder lists for each kind, how
// typing narrows it, and what Enter and a click choose.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "plugin/lv2_ui/editor_chooser.h"

namespace {

namespace fs = std::filesystem;
using editor::FileChooser;
using editor::FileKind;

class ChooserTest : public ::testing::Test {
  protected:
    ChooserTest() {
        // A folder of each test's own: CTest runs the tests side by side.
        const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        folder = (fs::path(::testing::TempDir()) / ("editor-chooser-" + test)).string() + "/";
        fs::remove_all(folder);
        fs::create_directories(folder + "sub/deeper");
        fs::create_directories(folder + "tunings.scl");  // a folder, whatever its name
        for (const char* name : {"a.scl", "B.SCL", "ab.scl", "notes.txt", "c.kbm", ".hidden.scl",
                                 "sub/inner.scl", "\xc3\xa9t\xc3\xa9.scl"}) {
            std::ofstream(folder + name) << "x\n";
        }
    }
    ~ChooserTest() override { fs::remove_all(folder); }

    static std::vector<std::string> names(const FileChooser& chooser) {
        std::vector<std::string> out;
        for (const FileChooser::Entry& entry : chooser.shown()) {
            out.push_back(entry.folder ? entry.name + "/" : entry.name);
        }
        return out;
    }

    std::string folder;
    FileChooser chooser;
};

TEST_F(ChooserTest, ListsFoldersThenFilesOfTheKindAndNarrowsAsYouType) {
    chooser.open(FileKind::kScale, folder + "a.scl", "/");
    EXPECT_TRUE(chooser.isOpen());
    EXPECT_EQ(chooser.text(), folder);
    EXPECT_EQ(chooser.folder(), folder);
    EXPECT_EQ(names(chooser),
              (std::vector<std::string>{"../", "sub/", "tunings.scl/", "B.SCL", "a.scl", "ab.scl",
                                        "\xc3\xa9t\xc3\xa9.scl"}));
    const struct {
        const char* typed;
        std::vector<std::string> shown;
    } cases[] = {
        {"a", {"a.scl", "ab.scl"}},
        {"ab", {"ab.scl"}},
        {"b", {"B.SCL"}},  // either case
        {"s", {"sub/"}},
        {".", {".hidden.scl"}},  // hidden entries only when asked for
        {"\xc3\xa9", {"\xc3\xa9t\xc3\xa9.scl"}},
        {"zz", {}},
    };
    for (const auto& c : cases) {
        chooser.type(c.typed);
        EXPECT_EQ(names(chooser), c.shown) << c.typed;
        EXPECT_EQ(chooser.folder(), folder);  // the folder is not read again
        while (chooser.text().size() > folder.size()) {
            chooser.erase();
        }
    }
    // Backspace takes a whole character, and past the folder's '/' lists the
    // folder above.
    chooser.type("\xc3\xa9");
    chooser.erase();
    EXPECT_EQ(chooser.text(), folder);
    chooser.erase();
    EXPECT_EQ(chooser.folder(), fs::path(folder).parent_path().parent_path().string() + "/");

    chooser.open(FileKind::kKeymap, "", folder);
    EXPECT_EQ(names(chooser), (std::vector<std::string>{"../", "sub/", "tunings.scl/", "c.kbm"}));
}

TEST_F(ChooserTest, EnterAndClicksOpenFoldersAndChooseFiles) {
    chooser.open(FileKind::kScale, "", folder);
    // A click on a folder opens it; on ".." goes back; on a file chooses it.
    EXPECT_FALSE(chooser.pick(1));
    EXPECT_EQ(chooser.text(), folder + "sub/");
    EXPECT_EQ(names(chooser), (std::vector<std::string>{"../", "deeper/", "inner.scl"}));
    EXPECT_EQ(chooser.pick(2), folder + "sub/inner.scl");
    EXPECT_FALSE(chooser.pick(0));
    EXPECT_EQ(chooser.text(), folder);
    EXPECT_FALSE(chooser.pick(99));
    EXPECT_FALSE(chooser.pick(-1));

    // Enter on a typed file's path chooses it, on a folder's opens it.
    chooser.type("ab.scl");
    EXPECT_EQ(chooser.accept(), folder + "ab.scl");
    while (chooser.text().size() > folder.size()) {
        chooser.erase();
    }
    chooser.type("sub");
    EXPECT_FALSE(chooser.accept());
    EXPECT_EQ(chooser.text(), folder + "sub/");
    // A path that names nothing goes to the instrument, which says why.
    chooser.type("missing.scl");
    EXPECT_EQ(chooser.accept(), folder + "sub/missing.scl");

    // Up and Down move through the list, and Enter takes the highlighted entry.
    chooser.open(FileKind::kScale, "", folder + "sub");
    EXPECT_EQ(chooser.highlighted(), -1);
    chooser.moveHighlight(+1);
    chooser.moveHighlight(+1);
    chooser.moveHighlight(+1);
    chooser.moveHighlight(+1);  // stays on the last
    EXPECT_EQ(chooser.highlighted(), 2);
    EXPECT_EQ(chooser.accept(), folder + "sub/inner.scl");

    // A relative path means nothing to the instrument: Enter does nothing.
    while (!chooser.text().empty()) {
        chooser.erase();
    }
    EXPECT_TRUE(chooser.shown().empty());
    chooser.type("a.scl");
    EXPECT_FALSE(chooser.accept());
}

TEST_F(ChooserTest, AFolderThatCannotBeReadListsNothingAndScrollingStaysInTheList) {
    chooser.open(FileKind::kScale, "/no/such/folder/x.scl", "/");
    EXPECT_EQ(chooser.text(), "/no/such/folder/");
    EXPECT_EQ(names(chooser), (std::vector<std::string>{"../"}));

    chooser.open(FileKind::kScale, "", folder);
    chooser.scroll(+100, 3);
    EXPECT_EQ(chooser.firstShown(), static_cast<int>(chooser.shown().size()) - 3);
    chooser.scroll(-100, 3);
    EXPECT_EQ(chooser.firstShown(), 0);
    chooser.close();
    EXPECT_FALSE(chooser.isOpen());
    EXPECT_TRUE(chooser.shown().empty());
}

}  // namespace
