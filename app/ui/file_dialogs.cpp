/*
 * Sends every file choice through one chooser slot. choose() calls the installed FileChooser when
 * one is set and otherwise a modal QFileDialog set up by ConfigureFileDialog; an absent or empty
 * answer becomes 0. SetFileChooser swaps the slot, so tests can answer for the user. ConvertFilter
 * rewrites the pipe-separated filter as Qt's name filter.
 */
#include "app/ui/file_dialogs.h"

#include <QApplication>
#include <QFileDialog>
#include <QStringList>

namespace {

std::optional<std::string> chooseWithQt(const FileDialogRequest& request) {
    // Parented to the active window, or to nothing when no window is active.
    QFileDialog dialog(QApplication::activeWindow());
    ConfigureFileDialog(dialog, request);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
        return std::nullopt;
    }
    return dialog.selectedFiles().first().toStdString();
}

FileChooser& chooserSlot() {
    // A function-local static starts empty on first use, so choose() falls back to Qt until a
    // chooser is installed.
    static FileChooser chooser;
    return chooser;
}

int choose(const FileDialogRequest& request, std::string& path) {
    const std::optional<std::string> chosen =
        chooserSlot() ? chooserSlot()(request) : chooseWithQt(request);
    // An empty path counts as cancelled and leaves `path` unchanged.
    if (!chosen || chosen->empty()) {
        return 0;
    }
    path = *chosen;
    return 1;
}

}  // namespace

FileChooser SetFileChooser(FileChooser chooser) {
    // The old chooser is moved out before the new one moves in, so the caller gets it back intact
    // and can restore it later.
    FileChooser previous = std::move(chooserSlot());
    chooserSlot() = std::move(chooser);
    return previous;
}

void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setWindowTitle(request.save ? QStringLiteral("名前を付けて保存")
                                       : QStringLiteral("開く"));
    // An open dialog without options accepts a typed name that does not exist;
    // the file routines then report that it cannot be opened.
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setOptions({});
    dialog.setNameFilter(QString::fromStdString(ConvertFilter(request.filter)));
    dialog.setDefaultSuffix(QString::fromStdString(request.defaultExtension));
}

std::string ConvertFilter(const std::string& frameworkFilter) {
    const QStringList parts =
        QString::fromStdString(frameworkFilter).split(QLatin1Char('|'), Qt::SkipEmptyParts);
    QStringList filters;
    // Parts are taken in pairs, and a description left without a pattern is dropped: "a|*.x|b|"
    // splits into a, *.x, b and gives "a (*.x)".
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    }
    return filters.join(QStringLiteral(";;")).toStdString();
}

int ShowSaveDialog(std::string& path, const std::string& defaultExtension,
                   const std::string& filter) {
    return choose({true, defaultExtension, filter}, path);
}

int ShowOpenDialog(std::string& path, const std::string& defaultExtension,
                   const std::string& filter) {
    return choose({false, defaultExtension, filter}, path);
}
