// korvane-lv2-preset as the tests run it, and its presets as lilv reads them
// for the instrument: the port values, and the state properties the instrument
// would be handed on restore.
#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace lv2test {

struct RunResult {
    int status = -1;
    std::string output;  // standard output and error together
};

// Runs a shell command line.
RunResult runCommand(const std::string& command);

// Runs the tool with `arguments` (shell words, quoted by the caller).
RunResult runPresetTool(const std::string& arguments);

// `text` as one shell word.
std::string shellWord(const std::string& text);

// A property of a preset's state as lilv hands it to the plug-in.
struct StateProperty {
    std::string type;   // the atom type's URI
    std::string value;  // the body; a string's closing NUL left out
};

struct LoadedPreset {
    bool found = false;
    std::map<std::string, float> ports;  // symbol -> value
    // The instrument's tuning keys that the state holds, by URI.
    std::map<std::string, StateProperty> properties;
};

// The preset labelled `label` in the bundle folder `presets`, for the plug-in
// found on LV2_PATH.
LoadedPreset loadPreset(const std::filesystem::path& presets, const std::string& label);

}  // namespace lv2test
