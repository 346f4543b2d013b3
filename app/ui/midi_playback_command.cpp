#include "app/ui/midi_playback_command.h"

#include <QMetaObject>
#include <mutex>
#include <string>

#include "app/host/vst_host_main.h"
#include "app/midi/midi_format0_data.h"
#include "app/midi/midi_playback.h"
#include "app/ui/file_dialogs.h"
#include "app/ui/message_box.h"

namespace {

// The command whose playback the player's callbacks serve: set before Play,
// cleared after a stop and when the command goes.
std::atomic<MidiPlaybackCommand*> activeCommand{nullptr};
// Held while an end is queued to the active command and while it is cleared,
// so the end never reaches a command that is being destroyed. The playback
// thread takes it once per playback; the timer thread never does.
std::mutex endMutex;

}  // namespace

MidiPlaybackCommand::MidiPlaybackCommand(QObject* parent) : QObject(parent) {}

MidiPlaybackCommand::~MidiPlaybackCommand() {
    deactivate();
    ReleaseSong();
}

void MidiPlaybackCommand::setHost(CVstHostMain* host) {
    host_.store(host);
}

void MidiPlaybackCommand::deactivate() {
    std::lock_guard<std::mutex> lock(endMutex);
    MidiPlaybackCommand* self = this;
    activeCommand.compare_exchange_strong(self, nullptr);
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
    activeCommand.store(this);
    // A file that could not be opened was reported while loading; its empty
    // song ends at once through the end callback.
    Play(*song_, &onPlayerEnd, &onPlayerEvent, 0);
    return true;
}

void MidiPlaybackCommand::Stop() {
    generation_.fetch_add(1);
    if (song_) {
        // The stop waits for the playback threads; a report they raise meanwhile
        // must not wait for this thread in turn.
        UiBlockedOnWorkers blocked;
        ::Stop(*song_);
    }
    deactivate();
    emit playingChanged(false);
}

void MidiPlaybackCommand::ReleaseSong() {
    if (song_) {
        // A playback that ended on its own may still be winding down on its
        // thread; the play copy then goes with that thread.
        DisposePlayCopy(*song_);
    }
    song_.reset();
}

void MidiPlaybackCommand::onPlayerEvent(int, int, CMusicEvent* event) {
    MidiPlaybackCommand* command = activeCommand.load();
    if (event == nullptr || command == nullptr) {
        return;
    }
    if (CVstHostMain* host = command->host_.load()) {
        ForwardPlayerEvent(event, command->channels_, *host);
    }
}

void MidiPlaybackCommand::onPlayerEnd() {
    std::lock_guard<std::mutex> lock(endMutex);
    MidiPlaybackCommand* command = activeCommand.load();
    if (command == nullptr) {
        return;
    }
    // Widgets belong to the UI thread: the end is shown from there.
    const unsigned generation = command->generation_.load();
    QMetaObject::invokeMethod(
        command, [command, generation] { command->showEnded(generation); }, Qt::QueuedConnection);
}

void MidiPlaybackCommand::showEnded(unsigned generation) {
    if (generation != generation_.load()) {
        return;
    }
    emit playingChanged(false);
}
