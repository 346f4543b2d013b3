#include "tests/layering/include_layers.h"

#include <algorithm>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

const std::vector<FolderRule>& includeLayers() {
    // The libraries in their one-way order, as the top-level CMakeLists.txt
    // adds them: each may include only from the folders listed, all of them
    // earlier in the order. The VST 2 records of plugin/vst/aeffect.h are the
    // one plug-in header the host side shares; no plug-in code is linked there.
    // A new library folder gets its line here, in its place in the order: until
    // it has one, each of its files fails the test.
    static const std::vector<FolderRule> rules = {
        {"plugin/vst", {}},
        // The keyboard's look, shared by the desktop program and the LV2 editor.
        {"plugin/keyboard", {}},
        // The instrument's controls, their names and ranges, for every
        // plug-in format, the editor and the tools.
        {"plugin/controls", {"plugin/keyboard"}},
        {"plugin/samples", {}},
        // The concert set's index and recordings, read with the WAV reader.
        {"plugin/concert", {"plugin/samples"}},
        // Scales, keyboard maps and the pitch table: plain values any
        // instrument adapter or the core may take in.
        {"plugin/tuning", {}},
        // What the processor offers: the voices and the host's mix choose
        // their kernels by it.
        {"plugin/processor", {}},
        // The instrument's core: no plug-in format below it.
        {"plugin/engine", {"plugin/samples", "plugin/tuning", "plugin/processor", "plugin/concert"}},
        {"plugin/sampler", {"plugin/vst", "plugin/samples", "plugin/engine"}},
        {"plugin/lv2",
         {"plugin/keyboard", "plugin/controls", "plugin/samples", "plugin/tuning", "plugin/engine",
          "plugin/concert"}},
        // The LV2 editor: Xlib and cairo, the shared keyboard and the ports'
        // numbers and messages, never the instrument's code.
        {"plugin/lv2_ui",
         {"plugin/keyboard", "plugin/controls", "plugin/lv2/port_values.h",
          "plugin/lv2/notify_message.h"}},
        // The instrument as a CLAP plug-in: a thin adapter over the LV2
        // instrument's class, so both formats play alike.
        // Its editor is the LV2 editor's binary, loaded when it opens: only
        // the editor's size comes from its layout.
        {"plugin/clap",
         {"plugin/keyboard", "plugin/controls", "plugin/samples", "plugin/tuning", "plugin/engine",
          "plugin/lv2", "plugin/lv2_ui/editor_layout.h"}},
        {"app/platform", {}},
        {"app/host", {"app/platform", "plugin/vst/aeffect.h", "plugin/processor"}},
        {"app/midi", {"app/platform"}},
        // A key's preparation goes to the instrument by its parameter numbers.
        {"app/session",
         {"app/platform", "app/host", "app/midi", "plugin/keyboard", "plugin/vst/aeffect.h",
          "plugin/sampler/sampler_parameters.h"}},
        // The desktop program and its preview tool: the only library with Qt.
        {"app/ui",
         {"app/platform", "app/host", "app/midi", "app/session", "plugin/keyboard",
          "plugin/vst/aeffect.h"},
         true},
        {"tools/sampleset", {}},
        {"tools/mididump", {"app/platform", "app/midi"}},
        // A settings file's layout is all it takes from the program; a tuning
        // file is checked with the instrument's own reader.
        {"tools/lv2preset",
         {"app/session/settings_block.h", "plugin/keyboard", "plugin/controls", "plugin/tuning"}},
        // The pieces every LV2 host of the tree shares: only LV2's headers.
        {"tools/lv2kit", {}},
        // An LV2 plug-in behind the VST 2 record the engine plays.
        {"tools/lv2host", {"plugin/vst/aeffect.h", "tools/lv2kit"}},
        {"tools/render",
         {"app/platform", "app/host", "app/midi", "app/session", "plugin/keyboard",
          "plugin/controls", "plugin/vst/aeffect.h", "tools/lv2preset", "tools/lv2host",
          "tools/lv2kit"}},
        // Tests, benchmarks and fuzz targets reach into any library; only those
        // of the desktop program see Qt.
        {"tests", {"plugin", "app", "tools"}},
        {"tests/ui", {"plugin", "app", "tools", "tests"}, true},
        {"bench", {"plugin", "app", "tools", "tests"}},
        {"bench/ui", {"plugin", "app", "tools", "tests"}, true},
        {"fuzz", {"plugin", "app", "tools"}},
    };
    return rules;
}

std::string LayerViolation::text() const {
    return file + ":" + std::to_string(line) + ": includes " + include + ": " + reason;
}

namespace {

// The folders scanned, and the first component that makes an include path one
// of the tree's own.
const std::string_view kTopFolders[] = {"plugin", "app", "tools", "tests", "bench", "fuzz"};

bool isTopFolder(std::string_view name) {
    return std::find(std::begin(kTopFolders), std::end(kTopFolders), name) != std::end(kTopFolders);
}

// Whether path (relative, '/'-separated) is prefix itself or lies under it.
bool within(std::string_view path, std::string_view prefix) {
    return path == prefix ||
           (path.size() > prefix.size() && path.substr(0, prefix.size()) == prefix &&
            path[prefix.size()] == '/');
}

// The rule with the longest folder that holds path; nullptr if none does.
const FolderRule* ruleFor(std::string_view path, const std::vector<FolderRule>& rules) {
    const FolderRule* best = nullptr;
    for (const FolderRule& rule : rules) {
        if (within(path, rule.folder) &&
            (best == nullptr || rule.folder.size() > best->folder.size())) {
            best = &rule;
        }
    }
    return best;
}

bool isSource(const fs::path& path) {
    static const std::string_view kExtensions[] = {".h", ".hh", ".hpp", ".c", ".cc", ".cpp"};
    const std::string extension = path.extension().string();
    return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
           std::end(kExtensions);
}

// Qt's headers: <QWidget>, <QtTest>, and any header in a module's folder such
// as <QtWidgets/QWidget> or <QtCore/qglobal.h>. (A bare lower-case <q....h>
// could as well be another library's.)
bool isQtHeader(std::string_view name) {
    const auto isWordChar = [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '_';
    };
    if (name.size() >= 2 && name[0] == 'Q' && isWordChar(name[1])) {
        const std::string_view word = name.substr(0, name.find('/'));
        // A class header has no slash; a module folder is Qt<Module>/.
        return std::all_of(word.begin(), word.end(), isWordChar) &&
               (word.size() == name.size() || word.substr(0, 2) == "Qt");
    }
    return false;
}

struct IncludeLine {
    bool quoted = false;
    std::string name;
};

// The header an #include line names; none for any other line. A commented
// include, or one inside a string, does not start with '#'.
std::optional<IncludeLine> parseInclude(std::string_view text) {
    const auto skipBlanks = [&] {
        while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
            text.remove_prefix(1);
        }
    };
    skipBlanks();
    if (text.empty() || text.front() != '#') {
        return std::nullopt;
    }
    text.remove_prefix(1);
    skipBlanks();
    const std::string_view keyword = "include";
    if (text.substr(0, keyword.size()) != keyword) {
        return std::nullopt;
    }
    text.remove_prefix(keyword.size());
    skipBlanks();
    if (text.empty() || (text.front() != '"' && text.front() != '<')) {
        return std::nullopt;
    }
    const bool quoted = text.front() == '"';
    text.remove_prefix(1);
    const size_t end = text.find(quoted ? '"' : '>');
    if (end == std::string_view::npos || end == 0) {
        return std::nullopt;
    }
    return IncludeLine{quoted, std::string(text.substr(0, end))};
}

// "<folder> may include only from a, b" or "<folder> may include only its own headers".
std::string allowedText(const FolderRule& rule) {
    const std::string folder(rule.folder);
    if (rule.mayInclude.empty()) {
        return folder + " may include only its own headers";
    }
    std::string text;
    for (std::string_view entry : rule.mayInclude) {
        text += (text.empty() ? "" : ", ") + std::string(entry);
    }
    return folder + " may include only from " + text;
}

// The include as a path relative to root, or empty when it is not the tree's
// own: quoted names are looked up beside the including file first, as the
// compiler does, then from the root (the include path every target has).
std::string resolve(const fs::path& root, const fs::path& fileFolder, const std::string& name,
                    bool quoted) {
    if (quoted) {
        std::error_code error;
        const fs::path beside = (root / fileFolder / name).lexically_normal();
        if (fs::is_regular_file(beside, error)) {
            const std::string relative = beside.lexically_relative(root).generic_string();
            if (!relative.empty() && relative.substr(0, 2) != "..") {
                return relative;
            }
        }
    }
    const fs::path path = fs::path(name).lexically_normal();
    if (path.begin() != path.end() && isTopFolder(path.begin()->string())) {
        return path.generic_string();
    }
    return {};
}

void checkFile(const fs::path& root, const fs::path& relative, const std::vector<FolderRule>& rules,
               std::vector<LayerViolation>& out) {
    const std::string file = relative.generic_string();
    const std::string folder = relative.parent_path().generic_string();
    const FolderRule* rule = ruleFor(folder, rules);
    if (rule == nullptr) {
        out.push_back({file, 0, "",
                       "folder " + folder +
                           " has no rule in the layering table "
                           "(tests/layering/include_layers.cpp)"});
        return;
    }
    std::ifstream in(root / relative);
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        const std::optional<IncludeLine> include = parseInclude(text);
        if (!include) {
            continue;
        }
        const bool quoted = include->quoted;
        const std::string& name = include->name;
        const std::string written = quoted ? "\"" + name + "\"" : "<" + name + ">";
        const std::string target = resolve(root, relative.parent_path(), name, quoted);
        if (target.empty()) {
            if (isQtHeader(name) && !rule->qt) {
                out.push_back({file, line, written,
                               "only app/ui and the tests and benchmarks of the desktop "
                               "program include Qt"});
            }
            continue;
        }
        const FolderRule* targetRule =
            ruleFor(fs::path(target).parent_path().generic_string(), rules);
        if (targetRule != nullptr && targetRule->qt && !rule->qt) {
            out.push_back({file, line, written,
                           std::string(targetRule->folder) + " includes Qt, which " +
                               std::string(rule->folder) + " may not"});
            continue;
        }
        if (within(target, rule->folder)) {
            continue;
        }
        const bool allowed =
            std::any_of(rule->mayInclude.begin(), rule->mayInclude.end(),
                        [&](std::string_view entry) { return within(target, entry); });
        if (!allowed) {
            out.push_back({file, line, written, allowedText(*rule)});
        }
    }
}

}  // namespace

std::vector<LayerViolation> findLayerViolations(const fs::path& root,
                                                const std::vector<FolderRule>& rules) {
    std::vector<fs::path> files;
    for (std::string_view top : kTopFolders) {
        const fs::path start = root / top;
        std::error_code error;
        if (!fs::is_directory(start, error)) {
            continue;
        }
        for (const auto& entry : fs::recursive_directory_iterator(start)) {
            if (entry.is_regular_file() && isSource(entry.path())) {
                files.push_back(entry.path().lexically_relative(root));
            }
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<LayerViolation> violations;
    for (const fs::path& file : files) {
        checkFile(root, file, rules, violations);
    }
    return violations;
}
