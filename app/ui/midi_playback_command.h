// The " MIDI再生" command: a Standard MIDI File played through the instrument,
// its events filtered by the channel grid's switches. The main dialog owns one
// and shows on button 1 what it reports.
#pragma once

#include <QObject>
#include <atomic>
#include <memory>

#include "app/session/channel_filter.h"

class CMidiFormat0Data;
class CMidiPlayback;
class CMusicEvent;
class CVstHostMain;

class MidiPlaybackCommand : public QObject {
    Q_OBJECT
  public:
    // Thread: UI.
    explicit MidiPlaybackCommand(QObject* parent = nullptr);
    // Releases the song. A playback that still runs is stopped, and its thread
    // awaited; an end it queued is dropped with this object. Thread: UI.
    ~MidiPlaybackCommand() override;
    MidiPlaybackCommand(const MidiPlaybackCommand&) = delete;
    MidiPlaybackCommand& operator=(const MidiPlaybackCommand&) = delete;

    // The engine the played notes go to (not owned); null sends nothing. Set to
    // null before the engine goes. Thread: UI.
    void setHost(CVstHostMain* host);

    // The open dialog ("mid", "midi files|*.mid|"). Cancelled: nothing happens
    // and the answer is false. Otherwise reports playingChanged(true), replaces
    // the song with the chosen file and plays it; a file that cannot be opened
    // is reported while loading, and its empty song ends at once through the
    // end. Thread: UI.
    bool Start();
    // Stops the running playback, waiting for it to wind down (a stopped
    // playback has no end), then reports playingChanged(false). The song stays.
    // Thread: UI.
    void Stop();
    // Destroys the current song. A running playback must have been stopped.
    // Thread: UI.
    void ReleaseSong();

    // The channel grid's flags, read by the player's timer thread. Thread: any.
    ChannelSwitches& channels() { return channels_; }
    // Joins the playback thread once it has finished; false while it still
    // runs. Thread: UI.
    bool JoinFinishedThread();
    // The current song, or null. Thread: UI.
    CMidiFormat0Data* song() const { return song_.get(); }

  signals:
    // A playback started (true), or was stopped or ended on its own (false).
    // Emitted on the UI thread.
    void playingChanged(bool playing);

  private:
    // What the player reports to this command. Thread: timer for the event
    // (the null start event: UI), playback for the end.
    void onPlayerEvent(CMusicEvent* event);
    void onPlayerEnd();
    void showEnded(unsigned generation);

    // This command's own playback; its thread ends before the command goes.
    std::unique_ptr<CMidiPlayback> playback_;
    std::unique_ptr<CMidiFormat0Data> song_;
    // Counts the playbacks started and stopped, so an end queued by a playback
    // that has since been stopped or replaced changes nothing.
    std::atomic<unsigned> generation_{0};
    ChannelSwitches channels_;
    std::atomic<CVstHostMain*> host_{nullptr};
};
