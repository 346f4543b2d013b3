/*
 * Shows the help page that sits beside the executable in a single text-browser window. The window
 * is built on the first call and reused while it stays open; if the page file is missing, a
 * message appears instead.
 */
#include "app/ui/help_window.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QUrl>

#include "app/platform/app_message.h"

namespace {
// Weak pointer. Closing the window deletes it (WA_DeleteOnClose), which clears this pointer, so
// the next ShowHelp builds a fresh window.
QPointer<QTextBrowser> helpWindow;
}  // namespace

QString HelpPagePath() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("help/index.htm"));
}

bool ShowHelp(QWidget* owner) {
    const QString page = HelpPagePath();
    // Checked before any window is made, so a missing page leaves no empty window behind.
    if (!QFileInfo(page).isFile()) {
        showAppMessage("ヘルプが見つかりません: " + page.toStdString(), "KorvaneApp");
        return false;
    }
    if (!helpWindow) {
        helpWindow = new QTextBrowser(owner);
        helpWindow->setWindowFlag(Qt::Window);
        helpWindow->setAttribute(Qt::WA_DeleteOnClose);
        helpWindow->setWindowTitle(QStringLiteral("KorvaneApp ヘルプ"));
        helpWindow->setOpenExternalLinks(false);
        helpWindow->resize(640, 560);
        // A reading window: Escape puts it away, as it closes the dialogs.
        QTextBrowser* window = helpWindow;
        auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), window);
        QObject::connect(close, &QShortcut::activated, window, &QWidget::close);
    }
    // Set on every call, so a reused window is pointed at the index page again.
    helpWindow->setSource(QUrl::fromLocalFile(page));
    helpWindow->show();
    helpWindow->raise();
    helpWindow->activateWindow();
    return true;
}
