/*
 * Provides the fixture's helpers: fixed layout arithmetic turns notes and channels into
 * client-area points, and each test gets its own folder under the temp directory, named by process
 * id and test name. startProgram launches the app through XSession with that folder as HOME and a
 * wav file there as its audio output, then stores the window's origin. clickClient and pixel add
 * that origin to every client point, so they are only meaningful after startProgram.
 * RenderTreatedNote runs the same engine in-process, stepping a manual backend on a virtual clock.
 */
#include "tests/ui/program/program_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <thread>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "app/session/engine_setup.h"

using namespace std::chrono_literals;

namespace {

// The keyboard starts at note 21 and spreads 52 white keys over 704 pixels, starting 10 pixels in
// from the client area's left and top edges.
constexpr int kLowNote = 21;
constexpr int kKeyboardLeft = 10, kKeyboardTop = 10, kKeyboardWidth = 704;
constexpr int kWhiteKeys = 52;

// Pitch class 0 is C, so 1, 3, 6, 8 and 10 are the sharps; this holds for any note, because the
// class is taken mod 12.
bool isBlack(int note) {
    const int pitchClass = note % 12;
    return pitchClass == 1 || pitchClass == 3 || pitchClass == 6 || pitchClass == 8 ||
           pitchClass == 10;
}

}  // namespace

// Counts the white keys from note 21 up to `note`; a black key is placed on the boundary above
// them, high up, and a white key in the middle of its own width, low down. Example: note 60 has 23
// whites below, and each white key is 704/52 ≈ 13.54 pixels wide, so the point is x = 10 +
// int(23.5 × 13.54) = 328, y = 85; note 61 has 24 whites below, giving x = 10 + int(324.9) = 334,
// y = 30.
ClientPoint KeyPoint(int note) {
    const double whiteWidth = static_cast<double>(kKeyboardWidth) / kWhiteKeys;
    int whitesBelow = 0;
    for (int n = kLowNote; n < note; ++n) {
        whitesBelow += isBlack(n) ? 0 : 1;
    }
    if (isBlack(note)) {
        return {kKeyboardLeft + static_cast<int>(whitesBelow * whiteWidth), kKeyboardTop + 20};
    }
    return {kKeyboardLeft + static_cast<int>((whitesBelow + 0.5) * whiteWidth), kKeyboardTop + 75};
}

// The 16 cells share 702 pixels, 43.875 each; +2 is the cell's offset and +3 moves clear of its
// edge. Channel 15: 10 + int(660.125) + 3 = 673, at y = 136.
ClientPoint ChannelCellPoint(int channel) {
    const double cellWidth = (704.0 - 2.0) / 16.0;
    return {10 + static_cast<int>(channel * cellWidth + 2) + 3, 120 + 16};
}

void ProgramTest::SetUp() {
    ASSERT_TRUE(x_.ok()) << "Xvfb could not be started";
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = std::filesystem::temp_directory_path() /
              ("korvane-program-" + std::to_string(::getpid()) + "-" + info->name());
    // Removing first means a config.dat or wav left by an earlier run with the same pid and test
    // name cannot leak into this test.
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
}

void ProgramTest::TearDown() {
    // A failing test keeps its folder (stderr.txt, recordings, config) plus a screenshot, for
    // inspection; a passing one removes it.
    if (HasFailure()) {
        keepScreenshot("failure");
    } else {
        std::filesystem::remove_all(folder_);
    }
}

void ProgramTest::keepScreenshot(const std::string& name) {
    const auto png = folder_ / (name + ".png");
    if (x_.saveScreenshot(png)) {
        std::printf("screenshot kept: %s\n", png.c_str());
    }
}

bool ProgramTest::startProgram(const std::string& wavName) {
    // HOME and the working directory are both the test folder; readConfig and recording later read
    // from this same folder.
    program_ = x_.start(
        KORVANE_APP_PATH, folder_,
        {{"KORVANE_AUDIO", "wav:" + (folder_ / wavName).string()}, {"HOME", folder_.string()}},
        folder_ / "stderr.txt");
    const std::optional<std::string> window = x_.findWindow("コルヴェイン", 20s);
    if (!window) {
        ADD_FAILURE() << "the main window did not appear";
        return false;
    }
    window_ = *window;
    // originX_/originY_ are reused by every later click and pixel read; a failed lookup leaves the
    // old values, so the caller must stop on false.
    const auto origin = x_.windowOrigin(window_);
    if (!origin) {
        ADD_FAILURE() << "no geometry for the main window";
        return false;
    }
    originX_ = origin->first;
    originY_ = origin->second;
    // The first paint follows the map; give it a moment.
    std::this_thread::sleep_for(500ms);
    return true;
}

std::optional<int> ProgramTest::pressPower(std::chrono::milliseconds timeout) {
    clickClient(kPowerButton);
    return x_.waitExit(program_, timeout);
}

void ProgramTest::clickClient(ClientPoint point, int button) {
    // Screen coordinates are the window origin plus the client point.
    x_.click(originX_ + point.x, originY_ + point.y, button);
}

Rgb ProgramTest::pixel(const Screenshot& shot, ClientPoint point) const {
    return shot.at(originX_ + point.x, originY_ + point.y);
}

// Sends all keys in one call; for example downs 2 and pageUps 1 give " Down Down Tab Page_Up Tab
// space".
void ProgramTest::prepareKey(int note, int downs, int pageUps) {
    clickClient(KeyPoint(note));
    const std::optional<std::string> dialog = x_.findWindow("仕掛け", 10s);
    ASSERT_TRUE(dialog) << "the preparation dialog did not open";
    std::string keys;
    for (int i = 0; i < downs; ++i) {
        keys += " Down";
    }
    keys += " Tab";
    for (int i = 0; i < pageUps; ++i) {
        keys += " Page_Up";
    }
    keys += " Tab space";
    x_.key(*dialog, keys);
    // The preview holds the dialog for a second.
    std::this_thread::sleep_for(1600ms);
    x_.key(*dialog, "Escape");
    // Polls up to 100 times at 50 ms intervals, about 5 s, for the dialog to go.
    for (int i = 0; i < 100 && x_.windowExists("仕掛け"); ++i) {
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(x_.windowExists("仕掛け")) << "the preparation dialog did not close";
}

bool ProgramTest::soundFellBehind() const {
    // A missing stderr.txt yields no lines, so the answer is false.
    std::ifstream in(folder_ / "stderr.txt");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("fell behind") != std::string::npos) {
            return true;
        }
    }
    return false;
}

void ProgramTest::clearFolder() {
    // Empties the folder but keeps it, so folder_ stays valid for the next attempt of
    // recordAndJudge.
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        std::filesystem::remove_all(entry.path());
    }
}

std::optional<SettingsBlock> ProgramTest::readConfig() const {
    std::ifstream in(folder_ / "config.dat", std::ios::binary);
    SettingsBlock block{};
    // The file is taken as the raw bytes of one SettingsBlock; a missing or shorter file gives
    // nullopt, and extra bytes are ignored.
    if (!in.read(reinterpret_cast<char*>(&block), sizeof block)) {
        return std::nullopt;
    }
    return block;
}

std::vector<std::int16_t> ProgramTest::recording(const std::string& wavName) const {
    // A missing or malformed wav becomes an empty recording, which the judges then see as zero
    // sounds.
    return ReadMonoWav(folder_ / wavName).value_or(std::vector<std::int16_t>{});
}

std::vector<std::int16_t> RenderTreatedNote(int note, int method, float range, int velocity,
                                            std::size_t holdFrames, std::size_t frames) {
    WaveDoneQueue owner;
    auto device = std::make_unique<ManualAudioBackend>();
    ManualAudioBackend* backend = device.get();
    CVstHostMain engine(&owner, -1, 32768, 4, 100, 10, std::move(device));
    std::vector<std::int16_t> played;
    // An instrument that fails to load or an engine that fails to start gives an empty rendering,
    // which callers detect through FindOnsets returning nothing.
    if (LoadInstrument(engine, KORVANE_PLUGIN_PATH, 0) != 1 || !engine.start(RenderDrive::caller)) {
        return played;
    }
    // The treatment parameters are set before any note is sent, so the very first note already
    // sounds treated.
    engine.setPluginParameter(0, 2, static_cast<float>(method));
    engine.setPluginParameter(0, 3, static_cast<float>(note));
    engine.setPluginParameter(0, 4, range);
    constexpr std::size_t kStep = 441;
    // The note-off goes in the step whose span holds holdFrames, so the release falls on a
    // 441-frame boundary. With holdFrames 1000, for instance, it is sent at done = 882, because
    // 882 ≤ 1000 < 1323.
    for (std::size_t done = 0; done < frames; done += kStep) {
        if (done == 0) {
            engine.sendMidiMessage(0x90, note, velocity);
        } else if (done <= holdFrames && holdFrames < done + kStep) {
            engine.sendMidiMessage(0x80, note, velocity);
        }
        engine.renderPass();
        std::vector<std::int16_t> out(kStep);
        // advance may deliver fewer than kStep frames; only the n it reports are kept.
        const std::uint64_t n = backend->advance(kStep, out.data());
        played.insert(played.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(n));
        // Finished buffers go back to the engine after each pass, so it has buffers for the next
        // render.
        owner.drain([&](WaveHeader* header) { engine.onWaveBufferDone(header); });
    }
    engine.stop();
    return played;
}
