// The " MIDI再生" command in the main dialog, on the virtual timer: the
// engine's passes are driven by the test, on the ring or as the device's
// callback in the low-latency mode, the MIDI output records.
#include <QDir>
#include <filesystem>

#include "app/midi/midi_playback.h"
#include "app/platform/manual_audio_backend.h"
#include "app/platform/recording_midi_output.h"
#include "app/platform/virtual_timer_service.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/korvane_app_dlg.h"
#include "tests/midi/player_fixture.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace fs = std::filesystem;

namespace {

// Channel 1 plays C4 then D4, channel 2 E4 then F4, half a second apart
// (120 beats a minute, 96 ticks a beat).
std::string twoChannelSong() {
    TrackBytes track;
    track.tempo(0, 500000)
        .event(0, {0x90, 60, 100})
        .event(0, {0x91, 64, 100})
        .event(48, {0x80, 60, 90})
        .event(0, {0x81, 64, 90})
        .event(48, {0x90, 62, 100})
        .event(0, {0x91, 65, 100})
        .event(0, {0xB0, 7, 100})
        .event(48, {0x80, 62, 90})
        .event(0, {0x81, 65, 90})
        .endOfTrack(0);
    return writeTempFile(formatZeroFile(96, track));
}

// A song of many seconds, for stopping and closing in the middle.
std::string longSong() {
    TrackBytes track;
    track.tempo(0, 500000);
    for (int beat = 0; beat < 40; ++beat) {
        track.event(beat == 0 ? 0 : 48, {0x90, 60, 100}).event(48, {0x80, 60, 0});
    }
    track.endOfTrack(0);
    return writeTempFile(formatZeroFile(96, track));
}

class PlaybackCommandTest : public ::testing::TestWithParam<RenderDrive> {
  protected:
    PlaybackCommandTest() {
        testApplication();
        setTimerService(&timers);
        setMidiOutputSystem(&outputs);
        folder_ = fs::temp_directory_path() / ("korvane-playback-" + std::to_string(::getpid()));
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        fs::create_symlink(fakePlugin("fake_instrument"), folder_ / "Korvane.so");
        previous_ = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(folder_.string()));
        CKorvaneAppDlg::Options options;
        auto backend = std::make_unique<ManualAudioBackend>();
        backend_ = backend.get();
        backend_->setCallbackMode(GetParam() == RenderDrive::device);
        options.backend = std::move(backend);
        options.drive = GetParam();
        dialog_ = std::make_unique<CKorvaneAppDlg>(std::move(options));
    }
    ~PlaybackCommandTest() override {
        // The dialog's playback awaits its thread as it goes.
        dialog_.reset();
        SetFileChooser({});
        setMidiOutputSystem(nullptr);
        setTimerService(nullptr);
        QDir::setCurrent(previous_);
        fs::remove_all(folder_);
    }

    void answer(std::optional<std::string> path) {
        SetFileChooser([this, path](const FileDialogRequest& request) {
            requests_.push_back(request);
            return path;
        });
    }
    void runToEnd() {
        while (!dialog_->playback().JoinFinishedThread()) {
            timers.sleep(10);
        }
        QCoreApplication::processEvents();  // the queued end reaches the dialog
    }
    // One period of the device: a pass and 441 frames played, or one
    // callback of 441 frames.
    void playPeriod() {
        if (GetParam() == RenderDrive::device) {
            std::int16_t out[441];
            backend_->callback(441, out);
        } else {
            dialog_->host()->renderPass();
            backend_->advance(441);
        }
    }
    // Lets the engine hand everything queued to the instrument.
    std::vector<std::tuple<int, int, int>> instrumentReceived() {
        for (int i = 0; i < 30; ++i) {
            playPeriod();
        }
        std::vector<std::tuple<int, int, int>> out;
        for (const auto& [status, data1, data2, frame] :
             receivedEvents(*fakeState(dialog_->host()->plugin(0)->effect()))) {
            out.emplace_back(status, data1, data2);
        }
        return out;
    }
    std::vector<std::vector<std::uint8_t>> outputShortMessages() {
        std::vector<std::vector<std::uint8_t>> out;
        for (const RecordedMidiMessage& m : outputs.messages()) {
            if (m.kind == RecordedMidiMessage::Kind::shortMessage) {
                out.push_back(m.bytes);
            }
        }
        return out;
    }
    std::string midiLabel() { return dialog_->controls().buttons().label(BTN_MIDI).toStdString(); }
    // Whether button 1 shows on screen what was last drawn into it.
    bool midiLabelPresented() {
        const CPaintedStatic* button = dialog_->control(1007);
        return !button->presentedImage().isNull() &&
               button->presentedImage() == const_cast<CPaintedStatic*>(button)->offscreenImage();
    }

    VirtualTimerService timers;
    RecordingMidiOutputSystem outputs;
    MessageRecorder messages;
    fs::path folder_;
    QString previous_;
    ManualAudioBackend* backend_ = nullptr;
    std::unique_ptr<CKorvaneAppDlg> dialog_;
    std::vector<FileDialogRequest> requests_;
};

TEST_P(PlaybackCommandTest, CancelLeavesLabelAndState) {
    answer(std::nullopt);
    dialog_->OnButtonPressed(BTN_MIDI);
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_FALSE(requests_[0].save);
    EXPECT_EQ(requests_[0].defaultExtension, "mid");
    EXPECT_EQ(requests_[0].filter, "midi files|*.mid|");
    EXPECT_EQ(midiLabel(), " MIDI再生");
    EXPECT_FALSE(dialog_->isPlaying());
    EXPECT_EQ(dialog_->playback().song(), nullptr);
}

TEST_P(PlaybackCommandTest, SongEndingOnItsOwnLeavesPlayAndTheNextPressAsksAgain) {
    answer(twoChannelSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    EXPECT_TRUE(dialog_->isPlaying());
    EXPECT_EQ(midiLabel(), "　 停止");
    EXPECT_TRUE(midiLabelPresented());
    runToEnd();
    EXPECT_FALSE(dialog_->isPlaying());
    EXPECT_EQ(midiLabel(), "　 再生");
    EXPECT_TRUE(midiLabelPresented());
    answer(std::nullopt);
    dialog_->OnButtonPressed(BTN_MIDI);
    EXPECT_EQ(requests_.size(), 2u);
    EXPECT_TRUE(messages.texts().empty());
}

TEST_P(PlaybackCommandTest, ChannelSwitchedOffMidSongKeepsItsLaterEventsFromTheInstrument) {
    answer(twoChannelSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    timers.sleep(250);  // the first notes have started
    dialog_->OnChannelCell(0, 1);
    runToEnd();
    using E = std::tuple<int, int, int>;
    const std::vector<E> expected = {
        {0x90, 60, 100}, {0x90, 64, 100},  // both channels, before the switch
        {0x80, 60, 0},                     // note off with velocity 0
        {0x90, 62, 100}, {0xB0, 7, 100},  {0x80, 62, 0},
    };
    EXPECT_EQ(instrumentReceived(), expected);
    // Channel 2's later events went to the MIDI output instead, and its note
    // already sounding received no note off in the instrument.
    const auto out = outputShortMessages();
    // (The play copy's note offs carry velocity 0.)
    const std::vector<std::vector<std::uint8_t>> channelTwo = {
        {0x81, 64, 0}, {0x91, 65, 100}, {0x81, 65, 0}};
    EXPECT_EQ(out, channelTwo);
}

TEST_P(PlaybackCommandTest, UnopenableFileIsReportedAndThePlaybackEnds) {
    answer((folder_ / "no-such-song.mid").string());
    dialog_->OnButtonPressed(BTN_MIDI);
    runToEnd();
    ASSERT_FALSE(messages.texts().empty());
    EXPECT_NE(messages.texts().front().find("GENE01000007"), std::string::npos);
    EXPECT_FALSE(dialog_->isPlaying());
    EXPECT_EQ(midiLabel(), "　 再生");
}

TEST_P(PlaybackCommandTest, SecondPressStopsWithoutTheEndCallback) {
    answer(longSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    timers.sleep(1000);
    dialog_->OnButtonPressed(BTN_MIDI);
    EXPECT_FALSE(dialog_->isPlaying());
    EXPECT_EQ(midiLabel(), "　 再生");
    EXPECT_TRUE(midiLabelPresented());
    const std::size_t received = instrumentReceived().size();
    timers.sleep(5000);
    QCoreApplication::processEvents();
    EXPECT_EQ(instrumentReceived().size(), received) << "nothing plays after the stop";
    EXPECT_EQ(midiLabel(), "　 再生");
}

TEST_P(PlaybackCommandTest, EndQueuedBeforeAStopChangesNothingLater) {
    answer(twoChannelSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    // The song ends and queues its end, but the press that stops it comes first.
    while (!dialog_->playback().JoinFinishedThread()) {
        timers.sleep(10);
    }
    dialog_->OnButtonPressed(BTN_MIDI);
    EXPECT_FALSE(dialog_->isPlaying());
    answer(longSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    ASSERT_TRUE(dialog_->isPlaying());
    QCoreApplication::processEvents();  // the old end arrives now
    EXPECT_TRUE(dialog_->isPlaying());
    EXPECT_EQ(midiLabel(), "　 停止");
    dialog_->OnButtonPressed(BTN_MIDI);
}

TEST_P(PlaybackCommandTest, ConcurrentCloseWhilePlayingStopsFirstAndWritesSettings) {
    answer(longSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    timers.sleep(1200);
    dialog_->reject();
    EXPECT_EQ(dialog_->host(), nullptr);
    EXPECT_EQ(dialog_->playback().song(), nullptr);
    EXPECT_TRUE(dialog_->playback().JoinFinishedThread()) << "the playback outlived the window";
    timers.sleep(5000);  // a callback now would run into freed objects
    QCoreApplication::processEvents();
    EXPECT_TRUE(fs::exists(folder_ / "config.dat"));
}

TEST_P(PlaybackCommandTest, TheNotesOfAFileSoundAtTheirTimes) {
    answer(twoChannelSong());
    dialog_->OnButtonPressed(BTN_MIDI);
    // The device plays in step with the song's clock.
    for (int i = 0; i < 100; ++i) {
        timers.sleep(10);
        playPeriod();
    }
    runToEnd();
    std::vector<long long> onsets;
    for (const auto& [status, data1, data2, frame] :
         receivedEvents(*fakeState(dialog_->host()->plugin(0)->effect()))) {
        if (status == 0x90) {
            onsets.push_back(frame);
        }
    }
    // C4 and E4 together, D4 and F4 half a second (22050 frames) later,
    // each within one period of the device.
    ASSERT_EQ(onsets.size(), 4u);
    EXPECT_EQ(onsets[0], onsets[1]);
    EXPECT_NEAR(static_cast<double>(onsets[2] - onsets[0]), 22050.0, 441.0);
    EXPECT_EQ(onsets[2], onsets[3]);
    if (GetParam() == RenderDrive::device) {
        // No lead in front of the sound: the first note within the first period.
        EXPECT_LT(onsets[0], 441 * 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Drives, PlaybackCommandTest,
                         ::testing::Values(RenderDrive::caller, RenderDrive::device),
                         [](const ::testing::TestParamInfo<RenderDrive>& info) {
                             return info.param == RenderDrive::device ? "LowLatency" : "Ring";
                         });

}  // namespace
