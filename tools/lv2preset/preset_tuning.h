// A tuning as a preset of the LV2 instrument carries it: the scale and
// keyboard map files, each as its path and its whole text in the instrument's
// state (the text is what the instrument restores, so the preset keeps its
// tuning on a machine without the files), and the reference pitch and stretch
// as port values.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace lv2preset {

// A tuning file as the preset stores it. An empty path with an empty text is
// the standard tuning (no scale, or no keyboard map).
struct TuningFileText {
    std::string path;  // absolute
    std::string text;  // UTF-8
};

enum class TuningKind { kScale, kKeyboardMap };

struct TuningRead {
    bool ok = false;
    TuningFileText file;
    std::string error;                  // names the file, and the line where there is one
    std::vector<std::string> warnings;  // the file was read, with these remarks
};

// Reads the .scl (kScale) or .kbm file at `path` and checks it as the
// instrument will read it; "" is the standard tuning. A file that is not
// UTF-8 is kept with its other bytes read as Latin-1, with a warning; one
// holding a NUL byte is no text and is refused. Thread: any (file I/O).
TuningRead readTuning(TuningKind kind, const std::string& path);

// What a preset sets of the tuning; whatever is left out stays as the
// instrument has it when the preset is applied.
struct PresetTuning {
    std::optional<TuningFileText> scale;
    std::optional<TuningFileText> keyboardMap;
    std::optional<float> referencePitch;  // Hz, the reference_pitch port
    std::optional<float> stretch;         // 0..1, the stretch port
};

// The port values' ranges, as the instrument declares them.
constexpr float kMinReferencePitch = 415.0f;
constexpr float kMaxReferencePitch = 466.0f;
constexpr float kMinStretch = 0.0f;
constexpr float kMaxStretch = 1.0f;

// The preset's state:state block, from "state:state [" to its "]" (no final
// punctuation), or "" when the tuning has no file. Needs the prefix "state:".
// Thread: any.
std::string stateBlock(const PresetTuning& tuning);

}  // namespace lv2preset
