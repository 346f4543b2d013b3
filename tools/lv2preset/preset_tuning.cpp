#include "tools/lv2preset/preset_tuning.h"

#include <filesystem>

#include "plugin/keyboard/instrument_names.h"
#include "plugin/tuning/keyboard_map.h"
#include "plugin/tuning/scala_scale.h"
#include "plugin/tuning/tuning_file.h"
#include "plugin/tuning/utf8_text.h"
#include "tools/lv2preset/turtle_text.h"

namespace lv2preset {
namespace {

// The instrument's state keys.
constexpr const char* kScaleKey = keyboard::kScaleUri;
constexpr const char* kScaleTextKey = keyboard::kScaleTextUri;
constexpr const char* kKeyboardMapKey = keyboard::kKeymapUri;
constexpr const char* kKeyboardMapTextKey = keyboard::kKeymapTextUri;

void appendFile(std::string& block, const TuningFileText& file, const char* pathKey,
                const char* textKey) {
    // A path is written as lilv writes one: a file URI, which it hands to the
    // instrument as an atom:Path. The standard tuning's empty path has no
    // URI, so it is an empty literal of that type.
    bool recoded = false;
    block += "        <";
    block += pathKey;
    block += "> ";
    block += file.path.empty() ? "\"\"^^atom:Path" : "<" + fileUri(file.path) + ">";
    block += " ;\n        <";
    block += textKey;
    block += "> ";
    block += turtleString(tuning::utf8Text(file.text, recoded));
    block += " ;\n";
}

// What the instrument's reader says against `text`, or "".
std::string parseError(TuningKind kind, const std::string& text, const std::string& path) {
    if (kind == TuningKind::kScale) {
        const tuning::TuningResult<tuning::Scale> scale = tuning::parseScale(text, path);
        return scale.ok() ? std::string() : scale.error().text();
    }
    const tuning::TuningResult<tuning::KeyboardMap> map = tuning::parseKeyboardMap(text, path);
    return map.ok() ? std::string() : map.error().text();
}

}  // namespace

TuningRead readTuning(TuningKind kind, const std::string& path) {
    TuningRead read;
    if (path.empty()) {
        read.ok = true;
        return read;
    }
    const tuning::TuningResult<std::string> bytes = tuning::readTuningFile(path);
    if (!bytes.ok()) {
        read.error = bytes.error().text();
        return read;
    }
    bool recoded = false;
    tuning::TuningResult<std::string> stored = tuning::storableText(bytes.value(), path, recoded);
    if (!stored.ok()) {
        read.error = stored.error().text();
        return read;
    }
    std::string text = std::move(stored).value();
    if (recoded) {
        read.warnings.push_back(path +
                                ": not UTF-8; its other bytes are kept as Latin-1 characters");
    }
    // Checked as the instrument will read it: the text the preset stores.
    if (const std::string error = parseError(kind, text, path); !error.empty()) {
        read.error = error;
        return read;
    }
    std::error_code code;
    const std::filesystem::path absolute = std::filesystem::absolute(path, code);
    read.file.path = code ? path : absolute.lexically_normal().string();
    read.file.text = std::move(text);
    read.ok = true;
    return read;
}

std::string stateBlock(const PresetTuning& tuning) {
    if (!tuning.scale && !tuning.keyboardMap) {
        return {};
    }
    std::string block = "state:state [\n";
    if (tuning.scale) {
        appendFile(block, *tuning.scale, kScaleKey, kScaleTextKey);
    }
    if (tuning.keyboardMap) {
        appendFile(block, *tuning.keyboardMap, kKeyboardMapKey, kKeyboardMapTextKey);
    }
    return block + "    ]";
}

}  // namespace lv2preset
