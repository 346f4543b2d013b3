// korvane-lv2-preset: turns a KorvaneApp settings file (config.dat or any file
// saved from the program) into a preset of the LV2 instrument, so a preparation
// made in the program appears in the DAW's preset list.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lv2preset/preset_file.h"

namespace {

constexpr int kExitUsage = 2;
constexpr int kExitFailure = 1;

void usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: korvane-lv2-preset SETTINGS.dat [--name NAME] [--dir DIR]\n"
                 "  --name NAME  the preset's name (default: the file's name without .dat)\n"
                 "  --dir DIR    the preset bundle (default: ~/.lv2/korvane-presets.lv2)\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string input;
    std::string name;
    std::string directory;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            usage(stdout);
            return 0;
        }
        if ((arg == "--name" || arg == "--dir") && i + 1 < argc) {
            (arg == "--name" ? name : directory) = argv[++i];
        } else if (!arg.empty() && arg[0] != '-' && input.empty()) {
            input = arg;
        } else {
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
        name = std::filesystem::path(input).stem().string();
    }
    if (directory.empty()) {
        const char* home = std::getenv("HOME");
        if (home == nullptr || home[0] == '\0') {
            std::fprintf(stderr, "korvane-lv2-preset: HOME is not set; give --dir\n");
            return kExitUsage;
        }
        directory = std::string(home) + "/.lv2/korvane-presets.lv2";
    }

    const lv2preset::SettingsRead read = lv2preset::readSettingsFile(input);
    if (!read.ok) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", read.error.c_str());
        return kExitFailure;
    }
    std::vector<std::string> warnings;
    const lv2preset::KeyValues values = lv2preset::keyValues(read.block, warnings);
    for (const std::string& warning : warnings) {
        std::fprintf(stderr, "korvane-lv2-preset: %s: %s\n", input.c_str(), warning.c_str());
    }
    const std::string error = lv2preset::writePreset(directory, name, values);
    if (!error.empty()) {
        std::fprintf(stderr, "korvane-lv2-preset: %s\n", error.c_str());
        return kExitFailure;
    }
    std::printf("%s/%s.ttl\n", directory.c_str(), lv2preset::presetSlug(name).c_str());
    return 0;
}
