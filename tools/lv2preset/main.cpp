// korvane-lv2-preset: turns a KorvaneApp settings file (config.dat or any file
// saved from the program) into a preset of the LV2 instrument, so a preparation
// made in the program appears in the DAW's preset list, with a tuning if asked.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tools/lv2preset/preset_file.h"

namespace {

// Exit code 2 is for a bad command line: an unexpected argument, a bad number, no input, or no
// HOME without --dir. Exit code 1 is for a file that cannot be read or written.
constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

// --help prints to stdout and exits 0; after an error the usage goes to stderr instead.
void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: korvane-lv2-preset SETTINGS.dat [--name NAME] [--dir DIR]\n"
                 "                          [--scale FILE.scl] [--keymap FILE.kbm]\n"
                 "                          [--reference-pitch HZ] [--stretch X]\n"
                 "  --name NAME           the preset's name (default: the file's name without "
                 ".dat)\n"
                 "  --dir DIR             the preset bundle (default: "
                 "~/.lv2/korvane-presets.lv2)\n"
                 "  --scale FILE          a Scala scale, stored whole in the preset; '' for\n"
                 "                        the standard scale\n"
                 "  --keymap FILE         a Scala keyboard map, stored whole in the preset; ''\n"
                 "                        for the standard map\n"
                 "  --reference-pitch HZ  A4 in Hz, 415 to 466, where no keyboard map sets it\n"
                 "  --stretch X           the piano's octave stretch, 0 (none) to 1 (a concert "
                 "grand's)\n"
                 "A tuning the preset leaves out stays as the instrument has it.\n");
}

// `text` as a port value within min..max, or none.
std::optional<float> portValue(const std::string& text, float min, float max) {
    double value = 0.0;
    const char* end = text.data() + text.size();
    // from_chars must use up the whole text. For example, "440" within 415..466 gives 440.0f.
    // "440Hz" stops at 'H' and is refused. "nan" and "inf" parse but fail isfinite. The empty-text
    // check rejects "" outright.
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value) ||
        value < min || value > max) {
        return std::nullopt;
    }
    return static_cast<float>(value);
}

// Reads a tuning file into `into`, printing its warnings; false (after the
// message) when it is refused.
bool readTuningInto(lv2preset::TuningKind kind, const std::string& path,
                    std::optional<lv2preset::TuningFileText>& into) {
    // An empty path comes back ok with an empty path and text, which the preset stores as the
    // standard tuning.
    const lv2preset::TuningRead read = lv2preset::readTuning(kind, path);
    for (const std::string& warning : read.warnings) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", warning.c_str());
    }
    if (!read.ok) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", read.error.c_str());
        return false;
    }
    // `into` is set only on success, so the optional stays empty when the file is refused.
    into = read.file;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string input;
    std::string name;
    std::string directory;
    std::optional<std::string> scale;
    std::optional<std::string> keyboardMap;
    lv2preset::PresetTuning tuning;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        // An option needs a following argument. A trailing "--name" has none, falls through, and
        // is reported as unexpected, since it starts with '-'.
        if ((arg == "--name" || arg == "--dir") && i + 1 < argc) {
            (arg == "--name" ? name : directory) = argv[++i];
        } else if ((arg == "--scale" || arg == "--keymap") && i + 1 < argc) {
            (arg == "--scale" ? scale : keyboardMap) = argv[++i];
        } else if (arg == "--reference-pitch" || arg == "--stretch") {
            // The ranges are the instrument's declared port ranges, so a stored value is always
            // one the port accepts.
            const bool pitch = arg == "--reference-pitch";
            const float min = pitch ? lv2preset::kMinReferencePitch : lv2preset::kMinStretch;
            const float max = pitch ? lv2preset::kMaxReferencePitch : lv2preset::kMaxStretch;
            const std::optional<float> value =
                i + 1 < argc ? portValue(argv[++i], min, max) : std::nullopt;
            if (!value) {
                std::fprintf(stderr, "korvane-lv2-preset: %s takes a number from %g to %g\n",
                             arg.c_str(), static_cast<double>(min), static_cast<double>(max));
                return kExitUsage;
            }
            (pitch ? tuning.referencePitch : tuning.stretch) = value;
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
            // Reached also by a second plain argument, since only the first one becomes the input.
            std::fprintf(stderr, "korvane-lv2-preset: unexpected argument '%s'\n", arg.c_str());
            usage(stderr);
            return kExitUsage;
        }
    }
    if (input.empty()) {
        usage(stderr);
        return kExitUsage;
    }
    if (name.empty()) {
        // The default name is the input's stem, so "saves/config.dat" gives "config".
        name = std::filesystem::path(input).stem().string();
    }
    if (directory.empty()) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            std::fprintf(stderr, "korvane-lv2-preset: HOME is not set; give --dir\n");
            return kExitUsage;
        }
        // The default bundle is always under the home folder, never beside the settings file.
        directory = std::string(home) + "/.lv2/korvane-presets.lv2";
    }

    const lv2preset::SettingsRead read = lv2preset::readSettingsFile(input);
    if (!read.ok) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", read.error.c_str());
        return kExitFailure;
    }
    // Every input is read before anything is written: a bad file leaves the
    // bundle as it was.
    if ((scale && !readTuningInto(lv2preset::TuningKind::kScale, *scale, tuning.scale)) ||
        (keyboardMap &&
         !readTuningInto(lv2preset::TuningKind::kKeyboardMap, *keyboardMap, tuning.keyboardMap))) {
        return kExitFailure;
    }
    std::vector<std::string> warnings;
    // Warnings are only printed and never stop the preset; each is prefixed with the input path.
    const lv2preset::KeyValues values = lv2preset::keyValues(read.block, warnings);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "korvane-lv2-preset: %s: %s\n", input.c_str(), warning.c_str());
    }
    const std::string error = lv2preset::writePreset(directory, name, values, tuning);
    if (!error.empty()) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", error.c_str());
        return kExitFailure;
    }
    // The same slug as writePreset uses, so the printed path names the file just written. For
    // example, name "My Grand" gives DIR/my-grand.ttl.
    std::printf("%s/%s.ttl\n", directory.c_str(), lv2preset::presetSlug(name).c_str());
    return 0;
}
