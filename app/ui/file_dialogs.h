// The file dialogs of the settings commands and the MIDI playback command.
// Filters come in the framework form "description|pattern|" and are shown as
// "description (pattern)". Everything goes through one replaceable chooser, so
// tests answer for the user.
#pragma once

#include <functional>
#include <optional>
#include <string>

struct FileDialogRequest {
    bool save = false;             // save: asks before overwriting an existing file
    std::string defaultExtension;  // added to a chosen name without one
    std::string filter;            // framework form, e.g. "data files|*.dat|"
};

// The chosen full path, or nothing when the user cancelled.
using FileChooser = std::function<std::optional<std::string>(const FileDialogRequest&)>;

// Replaces the chooser (an empty one restores the QFileDialog) and returns the
// previous one. Thread: UI.
FileChooser SetFileChooser(FileChooser chooser);

// "a|*.x|b|*.y|" -> "a (*.x);;b (*.y)". Thread: any.
std::string ConvertFilter(const std::string& frameworkFilter);

class QFileDialog;
// Sets up a QFileDialog for a request: accept mode, the converted filter, the
// default extension; a save dialog keeps Qt's overwrite question, an open
// dialog accepts any typed name (no options). Thread: UI.
void ConfigureFileDialog(QFileDialog& dialog, const FileDialogRequest& request);

// Shows the save dialog; 1 and the chosen path in `path`, or 0 when cancelled.
// Thread: UI.
int ShowSaveDialog(std::string& path, const std::string& defaultExtension,
                   const std::string& filter);
// Shows the open dialog (no options); 1 and the path, or 0 when cancelled.
// Thread: UI.
int ShowOpenDialog(std::string& path, const std::string& defaultExtension,
                   const std::string& filter);
