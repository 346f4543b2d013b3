/*
 * Checks the commands that save a SettingsBlock to a chosen file and load one back, with the file
 * dialog replaced by a chooser that records each request and returns a fixed answer, where an
 * empty optional means cancel. Each fixture works in its own temporary folder, emptied when it
 * starts and removed at the end, and the destructor clears the chooser so no later test inherits
 * it. Both commands return 1 on success and 0 on cancel or failure, and a failure leaves the block
 * untouched and shows one message. The last test covers converting the framework's filter strings
 * to Qt's and setting up real QFileDialogs.
 */
#include "app/ui/settings_commands.h"

#include <QFileDialog>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/session/preparations.h"
#include "app/ui/file_dialogs.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace fs = std::filesystem;

namespace {

class SettingsCommandsTest : public ::testing::Test {
  protected:
    SettingsCommandsTest() {
        testApplication();
        folder_ =
            fs::temp_directory_path() / ("korvane-settings-cmd-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
    }
    ~SettingsCommandsTest() override {
        // An empty function clears the chooser that answer() installed.
        SetFileChooser({});
        fs::remove_all(folder_);
    }
    // The user answers every file dialog with `answer` (nothing: cancel).
    void answer(std::optional<std::string> path) {
        // The path is captured by value, so every dialog in the test gets the same answer, and
        // requests are appended in the order the dialogs open.
        SetFileChooser([this, path](const FileDialogRequest& request) {
            requests_.push_back(request);
            return path;
        });
    }

    fs::path folder_;
    std::vector<FileDialogRequest> requests_;
    MessageRecorder messages;
};

TEST_F(SettingsCommandsTest, SavedBlockLoadsBackBitForBit) {
    SettingsBlock saved{};
    RandomizePreparations(saved);
    // A negative method, a NaN and a huge negative range are included because the check is a byte
    // comparison: a NaN compares unequal to itself with ==, yet its bytes must still survive the
    // round trip.
    saved.methods[5] = -3;
    saved.ranges[6] = std::numeric_limits<float>::quiet_NaN();
    saved.ranges[7] = -1e30f;
    const std::string path = (folder_ / "mine.dat").string();
    answer(path);
    ASSERT_EQ(SaveSettingsAs(saved), 1);
    SettingsBlock loaded{};
    ResetPreparations(loaded);
    ASSERT_EQ(LoadSettingsFrom(loaded), 1);
    EXPECT_EQ(std::memcmp(&saved, &loaded, sizeof saved), 0);
    // Exactly two dialogs: the save dialog first, then the open dialog.
    ASSERT_EQ(requests_.size(), 2u);
    EXPECT_TRUE(requests_[0].save);
    EXPECT_FALSE(requests_[1].save);
    for (const FileDialogRequest& request : requests_) {
        EXPECT_EQ(request.defaultExtension, "dat");
        EXPECT_EQ(request.filter, "data files|*.dat|");
    }
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(SettingsCommandsTest, CancelChangesNothing) {
    SettingsBlock block{};
    ResetPreparations(block);
    const SettingsBlock before = block;
    answer(std::nullopt);
    EXPECT_EQ(SaveSettingsAs(block), 0);
    EXPECT_EQ(LoadSettingsFrom(block), 0);
    EXPECT_EQ(std::memcmp(&before, &block, sizeof block), 0);
    // A cancelled save must create no file.
    EXPECT_TRUE(fs::is_empty(folder_));
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(SettingsCommandsTest, UnopenableChoiceIsReportedAndLeavesTheBlock) {
    SettingsBlock block{};
    ResetPreparations(block);
    // The folder does not exist, so opening for load and creating for save both fail.
    answer((folder_ / "missing-folder" / "x.dat").string());
    EXPECT_EQ(LoadSettingsFrom(block), 0);
    EXPECT_EQ(SaveSettingsAs(block), 0);
    ASSERT_EQ(messages.texts().size(), 2u);
    for (const std::string& text : messages.texts()) {
        // Both messages must contain the code GENE01000007.
        EXPECT_NE(text.find("GENE01000007"), std::string::npos) << text;
    }
    // The block still holds the range that ResetPreparations gave it.
    EXPECT_EQ(block.ranges[0], 2.0f);
}

TEST(FileDialogs, FrameworkFiltersAndTheQtDialogsSetUp) {
    testApplication();
    // Each "label|pattern|" pair becomes "label (pattern)", pairs are joined with ";;", and an
    // empty filter stays empty.
    EXPECT_EQ(ConvertFilter("data files|*.dat|"), "data files (*.dat)");
    EXPECT_EQ(ConvertFilter("midi files|*.mid|"), "midi files (*.mid)");
    EXPECT_EQ(ConvertFilter("a|*.x|b|*.y|"), "a (*.x);;b (*.y)");
    EXPECT_EQ(ConvertFilter(""), "");

    QFileDialog save;
    ConfigureFileDialog(save, {true, "dat", "data files|*.dat|"});
    EXPECT_EQ(save.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(save.defaultSuffix().toStdString(), "dat");
    EXPECT_EQ(save.nameFilters(), QStringList{"data files (*.dat)"});
    // The save dialog keeps asking before it overwrites a file.
    EXPECT_FALSE(save.testOption(QFileDialog::DontConfirmOverwrite));

    QFileDialog open;
    ConfigureFileDialog(open, {false, "mid", "midi files|*.mid|"});
    EXPECT_EQ(open.acceptMode(), QFileDialog::AcceptOpen);
    // The open dialog runs in AnyFile mode, so it accepts a name that does not exist yet.
    EXPECT_EQ(open.fileMode(), QFileDialog::AnyFile);
    EXPECT_EQ(open.defaultSuffix().toStdString(), "mid");
}

}  // namespace
