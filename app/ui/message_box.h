// The program's message boxes: every report of the program (the message layer
// of app/platform, which the MIDI library and the host engine report through)
// is shown as a modal QMessageBox on the UI thread, with the caption as title
// and one OK button.
#pragma once

#include <string>

class QWidget;

// Installs the handler. A report from another thread is queued to the UI
// thread, and its thread waits for OK, unless the UI thread is itself waiting
// for other threads (UiBlockedOnWorkers): then the report is shown later and
// its thread goes on, so the two never wait for each other. Thread: UI, after
// the QApplication exists.
void InstallMessageBoxHandler();

// The window that owns the boxes (null: the active window). Thread: UI.
void SetMessageBoxOwner(QWidget* owner);

// Shows one box now. Thread: UI.
void ShowMessageBox(const std::string& text, const std::string& caption);

// Marks a stretch in which the UI thread waits for other threads (stopping a
// playback, stopping the engine); reports raised meanwhile do not wait for OK.
// Nestable. Thread: UI.
class UiBlockedOnWorkers {
  public:
    UiBlockedOnWorkers();
    ~UiBlockedOnWorkers();
    UiBlockedOnWorkers(const UiBlockedOnWorkers&) = delete;
    UiBlockedOnWorkers& operator=(const UiBlockedOnWorkers&) = delete;
};
