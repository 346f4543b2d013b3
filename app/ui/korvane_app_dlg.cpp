#include "app/ui/korvane_app_dlg.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPaintEvent>
#include <cstdio>
#include <optional>

#include "app/host/vst_host_main.h"
#include "app/platform/app_message.h"
#include "app/session/engine_setup.h"
#include "app/session/live_input.h"
#include "app/session/preparations.h"
#include "app/session/settings_file.h"
#include "app/ui/about_dlg.h"
#include "app/ui/app_paths.h"
#include "app/ui/help_window.h"
#include "app/ui/live_keyboard.h"
#include "app/ui/message_box.h"
#include "app/ui/midi_playback_command.h"
#include "app/ui/preparation_dlg.h"
#include "app/ui/resource_bitmaps.h"
#include "app/ui/settings_commands.h"
#include "app/ui/ui_wait.h"

namespace {

constexpr int kSlot = 0;
constexpr int kPowerWaitMs = 300;

const char* const kAboutItemText = "KorvaneApp のﾊﾞｰｼﾞｮﾝ情報(&A)...";
const QString kStopLabel = QStringLiteral("　 停止");
const QString kPlayLabel = QStringLiteral("　 再生");

QColor toQColor(const KeyColour& colour) {
    return QColor(colour.r, colour.g, colour.b);
}

}  // namespace

CKorvaneAppDlg::CKorvaneAppDlg() : CKorvaneAppDlg(Options{}) {}

CKorvaneAppDlg::CKorvaneAppDlg(Options options, QWidget* parent) : QDialog(parent) {
    OnInitDialog(std::move(options));
}

CKorvaneAppDlg::~CKorvaneAppDlg() {
    Shutdown();
}

void CKorvaneAppDlg::OnInitDialog(Options options) {
    setWindowTitle(QStringLiteral("コルヴェイン"));
    setFixedSize(MainControls::kClientWidth, MainControls::kClientHeight);
    setWindowIcon(KorvaneAppIcon());
    connect(this, &CKorvaneAppDlg::prepareKeyRequested, this,
            &CKorvaneAppDlg::OpenPreparationDialog, Qt::QueuedConnection);
    connect(this, &CKorvaneAppDlg::paintRequested, this, &CKorvaneAppDlg::PresentAllControls,
            Qt::QueuedConnection);
    connect(&playback_, &MidiPlaybackCommand::playingChanged, this,
            &CKorvaneAppDlg::showPlaybackState);

    workingDirectory_ = CurrentDirectoryText();
    const std::string settingsPath = JoinDirectory(workingDirectory_, "config.dat");
    ResetPreparations();
    settingsFile_ = std::make_unique<CSettingsFile>(settingsPath, &preparations_,
                                                    static_cast<std::int32_t>(sizeof preparations_),
                                                    &preparations_);
    isPlaying_ = false;

    controls_.Create(this);
    // The kinds go with controls_.Destroy() at shutdown, and their connections
    // with them: no press reaches a dialog that has shut down.
    connect(&controls_.buttons(), &CPictureButton::pressed, this, &CKorvaneAppDlg::OnButtonPressed);
    connect(&controls_.keyboard(), &CKeyboardPicture::keyPressed, this,
            &CKorvaneAppDlg::OnKeyChosen);
    connect(&controls_.grid(), &CToggleGrid::cellPressed, this, &CKorvaneAppDlg::OnChannelCell);

    finishedBuffers_.setWakeup([this] {
        QMetaObject::invokeMethod(
            this, [this] { drainFinishedBuffers(); }, Qt::QueuedConnection);
    });
    host_ = MakeEngine(&finishedBuffers_, std::move(options.backend));
    playback_.setHost(host_.get());

    for (int channel = 0; channel < kChannelCount; ++channel) {
        playback_.channels().set(channel, true);
        controls_.grid().SetCell(0, 0, channel, 1);
    }

    LoadInstrument(*host_, FindPluginPath(workingDirectory_), 0);
    host_->start(options.drive);

    // The instrument is fresh: only the prepared keys need to be applied.
    ApplySettingsBlock(*host_, preparations_, nullptr);
    RefreshKeyColours();
    controls_.keyboard().Redraw(0);

    liveMidi_ = std::make_unique<LiveMidiInput>(*host_, playback_.channels());
    liveMidi_->open();
    liveKeys_ = std::make_unique<LiveKeyboard>(host_.get(), &playback_.channels());
    liveKeys_->watch(this);
}

void CKorvaneAppDlg::Shutdown() {
    if (shutDown_) {
        return;
    }
    shutDown_ = true;
    // Live input first: both end their notes through the engine.
    liveKeys_.reset();
    liveMidi_.reset();
    // Stopped before the song and the engine go, so no player callback runs
    // into them.
    if (isPlaying_) {
        playback_.Stop();
    }
    if (host_) {
        {
            UiBlockedOnWorkers blocked;
            host_->stop();
        }
        if (const std::uint64_t late = host_->latePasses(); late > 0) {
            // Heard as clicks or repeats; worth knowing when a recording is judged.
            std::fprintf(stderr,
                         "KorvaneApp: the sound fell behind %llu times (the machine was busy)\n",
                         static_cast<unsigned long long>(late));
        }
        host_->suspendPlugin(kSlot);
        host_->unloadPlugin(kSlot);
        playback_.setHost(nullptr);
        host_.reset();
    }
    finishedBuffers_.discard();
    playback_.ReleaseSong();
    controls_.Destroy();
    settingsFile_.reset();
}

void CKorvaneAppDlg::drainFinishedBuffers() {
    finishedBuffers_.drain([this](WaveHeader* header) {
        if (host_) {
            host_->onWaveBufferDone(header);
        }
    });
}

void CKorvaneAppDlg::PresentAllControls() {
    if (!shutDown_) {
        controls_.PresentAll();
    }
}

void CKorvaneAppDlg::paintEvent(QPaintEvent* event) {
    QDialog::paintEvent(event);
    PresentAllControls();
}

void CKorvaneAppDlg::contextMenuEvent(QContextMenuEvent* event) {
    releaseLiveKeys();
    QMenu menu(this);
    QAction* about = menu.addAction(QString::fromUtf8(kAboutItemText));
    if (menu.exec(event->globalPos()) == about) {
        showAboutBox();
    }
}

// Every dialog and menu takes the keyboard; a letter key held meanwhile would
// never see its release. (Window managers also deactivate the window, which the
// keyboard notices by itself; without one, nothing else would tell it.)
void CKorvaneAppDlg::releaseLiveKeys() {
    if (liveKeys_) {
        liveKeys_->releaseAll();
    }
}

void CKorvaneAppDlg::showAboutBox() {
    CAboutDlg about(this);
    about.exec();
}

void CKorvaneAppDlg::done(int result) {
    // Every way a dialog closes (the power button, the close box, Escape) ends
    // the program with the same shutdown, while the window still exists.
    Shutdown();
    QDialog::done(result);
}

void CKorvaneAppDlg::OnButtonPressed(int index) {
    releaseLiveKeys();
    switch (index) {
        case BTN_POWER:
            WaitWithoutInput(kPowerWaitMs);
            // Queued: the dialog ends from the event loop once the press has
            // been handled, not from inside the button's own press handler,
            // whose control and button table the shutdown releases.
            QMetaObject::invokeMethod(
                this, [this] { accept(); }, Qt::QueuedConnection);
            break;
        case BTN_MIDI:
            ToggleMidiPlayback();
            break;
        case BTN_SAVE:
            SaveSettingsAs(preparations_);
            break;
        case BTN_LOAD:
            loadSettings();
            break;
        case BTN_RESET:
            ResetPreparations();
            ApplyAllPreparations();
            RefreshKeyColours();
            break;
        case BTN_RANDOM:
            RandomizePreparations();
            ApplyAllPreparations();
            RefreshKeyColours();
            break;
        case BTN_HELP:
            ShowHelp(this);
            break;
        default:
            break;
    }
}

// A cancelled dialog or a file that could not be read changed nothing, so
// nothing is sent again.
void CKorvaneAppDlg::loadSettings() {
    const SettingsBlock before = preparations_;
    if (LoadSettingsFrom(preparations_) != 1) {
        return;
    }
    if (host_) {
        ApplySettingsBlock(*host_, preparations_, &before);
    }
    RefreshKeyColours();
}

void CKorvaneAppDlg::ToggleMidiPlayback() {
    if (isPlaying_) {
        playback_.Stop();
    } else {
        playback_.Start();
    }
}

void CKorvaneAppDlg::showPlaybackState(bool playing) {
    isPlaying_ = playing;
    if (shutDown_) {
        return;  // the buttons are gone
    }
    controls_.buttons().SetLabel(BTN_MIDI, playing ? kStopLabel : kPlayLabel);
    PresentAllControls();
}

void CKorvaneAppDlg::OnKeyChosen(int note) {
    controls_.keyboard().ClearMarks(0);
    if (note > 0) {
        controls_.keyboard().AddMark(note, 0);
    }
    emit prepareKeyRequested(note);
}

void CKorvaneAppDlg::OnChannelCell(int row, int column) {
    const int enabled = playback_.channels().toggle(column);
    controls_.grid().SetCell(0, 0, column, enabled);
    controls_.grid().PresentAll();
}

void CKorvaneAppDlg::OpenPreparationDialog(int note) {
    if (shutDown_ || note < 0 || note >= kNoteCount) {
        return;
    }
    releaseLiveKeys();
    CPreparationDlg dialog(this);
    dialog.note = note;
    dialog.method = preparations_.methods[note];
    dialog.range = preparations_.ranges[note];
    dialog.host = host_.get();
    dialog.exec();
    preparations_.methods[note] = dialog.method;
    preparations_.ranges[note] = dialog.range;
    RefreshKeyColours();
}

void CKorvaneAppDlg::ApplyAllPreparations() {
    if (host_) {
        ::ApplyAllPreparations(*host_, preparations_);
    }
}

void CKorvaneAppDlg::RefreshKeyColours() {
    CKeyboardPicture& keyboard = controls_.keyboard();
    // A value outside 0..4 takes the colour given last in this refresh.
    std::optional<KeyColour> lastColour;
    for (int note = 0; note < kNoteCount; ++note) {
        const std::int32_t method = preparations_.methods[note];
        if (method == 0) {
            keyboard.ResetKeyColour(0, note);
        } else if (const std::optional<KeyColour> colour = TreatmentColour(method)) {
            keyboard.SetKeyColour(0, note, toQColor(*colour));
            lastColour = colour;
        } else {
            showAppMessage("CKorvaneAppDlg", "KorvaneApp");
            if (lastColour) {
                keyboard.SetKeyColour(0, note, toQColor(*lastColour));
            } else {
                keyboard.ResetKeyColour(0, note);
            }
        }
    }
    keyboard.Redraw(0);
    emit paintRequested();
}

void CKorvaneAppDlg::ResetPreparations() {
    ::ResetPreparations(preparations_);
}

void CKorvaneAppDlg::RandomizePreparations() {
    ::RandomizePreparations(preparations_);
}
