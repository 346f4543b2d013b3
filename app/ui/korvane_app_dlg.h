// The main dialog "コルヴェイン": it owns everything the user sees and every
// long-lived object of the program — the host engine with the instrument in
// slot 0, the preparation table and its settings file, the painted controls and
// the song of the playback command — and turns the user's actions into plug-in
// parameters and MIDI messages.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/wave_done_queue.h"
#include "app/session/settings_block.h"
#include "app/ui/main_controls.h"
#include "app/ui/midi_playback_command.h"

#include "app/host/vst_host_main.h"
#include "app/platform/audio_backend.h"
class CSettingsFile;
class LiveKeyboard;
class LiveMidiInput;
class CVstHostMain;

class CKorvaneAppDlg : public QDialog {
    Q_OBJECT
  public:
    // What tests and tools may choose; the program uses the defaults.
    struct Options {
        std::unique_ptr<AudioBackend> backend;  // null: the device KORVANE_AUDIO names
        // The device's callback renders where it has one (low latency for
        // live play); tests drive the passes themselves on a virtual clock.
        RenderDrive drive = RenderDrive::device;
    };

    // Runs the initialisation (OnInitDialog). Thread: UI.
    CKorvaneAppDlg();
    explicit CKorvaneAppDlg(Options options, QWidget* parent = nullptr);
    // Runs the shutdown if it has not run yet. Thread: UI.
    ~CKorvaneAppDlg() override;

    // The commands and callbacks of the dialog. Thread: UI.
    void OnButtonPressed(int index);
    void OnKeyChosen(int note);
    void OnChannelCell(int row, int column);
    void OpenPreparationDialog(int note);
    void ApplyAllPreparations();
    void RefreshKeyColours();
    void ResetPreparations();
    void RandomizePreparations();
    // Stops a playback, the engine, the instrument, releases the song and the
    // controls, and last writes config.dat. Runs once. Thread: UI.
    void Shutdown();

    // Presents every control: background, buttons, keyboard views, grids.
    // Thread: UI.
    void PresentAllControls();

    // What the commands and tests read. Thread: UI.
    CVstHostMain* host() const { return host_.get(); }
    const SettingsBlock& preparations() const { return preparations_; }
    bool isPlaying() const { return isPlaying_; }
    const std::string& workingDirectory() const { return workingDirectory_; }
    // Control 1005..1014, or null. Thread: UI.
    CPaintedStatic* control(int id) const { return controls_.control(id); }
    // The painted controls' kinds. Thread: UI.
    MainControls& controls() { return controls_; }
    MidiPlaybackCommand& playback() { return playback_; }

  signals:
    // Queued to the dialog itself, so each runs once the event that raised it
    // has returned: the modal preparation dialog opens after the keyboard has
    // finished with the press that chose the key, instead of running its own
    // loop inside that press, and the controls are presented after the command
    // that drew into them.
    void prepareKeyRequested(int note);
    void paintRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void done(int result) override;

  private:
    void OnInitDialog(Options options);
    // Button 1: starts a file when none plays, else stops it. Thread: UI.
    void ToggleMidiPlayback();
    // The one place that shows the playback's state: the flag, button 1's
    // label, presented at once. Thread: UI.
    void showPlaybackState(bool playing);
    void loadSettings();
    void drainFinishedBuffers();
    void showAboutBox();
    void releaseLiveKeys();

    SettingsBlock preparations_{};
    std::unique_ptr<CSettingsFile> settingsFile_;
    bool isPlaying_ = false;  // a file plays
    std::string workingDirectory_;
    MainControls controls_;
    // Declared before the engine and the live inputs, which use its channel
    // switches, so it is destroyed after them.
    MidiPlaybackCommand playback_;
    std::unique_ptr<CVstHostMain> host_;
    WaveDoneQueue finishedBuffers_;
    // Live play: a MIDI keyboard through the sequencer, and the letter keys.
    std::unique_ptr<LiveMidiInput> liveMidi_;
    std::unique_ptr<LiveKeyboard> liveKeys_;
    bool shutDown_ = false;
};
