// The main dialog's start-up, commands and shutdown, offscreen, with the
// recording instrument as Korvane.so in the test's current directory.
#include "app/ui/korvane_app_dlg.h"

#include <QDir>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/session/preparations.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/preparation_dlg.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace fs = std::filesystem;

namespace {

// Pitch class within the octave: 1, 3, 6, 8 and 10 are the black keys, so 61 % 12 = 1 is black and
// 60 % 12 = 0 is white.
bool isBlack(int note) {
    const int pc = note % 12;
    return pc == 1 || pc == 3 || pc == 6 || pc == 8 || pc == 10;
}

// The main dialog in a folder of its own, made current as the program's is.
class MainDialogTest : public ::testing::Test {
  public:
    // Each test gets a folder named from the process id and the test name, emptied first, then
    // made current so the dialog looks for Korvane.so and config.dat there.
    MainDialogTest() {
        testApplication();
        folder_ = fs::temp_directory_path() /
                  ("korvane-dialog-" + std::to_string(::getpid()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        previous_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder_.string()));
    }
    // The dialog is destroyed first, while the test folder is still current; then the old
    // directory is restored and the folder removed.
    ~MainDialogTest() override {
        dialog_.reset();
        QDir::setCurrent(previous_);
        fs::remove_all(folder_);
    }

    // Must run before start(); otherwise the dialog finds no plugin.
    void withPlugin(const std::string& path) { fs::create_symlink(path, folder_ / "Korvane.so"); }
    void writeConfig(const SettingsBlock& block) {
        // Writes the block's raw bytes, the same shape readConfig() reads back.
        std::ofstream(folder_ / "config.dat", std::ios::binary)
            .write(reinterpret_cast<const char*>(&block), sizeof block);
    }
    std::optional<SettingsBlock> readConfig() {
        SettingsBlock block{};
        std::ifstream in(folder_ / "config.dat", std::ios::binary);
        // A missing or too short file gives nullopt.
        if (!in.read(reinterpret_cast<char*>(&block), sizeof block)) {
            return std::nullopt;
        }
        return block;
    }

    // The dialog owns the backend; backend_ is a raw pointer that stays valid only while dialog_
    // lives.
    CKorvaneAppDlg& start() {
        CKorvaneAppDlg::Options options;
        auto backend = std::make_unique<ManualAudioBackend>();
        backend_ = backend.get();
        options.backend = std::move(backend);
        dialog_ = std::make_unique<CKorvaneAppDlg>(std::move(options));
        return *dialog_;
    }
    // Valid only when a plugin loaded into slot 0 and the dialog still has its host.
    FakeInstrumentState& fake() { return *fakeState(dialog_->host()->plugin(0)->effect()); }

    // Colour of every key of the view, by note.
    std::map<int, QRgb> keyColours() {
        std::map<int, QRgb> colours;
        int count = 0;
        const CKeyboardPicture::Key* keys = dialog_->controls().keyboard().keys(0, &count);
        for (int i = 0; i < count; ++i) {
            // Setting the alpha byte lets stored key colours compare equal to qRgb values, which
            // always carry alpha 255.
            colours[keys[i].note] = keys[i].colour | 0xFF000000u;
        }
        return colours;
    }

    fs::path folder_;
    QString previous_;
    // Holds the messages shown during the test; several tests expect it to stay empty.
    MessageRecorder messages;
    ManualAudioBackend* backend_ = nullptr;
    std::unique_ptr<CKorvaneAppDlg> dialog_;
};

TEST_F(MainDialogTest, StartsWithDefaultsWithoutConfigAndWritesItAtExit) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    EXPECT_EQ(dialog.windowTitle().toStdString(), "コルヴェイン");
    EXPECT_EQ(dialog.size(), QSize(724, 200));
    EXPECT_EQ(dialog.workingDirectory(), fs::canonical(folder_).string());
    for (int note = 0; note < kNoteCount; ++note) {
        ASSERT_EQ(dialog.preparations().methods[note], 0);
        ASSERT_EQ(dialog.preparations().ranges[note], 2.0f);
    }
    ASSERT_NE(dialog.host()->plugin(0), nullptr);
    EXPECT_EQ(fake().program, 0);
    EXPECT_TRUE(dialog.host()->isRunning());
    EXPECT_FALSE(fs::exists(folder_ / "config.dat"));
    dialog.reject();  // the close box and Escape end it like the power button
    EXPECT_EQ(dialog.host(), nullptr);
    // The controls' kinds went with the shutdown, and with them every press's
    // way into the dialog: a click on 自動 reaches no engine.
    QTest::mouseClick(dialog.control(1013), Qt::LeftButton, {}, QPoint(40, 15));
    const std::optional<SettingsBlock> written = readConfig();
    ASSERT_TRUE(written);
    std::vector<unsigned char> bytes(sizeof(SettingsBlock));
    std::memcpy(bytes.data(), &*written, bytes.size());
    // With defaults, the first 512 bytes are zero, and the next 512 hold 4-byte values whose top
    // byte is 0x40, as in the little-endian IEEE float 2.0 (0x40000000).
    for (int i = 0; i < 512; ++i) {
        ASSERT_EQ(bytes[i], 0) << i;
    }
    for (int i = 512; i < 1024; i += 4) {
        ASSERT_EQ(bytes[i + 3], 0x40) << i;
    }
    EXPECT_TRUE(messages.texts().empty());
}

TEST_F(MainDialogTest, StoredPreparationsAreLoadedAndColourTheKeys) {
    withPlugin(fakePlugin("fake_instrument"));
    SettingsBlock block{};
    // Starts from the defaults so that only the notes set below differ.
    ResetPreparations(block);
    block.methods[60] = 1;
    block.methods[61] = 2;
    block.methods[62] = 7;  // foreign value: reported, takes the colour given before it
    block.methods[64] = 4;
    block.ranges[60] = 3.5f;
    writeConfig(block);
    CKorvaneAppDlg& dialog = start();
    EXPECT_EQ(dialog.preparations().ranges[60], 3.5f);
    // Exactly one message, raised during start-up by the foreign method value.
    ASSERT_EQ(messages.texts(), std::vector<std::string>{"CKorvaneAppDlg"});
    auto colours = keyColours();
    EXPECT_EQ(colours[60], qRgb(100, 150, 150));
    EXPECT_EQ(colours[61], qRgb(150, 100, 100));
    EXPECT_EQ(colours[62], qRgb(150, 100, 100));
    // Note 63 keeps method 0, so it is drawn as a plain black key, and 65 as a plain white one.
    EXPECT_EQ(colours[63], qRgb(0, 0, 0));
    EXPECT_EQ(colours[64], qRgb(100, 150, 100));
    EXPECT_EQ(colours[65], qRgb(255, 255, 255));
}

TEST_F(MainDialogTest, KeyPressOpensTheDialogForThatNoteAndPlaysNothing) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    CPaintedStatic* keyboard = dialog.control(1008);
    ASSERT_NE(keyboard, nullptr);
    // Stays -1 unless a CPreparationDlg is the active modal widget 50 ms later.
    int opened = -1;
    whenIdle(
        [&] {
            if (auto* prep = qobject_cast<CPreparationDlg*>(QApplication::activeModalWidget())) {
                opened = prep->note;
                prep->reject();
            }
        },
        50);
    // Note 62 (D4): the white key right of C#4's black key, low in the view.
    const double white = 704.0 / 52;
    const QPoint d4(static_cast<int>(24.5 * white), 80);
    QTest::mousePress(keyboard, Qt::LeftButton, {}, d4);
    QTest::mouseRelease(keyboard, Qt::LeftButton, {}, d4);
    QCoreApplication::processEvents();  // the queued request opens the dialog
    EXPECT_EQ(opened, 62);
    // A press on a key only asks for the dialog; no MIDI event is queued or sent to the
    // instrument.
    EXPECT_EQ(dialog.host()->eventCount(), 0);
    EXPECT_EQ(fake().receivedCount, 0);
    // The key stays marked after the dialog closed.
    const QImage& shown = keyboard->offscreenImage();
    EXPECT_EQ(shown.pixel(d4) | 0xFF000000u, CKeyboardPicture::kWhiteMark);
}

TEST_F(MainDialogTest, ResetSendsNoTreatmentForEveryNoteAndRestoresColours) {
    withPlugin(fakePlugin("fake_instrument"));
    SettingsBlock block{};
    for (int note = 0; note < kNoteCount; ++note) {
        // Methods cycle through 1..4 and every range is 4.0, so a reset visibly changes each note.
        block.methods[note] = 1 + note % 4;
        block.ranges[note] = 4.0f;
    }
    writeConfig(block);
    CKorvaneAppDlg& dialog = start();
    recordParametersOf(dialog.host()->plugin(0)->effect());
    dialog.OnButtonPressed(BTN_RESET);
    // Three calls per note, in order: index 2 with value 0, then the note number as a float, then
    // range 2.0. For note 60 these are calls 180 to 182.
    ASSERT_EQ(parameterCalls().size(), 3u * kNoteCount);
    for (int note = 0; note < kNoteCount; ++note) {
        EXPECT_EQ(std::get<0>(parameterCalls()[3 * note]), 2);
        EXPECT_EQ(std::get<1>(parameterCalls()[3 * note]), 0.0f);
        EXPECT_EQ(std::get<1>(parameterCalls()[3 * note + 1]), static_cast<float>(note));
        EXPECT_EQ(std::get<1>(parameterCalls()[3 * note + 2]), 2.0f);
    }
    // With every method back at 0, each key shows its plain piano colour.
    for (const auto& [note, colour] : keyColours()) {
        EXPECT_EQ(colour, isBlack(note) ? qRgb(0, 0, 0) : qRgb(255, 255, 255)) << note;
    }
}

TEST_F(MainDialogTest, LoadThatWasCancelledOrCouldNotOpenItsFileSendsNothing) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    recordParametersOf(dialog.host()->plugin(0)->effect());
    // A cancelled chooser, then a path inside a folder that does not exist.
    const std::optional<std::string> answers[] = {std::nullopt,
                                                  (folder_ / "missing" / "x.dat").string()};
    for (const std::optional<std::string>& answer : answers) {
        SetFileChooser([answer](const FileDialogRequest&) { return answer; });
        dialog.OnButtonPressed(BTN_LOAD);
    }
    // Clears the chooser so the lambda does not answer later tests.
    SetFileChooser({});
    EXPECT_TRUE(parameterCalls().empty());
    // Only the unopenable path is reported; the cancel adds no message.
    ASSERT_EQ(messages.texts().size(), 1u);
    EXPECT_NE(messages.texts()[0].find("GENE01000007"), std::string::npos);
}

TEST_F(MainDialogTest, RandomDrawsTheUnseededSequenceAndColoursEveryKey) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    std::srand(1);  // the state of a sequence nobody seeded
    SettingsBlock expected{};
    // Draws the expected block from seed 1, then reseeds so the button draws the same numbers;
    // memcmp then compares the whole block.
    RandomizePreparations(expected);
    std::srand(1);
    dialog.OnButtonPressed(BTN_RANDOM);
    EXPECT_EQ(std::memcmp(&dialog.preparations(), &expected, sizeof expected), 0);
    for (int note = 0; note < kNoteCount; ++note) {
        ASSERT_GE(dialog.preparations().methods[note], 1);
        ASSERT_LE(dialog.preparations().methods[note], 4);
        // The small tolerance allows for float rounding at the ends of 1..5.
        ASSERT_GE(dialog.preparations().ranges[note], 1.0f - 1e-6f);
        ASSERT_LE(dialog.preparations().ranges[note], 5.0f + 1e-6f);
    }
    for (const auto& [note, colour] : keyColours()) {
        // Each key must take the colour TreatmentColour gives for its drawn method.
        const KeyColour want = *TreatmentColour(dialog.preparations().methods[note]);
        EXPECT_EQ(colour, qRgb(want.r, want.g, want.b)) << note;
    }
}

TEST_F(MainDialogTest, ChannelCellTogglesItsFlagAndColourAndBack) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    CPaintedStatic* grid = dialog.control(1009);
    // x = 149, y = 12 falls inside column 3 of the channel grid, which starts enabled; the colour
    // it shows before any press is the enabled colour.
    const QPoint cell3(3 * 43 + 20, 12);
    const QRgb on = grid->offscreenImage().pixel(cell3);
    for (int press = 1; press <= 2; ++press) {
        QTest::mousePress(grid, Qt::LeftButton, {}, cell3);
        QTest::mouseRelease(grid, Qt::LeftButton, {}, cell3);
        const bool enabled = press == 2;
        EXPECT_EQ(dialog.playback().channels().enabled(3), enabled) << press;
        // The press also presents the grid, so the colour on screen follows the flag at once.
        EXPECT_EQ(grid->presentedImage().pixel(cell3) == on, enabled) << press;
        EXPECT_TRUE(dialog.playback().channels().enabled(2));
    }
}

TEST_F(MainDialogTest, FinishedBuffersQueuedAtShutdownFindNoEngine) {
    withPlugin(fakePlugin("fake_instrument"));
    CKorvaneAppDlg& dialog = start();
    // Finish a buffer: the device posts it and queues a drain on the dialog.
    backend_->advance(16384);
    dialog.reject();
    QCoreApplication::processEvents();  // the drain runs after the engine is gone
    EXPECT_EQ(dialog.host(), nullptr);
    EXPECT_TRUE(readConfig());
}

TEST_F(MainDialogTest, FailuresAPersonCanMeetAreReportedAndTheProgramGoesOn) {
    struct Case {
        const char* what;
        std::function<void(MainDialogTest&)> arrange;
        const char* reported;  // part of the one message expected, or "" for none
        bool atExit;
    };
    const Case cases[] = {
        {"no Korvane.so", [](MainDialogTest&) {}, "プラグイン", false},
        {"short config.dat",
         [](MainDialogTest& t) {
             t.withPlugin(fakePlugin("fake_instrument"));
             std::ofstream(t.folder_ / "config.dat", std::ios::binary) << std::string(100, '\0');
         },
         "0100000A", false},
        {"long config.dat",
         [](MainDialogTest& t) {
             t.withPlugin(fakePlugin("fake_instrument"));
             // A 2000-byte file draws no message, unlike the 100-byte one.
             std::ofstream(t.folder_ / "config.dat", std::ios::binary) << std::string(2000, '\0');
         },
         "", false},
        {"config.dat that cannot be written",
         [](MainDialogTest& t) {
             t.withPlugin(fakePlugin("fake_instrument"));
             // A directory named config.dat cannot be opened as a file, so the failure shows only
             // when settings are written at exit.
             fs::create_directory(t.folder_ / "config.dat");
         },
         "01000007", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The folder is shared by all cases, so each case empties it first.
        for (const auto& entry : fs::directory_iterator(folder_)) {
            fs::remove_all(entry.path());
        }
        c.arrange(*this);
        // A recorder per case counts only this case's messages.
        MessageRecorder recorder;
        CKorvaneAppDlg& dialog = start();
        dialog.OnButtonPressed(BTN_RANDOM);  // the window works either way
        const std::size_t atStart = recorder.texts().size();
        dialog.reject();
        // The next case needs the previous dialog gone before it starts a new one.
        dialog_.reset();
        const auto& texts = recorder.texts();
        if (*c.reported == '\0') {
            EXPECT_TRUE(texts.empty());
            continue;
        }
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_NE(texts[0].find(c.reported), std::string::npos) << texts[0];
        // Start-up failures are already in the recorder after start and Random; a failure at exit
        // adds its message only after reject.
        EXPECT_EQ(atStart, c.atExit ? 0u : 1u);
    }
}

TEST_F(MainDialogTest, NoSoundDeviceIsReportedAndTheWindowGoesOn) {
    withPlugin(fakePlugin("fake_instrument"));
    ::setenv("KORVANE_AUDIO", "no-such-device-kind", 1);
    dialog_ = std::make_unique<CKorvaneAppDlg>();
    ::unsetenv("KORVANE_AUDIO");
    EXPECT_FALSE(messages.texts().empty());
    // The host exists but does not run, and Reset and closing still work.
    EXPECT_FALSE(dialog_->host()->isRunning());
    dialog_->OnButtonPressed(BTN_RESET);
    dialog_->reject();
    // Closing still writes the settings file.
    EXPECT_TRUE(readConfig());
}

}  // namespace
