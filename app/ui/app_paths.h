// Where the program finds its files: config.dat and Korvane.so in the current
// directory, the plug-in beside the program when the current directory has
// none (so a launcher can start it from any folder).
#pragma once

#include <string>

// The process's current directory. Thread: UI.
std::string CurrentDirectoryText();

// `directory` + "/" + `name`; the root "/" (or any text already ending in "/")
// gets no second separator. Thread: any.
std::string JoinDirectory(const std::string& directory, const std::string& name);

// Korvane.so in `workingDirectory` when it is a file there, else the one
// beside the program's executable when that exists, else the first (so the
// failed load names the place that was looked at first). Thread: UI.
std::string FindPluginPath(const std::string& workingDirectory);
