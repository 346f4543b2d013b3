// The help window: our own help page (help/index.htm beside the program) in a
// text browser. One window, raised again when asked again.
#pragma once

#include <QString>

class QWidget;

// The help page's path: help/index.htm in the program's folder. Thread: UI.
QString HelpPagePath();

// Shows the page, or a message box when it is missing. Returns whether it is
// shown. Thread: UI.
bool ShowHelp(QWidget* owner);
