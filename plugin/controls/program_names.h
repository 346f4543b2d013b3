// The program names of a sample set, from its programs.txt: the names of the
// program control's values. The editor reads them once when it opens (it
// touches no file afterwards), the bundle's description when it is built.
// Thread: UI.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace controls {

// The names of the programs the file defines, in order, as UTF-8: a line
// "P,<gain>,<...>,<name>" defines one; an empty name becomes "Program N". At
// most 129 (the program port's range). A missing or unreadable file gives none.
std::vector<std::string> readProgramNames(const std::filesystem::path& file);

}  // namespace controls
