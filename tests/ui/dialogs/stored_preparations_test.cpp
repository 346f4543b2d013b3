// Stored preparations sound as their colours say: with the real instrument, a
// settings block that prepares one key gives that key its treated sound at
// start-up and after " 設定読込", although the unprepared keys sharing its
// recording are applied too.
#include <QDir>
#include <filesystem>
#include <fstream>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/engine_setup.h"
#include "app/session/preparations.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/korvane_app_dlg.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace fs = std::filesystem;

namespace {

constexpr int kNote = 60;
constexpr std::int32_t kBolt = 2;
constexpr float kRange = 3.0f;
constexpr std::size_t kFrames = 22050;  // within the ring: nothing to hand back

// The note held from the first pass on, `kFrames` played on a virtual clock.
std::vector<std::int16_t> playNote(CVstHostMain& engine, ManualAudioBackend& device, int note) {
    std::vector<std::int16_t> played;
    engine.sendMidiMessage(0x90, note, 100);
    while (played.size() < kFrames) {
        engine.renderPass();
        std::vector<std::int16_t> out(441);
        const std::uint64_t n = device.advance(out.size(), out.data());
        played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        if (n == 0) {
            break;
        }
    }
    return played;
}

// The instrument as loaded, given only `method` for the note.
std::vector<std::int16_t> playPreparedDirectly(std::int32_t method) {
    WaveDoneQueue owner;
    auto backend = std::make_unique<ManualAudioBackend>();
    ManualAudioBackend& device = *backend;
    std::unique_ptr<CVstHostMain> engine = MakeEngine(&owner, std::move(backend));
    if (LoadInstrument(*engine, KORVANE_PLUGIN_PATH, 0) != 1 ||
        !engine->start(RenderDrive::caller)) {
        return {};
    }
    ApplyPreparation(*engine, kNote, method, kRange);
    std::vector<std::int16_t> played = playNote(*engine, device, kNote);
    engine->stop();
    return played;
}

SettingsBlock onlyNotePrepared() {
    SettingsBlock block{};
    ResetPreparations(block);
    block.methods[kNote] = kBolt;
    block.ranges[kNote] = kRange;
    return block;
}

void writeBlock(const fs::path& path, const SettingsBlock& block) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(&block), sizeof block);
}

class StoredPreparationsTest : public ::testing::Test {
  protected:
    StoredPreparationsTest() {
        testApplication();
        folder_ = fs::temp_directory_path() / ("korvane-stored-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        // The instrument reads its samples beside the library it was loaded as.
        const fs::path plugin(KORVANE_PLUGIN_PATH);
        fs::create_symlink(plugin, folder_ / "Korvane.so");
        fs::create_directory_symlink(plugin.parent_path() / "SampleData", folder_ / "SampleData");
        previous_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder_.string()));
    }
    ~StoredPreparationsTest() override {
        dialog_.reset();
        SetFileChooser({});
        QDir::setCurrent(previous_);
        fs::remove_all(folder_);
    }

    CKorvaneAppDlg& start() {
        CKorvaneAppDlg::Options options;
        auto backend = std::make_unique<ManualAudioBackend>();
        device_ = backend.get();
        options.backend = std::move(backend);
        options.drive = RenderDrive::caller;
        dialog_ = std::make_unique<CKorvaneAppDlg>(std::move(options));
        return *dialog_;
    }

    fs::path folder_;
    QString previous_;
    MessageRecorder messages;
    ManualAudioBackend* device_ = nullptr;
    std::unique_ptr<CKorvaneAppDlg> dialog_;
};

TEST_F(StoredPreparationsTest, OnePreparedKeySoundsTreatedAtStartUpAndAfterLoading) {
    const std::vector<std::int16_t> treated = playPreparedDirectly(kBolt);
    ASSERT_EQ(treated.size(), kFrames);
    ASSERT_NE(treated, playPreparedDirectly(0)) << "the treatment is heard";

    // Treatments of other keys, one of them sharing the note's recording above it.
    SettingsBlock others{};
    ResetPreparations(others);
    others.methods[kNote + 1] = 4;
    others.ranges[kNote + 1] = 4.5f;
    others.methods[40] = 1;

    struct Case {
        const char* what;
        SettingsBlock config;       // config.dat at start-up
        bool loadOnlyNotePrepared;  // then " 設定読込" of a block preparing only the note
    };
    const Case cases[] = {
        {"config.dat preparing only the note", onlyNotePrepared(), false},
        {"loaded over other treatments", others, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeBlock(folder_ / "config.dat", c.config);
        CKorvaneAppDlg& dialog = start();
        ASSERT_NE(dialog.host()->plugin(0), nullptr);
        if (c.loadOnlyNotePrepared) {
            const fs::path saved = folder_ / "only-c4.dat";
            writeBlock(saved, onlyNotePrepared());
            SetFileChooser([&](const FileDialogRequest&) { return saved.string(); });
            dialog.OnButtonPressed(BTN_LOAD);
        }
        EXPECT_TRUE(playNote(*dialog.host(), *device_, kNote) == treated)
            << "the note does not sound as the instrument plays its treatment";
        dialog_.reset();
    }
    EXPECT_TRUE(messages.texts().empty());
}

}  // namespace
