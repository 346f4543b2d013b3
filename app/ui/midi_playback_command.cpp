#include "app/ui/midi_playback_command.h"

#include <QMetaObject>
#include <atomic>
#include <string>

#include "app/host/vst_host_main.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/korvane_app_dlg.h"
#include "app/ui/message_box.h"

namespace {

const QString kStopLabel = QStringLiteral("　 停止");
const QString kPlayLabel = QStringLiteral("　 再生");

CMidiFormat0Data* currentSong = nullptr;

// Counts the playbacks started, so an end queued by a playback that has since
// been stopped or replaced changes nothing.
std::atomic<unsigned> playbackGeneration{0};

void showEnded(unsigned generation) {
    CKorvaneAppDlg* dialog = MainDialog();
    if (dialog == nullptr || generation != playbackGeneration.load()) {
        return;
    }
    dialog->isPlaying = 0;
    dialog->controls.buttons().SetLabel(BTN_MIDI, kPlayLabel);
    dialog->PresentAllControls();
}

}  // namespace

ChannelSwitches& ChannelEnabled() {
    static ChannelSwitches channels;
    return channels;
}

CMidiFormat0Data* CurrentSong() {
    return currentSong;
}

void ToggleMidiPlayback() {
    CKorvaneAppDlg* dialog = MainDialog();
    if (dialog == nullptr) {
        return;
    }
    if (dialog->isPlaying.load() == 0) {
        std::string path;
        if (ShowOpenDialog(path, "mid", "midi files|*.mid|") == 0) {
            return;
        }
        dialog->isPlaying = 1;
        dialog->controls.buttons().SetLabel(BTN_MIDI, kStopLabel);
        ReleaseSong();
        currentSong = new CMidiFormat0Data(path.c_str(), kSongCapacity);
        playbackGeneration.fetch_add(1);
        // A file that could not be opened was reported while loading; its empty
        // song ends at once through the end callback.
        Play(*currentSong, &OnPlayerEnd, &OnPlayerEvent, 0);
        return;
    }
    StopMidiPlayback();
}

void StopMidiPlayback() {
    CKorvaneAppDlg* dialog = MainDialog();
    playbackGeneration.fetch_add(1);
    if (currentSong != nullptr) {
        // The stop waits for the playback threads; a report they raise meanwhile
        // must not wait for this thread in turn.
        UiBlockedOnWorkers blocked;
        Stop(*currentSong);
    }
    if (dialog != nullptr) {
        dialog->controls.buttons().SetLabel(BTN_MIDI, kPlayLabel);
        dialog->isPlaying = 0;
    }
}

void OnPlayerEvent(int eventIndex, int tickPosition, CMusicEvent* event) {
    CVstHostMain* host = HostEngine();
    if (event == nullptr || host == nullptr) {
        return;
    }
    ForwardPlayerEvent(event, ChannelEnabled(), *host);
}

void OnPlayerEnd() {
    CKorvaneAppDlg* dialog = MainDialog();
    if (dialog == nullptr) {
        return;
    }
    const unsigned generation = playbackGeneration.load();
    QMetaObject::invokeMethod(
        dialog, [generation] { showEnded(generation); }, Qt::QueuedConnection);
}

void ReleaseSong() {
    if (currentSong != nullptr) {
        // A playback that ended on its own may still be winding down on its
        // thread; the play copy then goes with that thread.
        DisposePlayCopy(*currentSong);
    }
    delete currentSong;
    currentSong = nullptr;
}
