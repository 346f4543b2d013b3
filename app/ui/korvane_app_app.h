// The application object: it shows the main dialog modally, and the program
// ends when the dialog ends.
#pragma once

#include <QApplication>

class CKorvaneAppApp : public QApplication {
    Q_OBJECT
  public:
    // Thread: UI.
    CKorvaneAppApp(int& argc, char** argv);
    // Fonts, icon, message boxes, then the main dialog run modally. Returns the
    // process's exit code. Thread: UI.
    int InitInstance();

    // Whether a display is there to open windows on (X11 or Wayland).
    // Thread: any, before the application object exists.
    static bool HasDisplay();
};
