/*
 * Reads a fixed-size settings block, turns it into per-key port values and writes them as an LV2
 * preset in Turtle, together with a rewritten manifest for the bundle folder. readSettingsFile
 * only accepts a file whose size is exactly that of SettingsBlock, and copies its raw bytes.
 * keyValues replaces unknown treatments with the control table's fallback, clamps strengths, and
 * gathers warnings. writePreset writes the preset file first and then rescans the folder to list
 * every preset in the manifest. Both files go through writeAtomically. presetSlug is public so
 * that callers can name the file that writePreset produced.
 */
#include "tools/lv2preset/preset_file.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "plugin/controls/control_table.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/tuning/utf8_text.h"
#include "tools/lv2preset/turtle_text.h"

namespace lv2preset {
namespace {

namespace fs = std::filesystem;

using controls::Control;
using keyboard::kPluginUri;
// References into the control table, used for the accepted treatment range, its fallback, and the
// strength bounds in warnings.
constexpr const controls::ControlInfo& kTreatment = controls::info(Control::kTreatment);
constexpr const controls::ControlInfo& kStrength = controls::info(Control::kStrength);
// Shared by the preset file and the manifest. A preset with a tuning also gets kStatePrefixes.
constexpr const char* kPrefixes =
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n";
// Only a preset with a tuning uses them.
constexpr const char* kStatePrefixes =
    "@prefix atom: <http://lv2plug.in/ns/ext/atom#> .\n"
    "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n";

// The port value entry of the preset for `symbol`.
std::string portValue(const std::string& symbol, const std::string& value) {
    // The value goes in verbatim, so the caller passes it already as a Turtle number, for example
    // "3.0" for treatment 3.
    return "        [ lv2:symbol \"" + symbol + "\" ; pset:value " + value + " ]";
}

// Writes `text` to `path` through a temporary file in the same folder, flushed
// before the rename, so a reader sees the old file or the whole new one.
std::string writeAtomically(const fs::path& path, const std::string& text) {
    // The temporary file is in the same folder, so the rename never crosses file systems. The pid
    // suffix, as in "manifest.ttl.tmp1234", keeps concurrent processes from sharing a temporary
    // file. Its extension is not ".ttl", so the manifest scan skips it.
    const fs::path temporary = path.string() + ".tmp" + std::to_string(::getpid());
    std::FILE* file = std::fopen(temporary.c_str(), "wb");
    if (file == nullptr) {
        return "cannot write " + temporary.string() + ": " + std::strerror(errno);
    }
    // fsync runs before the rename, so the data is on disk before the final name points at it.
    const bool written = std::fwrite(text.data(), 1, text.size(), file) == text.size() &&
                         std::fflush(file) == 0 && ::fsync(fileno(file)) == 0;
    // errno is saved before fclose can overwrite it. A failed write reports this saved value; a
    // failed fclose after a good write reports fclose's own errno.
    const int error = errno;
    if (std::fclose(file) != 0 || !written) {
        fs::remove(temporary);
        return "cannot write " + temporary.string() + ": " + std::strerror(written ? errno : error);
    }
    std::error_code code;
    // On POSIX the rename replaces an existing file in one step, so readers never see a partly
    // written file.
    fs::rename(temporary, path, code);
    if (code) {
        fs::remove(temporary);
        return "cannot replace " + path.string() + ": " + code.message();
    }
    return {};
}

}  // namespace

SettingsRead readSettingsFile(const std::string& path) {
    SettingsRead read;
    std::error_code code;
    // The error code keeps a missing or unreadable path from throwing; both are reported as "no
    // such settings file".
    if (!fs::is_regular_file(path, code)) {
        read.error = path + ": no such settings file";
        return read;
    }
    const auto size = fs::file_size(path, code);
    // A file even one byte shorter or longer than SettingsBlock is refused, and the message gives
    // its actual size.
    if (code || size != sizeof(SettingsBlock)) {
        read.error = path + ": " + (code ? code.message() : std::to_string(size) + " bytes") +
                     "; a settings file holds exactly " + std::to_string(sizeof(SettingsBlock)) +
                     " bytes (128 treatments, then 128 strengths)";
        return read;
    }
    std::ifstream in(path, std::ios::binary);
    // The bytes are copied raw into the struct, so the file must have this machine's layout and
    // byte order for SettingsBlock.
    if (!in.read(reinterpret_cast<char*>(&read.block), sizeof read.block)) {
        read.error = path + ": cannot be read";
        return read;
    }
    read.ok = true;
    return read;
}

KeyValues keyValues(const SettingsBlock& block, std::vector<std::string>& warnings) {
    KeyValues values{};
    for (int key = 0; key < 128; ++key) {
        const std::int32_t method = block.methods[key];
        const float range = block.ranges[key];
        // Only 0 to kTreatment.maximum is accepted. For example, -1 or maximum+1 becomes
        // kTreatment.fallback, with a warning.
        const bool known = method >= 0 && method <= kTreatment.maximum;
        values.treatment[key] = known ? method : static_cast<std::int32_t>(kTreatment.fallback);
        const float strength = controls::clampedValue(Control::kStrength, range);
        values.strength[key] = strength;
        // 160 bytes holds the longest message shown; snprintf would cut a longer one rather than
        // overflow.
        char text[160];
        if (!known) {
            std::snprintf(text, sizeof text, "key %d: treatment %d is none of 0..%d; written as %d",
                          key, method, static_cast<int>(kTreatment.maximum), values.treatment[key]);
            warnings.push_back(text);
        } else if (method != 0 && !(strength == range)) {
            std::snprintf(text, sizeof text,
                          "key %d: strength %g lies outside %.1f..%.1f; written as %g", key,
                          static_cast<double>(range), static_cast<double>(kStrength.minimum),
                          static_cast<double>(kStrength.maximum), static_cast<double>(strength));
            warnings.push_back(text);
        }
    }
    return values;
}

std::string presetSlug(const std::string& name) {
    std::string slug;
    // Each ASCII letter or digit is kept in lower case. Any other byte, including every byte of a
    // non-ASCII character, becomes one '-' at most. Separators at the start are dropped because
    // the slug is still empty. For example, "My Grand (v2)" gives "my-grand-v2".
    for (unsigned char c : name) {
        if (std::isalnum(c) != 0 && c < 0x80) {
            slug += static_cast<char>(std::tolower(c));
        } else if (!slug.empty() && slug.back() != '-') {
            slug += '-';
        }
    }
    while (!slug.empty() && slug.back() == '-') {
        slug.pop_back();
    }
    // A name with no ASCII letter or digit, such as "***", gives "preset". Names that differ only
    // in case or punctuation share a file, so the later preset replaces the earlier one.
    return slug.empty() ? "preset" : slug;
}

std::string writePreset(const std::string& directory, const std::string& name,
                        const KeyValues& values, const PresetTuning& tuning) {
    const fs::path folder(directory);
    std::error_code code;
    fs::create_directories(folder, code);
    // The is_directory check catches a path that already exists as a plain file;
    // create_directories raises no error code for it here.
    if (code || !fs::is_directory(folder)) {
        return "cannot make the folder " + directory + ": " +
               (code ? code.message() : std::string("not a folder"));
    }
    const std::string file = presetSlug(name) + ".ttl";

    std::vector<std::string> ports;
    for (int key = 0; key < 128; ++key) {
        // The ".0" suffix makes the integer treatment a Turtle decimal, which matches a float
        // control port.
        ports.push_back(portValue(controls::symbol(Control::kTreatment, key),
                                  std::to_string(values.treatment[key]) + ".0"));
        ports.push_back(portValue(controls::symbol(Control::kStrength, key),
                                  controls::decimalText(values.strength[key])));
    }
    // The reference pitch and stretch ports appear only when they were given, so an applied preset
    // leaves the others as the instrument has them.
    if (tuning.referencePitch) {
        ports.push_back(portValue(controls::symbol(Control::kReferencePitch),
                                  controls::decimalText(*tuning.referencePitch)));
    }
    if (tuning.stretch) {
        ports.push_back(
            portValue(controls::symbol(Control::kStretch), controls::decimalText(*tuning.stretch)));
    }
    const std::string state = stateBlock(tuning);

    // A name typed in another encoding still makes a readable preset.
    bool recoded = false;
    std::ostringstream preset;
    // The subject <slug.ttl> is relative, so it resolves within the bundle. The label goes through
    // utf8Text first, so bytes that are not UTF-8 cannot break the Turtle.
    preset << kPrefixes << (state.empty() ? "" : kStatePrefixes) << "\n<" << file
           << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri << "> ;\n    rdfs:label "
           << turtleString(tuning::utf8Text(name, recoded)) << " ;\n    lv2:port\n";
    for (std::size_t i = 0; i < ports.size(); ++i) {
        // Entries are joined with " ,\n", and the last has none. The statement then ends with " ."
        // or continues with " ;" into the state block.
        preset << ports[i] << (i + 1 < ports.size() ? " ,\n" : "");
    }
    if (state.empty()) {
        preset << " .\n";
    } else {
        preset << " ;\n    " << state << " .\n";
    }
    // The preset is written before the manifest, so the folder scan below finds it.
    if (std::string error = writeAtomically(folder / file, preset.str()); !error.empty()) {
        return error;
    }

    // The manifest lists every preset file of the folder, this one included.
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder, code)) {
        const fs::path& path = entry.path();
        // Every regular .ttl file except the manifest counts as a preset, including ones this tool
        // did not write.
        if (entry.is_regular_file() && path.extension() == ".ttl" &&
            path.filename() != "manifest.ttl") {
            files.push_back(path);
        }
    }
    // Sorting makes the manifest independent of directory order, so an unchanged folder gives the
    // same manifest.
    std::sort(files.begin(), files.end());
    std::ostringstream manifest;
    manifest << kPrefixes;
    for (const fs::path& path : files) {
        const std::string base = path.filename().string();
        manifest << "\n<" << base << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << kPluginUri
                 << "> ;\n    rdfs:seeAlso <" << base << "> .\n";
    }
    return writeAtomically(folder / "manifest.ttl", manifest.str());
}

}  // namespace lv2preset
