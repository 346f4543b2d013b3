// The main dialog "コルヴェイン": it owns everything the user sees and every
// long-lived object of the program — the host engine with the instrument in
// slot 0, the preparation table and its settings file, the painted controls and
// the song of the playback command — and turns the user's actions into plug-in
// parameters and MIDI messages.
#pragma once

#include <QDialog>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/platform/wave_done_queue.h"
#include "app/session/settings_block.h"
#include "app/ui/main_controls.h"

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
        // Tests drive the passes themselves on a virtual clock.
        RenderDrive drive = RenderDrive::thread;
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

    SettingsBlock preparations{};
    std::unique_ptr<CSettingsFile> settingsFile;
    std::atomic<std::int32_t> isPlaying{0};
    std::string workingDirectory;
    MainControls controls;

    // Thread: UI.
    CVstHostMain* host() const { return host_.get(); }

  signals:
    // Queued to itself: the original's posted messages.
    void prepareKeyRequested(int note);
    void paintRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void done(int result) override;

  private:
    void OnInitDialog(Options options);
    void drainFinishedBuffers();
    void showAboutBox();
    void releaseLiveKeys();

    std::unique_ptr<CVstHostMain> host_;
    WaveDoneQueue finishedBuffers_;
    // Live play: a MIDI keyboard through the sequencer, and the letter keys.
    std::unique_ptr<LiveMidiInput> liveMidi_;
    std::unique_ptr<LiveKeyboard> liveKeys_;
    bool shutDown_ = false;
};

// The process-wide references the plain-function callbacks reach the dialog
// and the engine through. Set during initialisation, cleared at shutdown.
// Thread: any (read), UI (set).
CKorvaneAppDlg* MainDialog();
CVstHostMain* HostEngine();
