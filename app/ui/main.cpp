// KorvaneApp: the prepared piano's desktop program.
#include <cstdio>

#include "app/ui/korvane_app_app.h"

int main(int argc, char** argv) {
    // Without a display the program stops before building the application, leaving a note on
    // stderr and exit code 2.
    if (!CKorvaneAppApp::HasDisplay()) {
        std::fprintf(stderr,
                     "KorvaneApp: no display: it needs a desktop session (DISPLAY or "
                     "WAYLAND_DISPLAY is not set).\n");
        return 2;
    }
    CKorvaneAppApp app(argc, argv);
    return app.InitInstance();
}
