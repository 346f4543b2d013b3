// Writes the Turtle files of korvane.lv2 at build time.
//
// Usage: korvane-lv2-turtle --output DIR --binary NAME [--programs programs.txt]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "plugin/controls/program_names.h"
#include "plugin/lv2/bundle_turtle.h"

namespace {

namespace fs = std::filesystem;

// Through a temporary file, so that a build stopped halfway leaves no half file.
bool write(const fs::path& path, const std::string& text) {
    // The temporary file sits beside its target, so the rename stays within one folder.
    const fs::path temporary = path.string() + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << text;
        // A failed open leaves the stream failed as well, so this check also reports a file that
        // could not be created.
        if (!out.flush()) {
            std::fprintf(stderr, "korvane-lv2-turtle: cannot write %s\n", temporary.c_str());
            return false;
        }
    }
    std::error_code error;
    // std::filesystem::rename replaces an existing target, so a rebuilt bundle overwrites its old
    // files.
    fs::rename(temporary, path, error);
    if (error) {
        std::fprintf(stderr, "korvane-lv2-turtle: cannot replace %s: %s\n", path.c_str(),
                     error.message().c_str());
        return false;
    }
    return true;
}

int usage() {
    std::fprintf(stderr,
                 "usage: korvane-lv2-turtle --output DIR --binary NAME [--programs FILE]\n");
    // Bad arguments exit with status 2, kept apart from 1 for a failed write.
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string output, binary, programs;
    // Each option consumes the argument that follows it. A repeated option keeps its last value,
    // and an unknown word or an option with nothing after it stops with usage.
    for (int i = 1; i < argc; ++i) {
        std::string* target = nullptr;
        if (std::strcmp(argv[i], "--output") == 0) {
            target = &output;
        } else if (std::strcmp(argv[i], "--binary") == 0) {
            target = &binary;
        } else if (std::strcmp(argv[i], "--programs") == 0) {
            target = &programs;
        }
        if (target == nullptr || i + 1 >= argc) {
            return usage();
        }
        *target = argv[++i];
    }
    // --programs is optional; --output and --binary are not.
    if (output.empty() || binary.empty()) {
        return usage();
    }
    std::error_code error;
    // An output folder that already exists is not an error.
    fs::create_directories(output, error);
    if (error) {
        std::fprintf(stderr, "korvane-lv2-turtle: cannot make %s: %s\n", output.c_str(),
                     error.message().c_str());
        return 1;
    }
    // Without the set's file (a build without a sample set) the program port
    // names no programs.
    const lv2bundle::BundleTurtle turtle =
        lv2bundle::bundleTurtle(binary, programs.empty() ? std::vector<std::string>()
                                                         : controls::readProgramNames(programs));
    const fs::path folder(output);
    // The && chain stops at the first failure, so manifest.ttl, which points at the other three,
    // is written only after all of them succeed.
    const bool written = write(folder / "korvane.ttl", turtle.plugin) &&
                         write(folder / "korvane_ui.ttl", turtle.ui) &&
                         write(folder / "presets.ttl", turtle.presets) &&
                         write(folder / "manifest.ttl", turtle.manifest);
    return written ? 0 : 1;
}
