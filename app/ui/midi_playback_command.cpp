#include "app/ui/midi_playback_command.h"

#include <QMetaObject>
#include <string>

#include "app/host/vst_host_main.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/message_box.h"

MidiPlaybackCommand::MidiPlaybackCommand(QObject* parent)
    : QObject(parent), playback_(std::make_unique<CMidiPlayback>()) {}

MidiPlaybackCommand::~MidiPlaybackCommand() {
    ReleaseSong();
    // A playback still winding down calls this command until its thread ends;
    // a report it raises meanwhile must not wait for this thread in turn.
    UiBlockedOnWorkers blocked;
    playback_.reset();
}

void MidiPlaybackCommand::setHost(CVstHostMain* host) {
    host_.store(host);
}

bool MidiPlaybackCommand::Start() {
    std::string path;
    if (ShowOpenDialog(path, "mid", "midi files|*.mid|") == 0) {
        return false;
    }
    emit playingChanged(true);
    ReleaseSong();
    song_ = std::make_unique<CMidiFormat0Data>(path.c_str(), kSongCapacity);
    generation_.fetch_add(1);
    // A file that could not be opened was reported while loading; its empty
    // song ends at once through the end callback.
    playback_->Play(
        *song_, [this] { onPlayerEnd(); },
        [this](int, int, CMusicEvent* event) { onPlayerEvent(event); }, 0);
    return true;
}

void MidiPlaybackCommand::Stop() {
    generation_.fetch_add(1);
    if (song_) {
        // The stop waits for the playback threads; a report they raise meanwhile
        // must not wait for this thread in turn.
        UiBlockedOnWorkers blocked;
        playback_->Stop(*song_);
    }
    emit playingChanged(false);
}

void MidiPlaybackCommand::ReleaseSong() {
    if (song_) {
        // A playback that ended on its own may still be winding down on its
        // thread; the play copy then goes with that thread.
        playback_->DisposePlayCopy(*song_);
    }
    song_.reset();
}

bool MidiPlaybackCommand::JoinFinishedThread() {
    return playback_->JoinFinishedThread();
}

void MidiPlaybackCommand::onPlayerEvent(CMusicEvent* event) {
    if (event == nullptr) {
        return;
    }
    if (CVstHostMain* host = host_.load()) {
        ForwardPlayerEvent(event, channels_, *host);
    }
}

void MidiPlaybackCommand::onPlayerEnd() {
    // Widgets belong to the UI thread: the end is shown from there.
    const unsigned generation = generation_.load();
    QMetaObject::invokeMethod(
        this, [this, generation] { showEnded(generation); }, Qt::QueuedConnection);
}

void MidiPlaybackCommand::showEnded(unsigned generation) {
    if (generation != generation_.load()) {
        return;
    }
    emit playingChanged(false);
}
