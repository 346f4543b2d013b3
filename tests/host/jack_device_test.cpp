// The engine in the low-latency mode on a real JACK server: a private jackd
// with the dummy driver at 48 or 44.1 kHz and 128 frames, started and ended
// here.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/host/vst_host_main.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/rtaudio_backend.h"
#include "app/platform/wave_done_queue.h"
#include "tests/message_recorder.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

// A jackd of its own, found by this test alone through JACK_DEFAULT_SERVER.
class JackServer {
  public:
    JackServer(int rate, int period) {
        name_ = "korvane-test-" + std::to_string(getpid());
        dir_ = std::filesystem::temp_directory_path() / name_;
        std::filesystem::create_directories(dir_);
        log_ = (dir_ / "jackd.log").string();
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        setenv("JACK_NO_START_SERVER", "1", 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const std::string rateText = std::to_string(rate);
        const std::string periodText = std::to_string(period);
        std::vector<std::string> args = {"jackd", "-d", "dummy", "-r", rateText, "-p", periodText};
        std::vector<char*> argv;
        for (auto& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawnp(&pid_, "jackd", &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~JackServer() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (waitpid(pid_, &status, WNOHANG) == 0) {
                if (std::chrono::steady_clock::now() > deadline) {
                    kill(pid_, SIGKILL);
                    waitpid(pid_, &status, 0);
                    break;
                }
                std::this_thread::sleep_for(20ms);
            }
        }
        unsetenv("JACK_DEFAULT_SERVER");
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // Waits (at most 10 s) until clients can connect.
    bool ready() const {
        if (pid_ <= 0) {
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (std::system("timeout 3 jack_lsp >/dev/null 2>&1") == 0) {
                return true;
            }
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) != 0) {
                return false;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string log() const {
        std::ifstream in(log_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

  private:
    std::string name_;
    std::filesystem::path dir_;
    std::string log_;
    pid_t pid_ = -1;
};

std::string commandOutput(const char* command) {
    std::string out;
    if (FILE* pipe = popen(command, "r")) {
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
            out += buffer;
        }
        pclose(pipe);
    }
    return out;
}

int occurrences(const std::string& text, const std::string& what) {
    int count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

// Keeps a copy of what the engine hands the device while recording is on;
// the copy is allocated up front, so the callback stays free of allocation.
class RecordingSource final : public AudioRenderSource {
  public:
    explicit RecordingSource(size_t capacity) : frames_(capacity) {}
    AudioRenderSource* inner = nullptr;
    std::atomic<bool> recording{false};

    void renderBlock(int16_t* mono, uint32_t frames, bool late) override {
        inner->renderBlock(mono, frames, late);
        if (!recording.load()) {
            return;
        }
        const size_t at = size_.load();
        const size_t count = std::min<size_t>(frames, frames_.size() - at);
        std::copy(mono, mono + count, frames_.begin() + static_cast<std::ptrdiff_t>(at));
        size_.store(at + count);
    }
    size_t size() const { return size_.load(); }
    std::vector<int16_t> recorded() const {
        return {frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(size_.load())};
    }

  private:
    std::vector<int16_t> frames_;
    std::atomic<size_t> size_{0};
};

class RecordingJackBackend final : public RtAudioBackend {
  public:
    RecordingJackBackend() : RtAudioBackend(Api::jack, 128), tee(48000 * 2) {}
    bool openCallback(int deviceId, uint32_t rate, AudioRenderSource* source) override {
        tee.inner = source;
        return RtAudioBackend::openCallback(deviceId, rate, &tee);
    }
    RecordingSource tee;
};

// The period in frames of the strongest repetition between minLag and maxLag.
int periodFrames(const std::vector<int16_t>& sound, size_t from, size_t length, int minLag,
                 int maxLag) {
    double best = -1.0;
    int bestLag = 0;
    for (int lag = minLag; lag <= maxLag; ++lag) {
        double sum = 0.0;
        double energy = 0.0;
        for (size_t i = from; i < from + length; ++i) {
            sum += static_cast<double>(sound[i]) * sound[i + static_cast<size_t>(lag)];
            energy += static_cast<double>(sound[i + static_cast<size_t>(lag)]) *
                      sound[i + static_cast<size_t>(lag)];
        }
        const double score = energy > 0.0 ? sum / std::sqrt(energy) : 0.0;
        if (score > best) {
            best = score;
            bestLag = lag;
        }
    }
    return bestLag;
}

constexpr int kNote = 69;

// The note as the manual device plays it at 44100 Hz in the same mode.
std::vector<int16_t> referenceNote() {
    WaveDoneQueue owner;
    auto device = std::make_unique<ManualAudioBackend>();
    ManualAudioBackend& manual = *device;
    manual.setCallbackMode(true);
    CVstHostMain engine(&owner, -1, 32768, 4, 100, 10, std::move(device));
    EXPECT_EQ(engine.loadPlugin(0, KORVANE_PLUGIN_PATH), 1);
    engine.setPluginProgram(0, 0);
    engine.resumePlugin(0);
    EXPECT_TRUE(engine.start(RenderDrive::device));
    engine.sendMidiMessage(0x90, kNote, 100);
    std::vector<int16_t> sound(345 * 128);  // a second in whole blocks
    for (size_t at = 0; at < sound.size(); at += 128) {
        manual.callback(128, sound.data() + at);
    }
    engine.stop();
    engine.suspendPlugin(0);
    return sound;
}

// What one session on the server showed.
struct Session {
    std::string log;
    int clientXruns = 0;
    int serverXruns = 0;
    unsigned long long slowCallbacks = 0;
    std::vector<int16_t> played;
};

// A note recorded, then three seconds of notes while keys are prepared and
// cleaned again, on a server of its own at `rate`.
void playSession(int rate, Session& session) {
    JackServer server(rate, 128);
    if (!server.ready()) {
        GTEST_SKIP() << "jackd cannot run here: " << server.log();
    }
    MessageRecorder messages;
    WaveDoneQueue owner;
    auto device = std::make_unique<RecordingJackBackend>();
    RecordingJackBackend& jack = *device;
    CVstHostMain engine(&owner, -1, 32768, 4, 100, 10, std::move(device));
    ASSERT_EQ(engine.loadPlugin(0, KORVANE_PLUGIN_PATH), 1);
    engine.setPluginProgram(0, 0);
    engine.resumePlugin(0);
    ASSERT_TRUE(engine.start(RenderDrive::device));
    ASSERT_TRUE(engine.isCallbackDriven());
    EXPECT_EQ(engine.sampleRate(), static_cast<float>(rate));
    EXPECT_EQ(jack.callbackFrames(), 128u);

    const std::string connections = commandOutput("timeout 5 jack_lsp -c 2>/dev/null");
    EXPECT_NE(connections.find("KorvaneApp:outport 0\n   system:playback_1"), std::string::npos)
        << connections;
    EXPECT_NE(connections.find("KorvaneApp:outport 1\n   system:playback_2"), std::string::npos)
        << connections;

    // Half a second of one note, however long the server takes to play it.
    std::this_thread::sleep_for(200ms);
    jack.tee.recording.store(true);
    engine.sendMidiMessage(0x90, kNote, 100);
    const auto recordedBy = std::chrono::steady_clock::now() + 5s;
    while (jack.tee.size() < 24000 && std::chrono::steady_clock::now() < recordedBy) {
        std::this_thread::sleep_for(20ms);
    }
    jack.tee.recording.store(false);
    engine.sendMidiMessage(0x80, kNote, 0);

    const auto until = std::chrono::steady_clock::now() + 3s;
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const int note = 40 + (i % 24);
        engine.sendMidiMessage(0x90, note + 12, 90);
        engine.setPluginParameter(0, 2, static_cast<float>(1 + i % 4));
        engine.setPluginParameter(0, 3, static_cast<float>(note));
        engine.setPluginParameter(0, 4, 3.0f);
        std::this_thread::sleep_for(50ms);
        engine.sendMidiMessage(0x80, note + 12, 0);
        engine.setPluginParameter(0, 2, 0.0f);
        engine.setPluginParameter(0, 3, static_cast<float>(note));
        engine.setPluginParameter(0, 4, 1.0f);
    }
    engine.stop();
    engine.suspendPlugin(0);

    session.log = server.log();
    session.clientXruns = occurrences(session.log, "KorvaneApp was not finished");
    session.serverXruns = occurrences(session.log, "JackTimedDriver::Process XRun");
    session.slowCallbacks = engine.slowCallbacks();
    session.played = jack.tee.recorded();
    std::printf(
        "late passes %llu, slow callbacks %llu, longest lock wait %lld us, "
        "JACK xruns: KorvaneApp %d, server timer %d\n",
        static_cast<unsigned long long>(engine.latePasses()), session.slowCallbacks,
        static_cast<long long>(engine.longestRenderLockWait().count() / 1000), session.clientXruns,
        session.serverXruns);
    EXPECT_TRUE(messages.texts().empty());
}

class JackDevice : public ::testing::TestWithParam<int> {};

TEST_P(JackDevice, PlaysAtTheServersRateWithoutXrunsWhileAKeyIsPrepared) {
    const int rate = GetParam();
    if (!std::filesystem::exists("/usr/bin/jackd")) {
        GTEST_SKIP() << "jackd is not installed";
    }
    // The engine never took longer than a block. A virtual machine that loses
    // milliseconds wakes JACK's timer late, and then JACK blames the client
    // for an xrun, and a callback caught in the same stall measures longer
    // than its block: both count only where the server kept its time. A
    // stall can also wake the client late while the server's timer holds:
    // JACK reports the client's xrun though every callback of ours finished
    // in time. That session is played again, up to three in all; a slow
    // callback fails at once.
    Session session;
    for (int attempt = 1;; ++attempt) {
        session = Session{};
        playSession(rate, session);
        if (HasFatalFailure() || IsSkipped()) {
            return;
        }
        const bool stalled =
            session.serverXruns == 0 && session.slowCallbacks == 0 && session.clientXruns > 0;
        if (!stalled || attempt == 3) {
            break;
        }
        std::printf("the client was woken late with no slow callback: played again\n");
    }
    if (session.serverXruns == 0) {
        EXPECT_EQ(session.slowCallbacks, 0u);
        EXPECT_EQ(session.clientXruns, 0) << session.log;
    }

    // The same period in seconds as at 44100 Hz: the instrument follows the
    // server's rate rather than playing a 44100 Hz rendering faster or slower.
    const std::vector<int16_t>& played = session.played;
    ASSERT_GE(played.size(), 24000u);
    const std::vector<int16_t> reference = referenceNote();
    const int at44 = periodFrames(reference, 4410, 8192, 70, 150);
    const int atRate = periodFrames(played, 4800, 8192, 70, 150);
    ASSERT_GT(at44, 0);
    EXPECT_NEAR(atRate, at44 * rate / 44100.0, 1.5) << at44 << " frames at 44100 Hz";
}

INSTANTIATE_TEST_SUITE_P(Rates, JackDevice, ::testing::Values(48000, 44100));

}  // namespace
