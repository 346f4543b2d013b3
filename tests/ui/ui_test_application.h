// The one QApplication of a Qt test or benchmark program, on the offscreen
// platform, with the program's fonts installed.
#pragma once

#include <QApplication>

#include "app/ui/resource_bitmaps.h"

inline QApplication& testApplication() {
    static int argc = 1;
    static char name[] = "korvane-ui-test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        auto* created = new QApplication(argc, argv);
        InstallKorvaneFonts();
        return created;
    }();
    return *app;
}
