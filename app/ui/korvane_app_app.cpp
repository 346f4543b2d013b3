/*
 * Gives the process its names, desktop entry and icon, then runs the program as one modal main
 * dialog; InitInstance returns once that dialog ends. HasDisplay inspects only environment
 * variables, so it can run before the application object exists.
 */
#include "app/ui/korvane_app_app.h"

#include <cstdlib>

#include "app/ui/korvane_app_dlg.h"
#include "app/ui/message_box.h"
#include "app/ui/resource_bitmaps.h"

CKorvaneAppApp::CKorvaneAppApp(int& argc, char** argv) : QApplication(argc, argv) {
    setApplicationName(QStringLiteral("KorvaneApp"));
    setApplicationDisplayName(QStringLiteral("コルヴェイン"));
    // Lets Wayland docks match the window to the desktop entry "korvane".
    setDesktopFileName(QStringLiteral("korvane"));
    setWindowIcon(KorvaneAppIcon());
}

int CKorvaneAppApp::InitInstance() {
    InstallKorvaneFonts();
    InstallMessageBoxHandler();
    CKorvaneAppDlg dialog;
    // The dialog owns message boxes only while it runs, and the owner is cleared before the dialog
    // is destroyed at the end of the scope.
    SetMessageBoxOwner(&dialog);
    dialog.exec();
    SetMessageBoxOwner(nullptr);
    return 0;
}

bool CKorvaneAppApp::HasDisplay() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    // A variable that is set but empty counts as unset, here and for both display variables.
    if (platform != nullptr && *platform != '\0') {
        return true;  // the user chose a platform (offscreen, vnc, ...) knowingly
    }
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}
