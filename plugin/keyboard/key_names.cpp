#include "plugin/keyboard/key_names.h"

#include "plugin/keyboard/key_colours.h"

namespace keyboard {

std::string noteName(int note) {
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    if (note < 0 || note > 127) {
        return {};
    }
    return std::string(kNames[note % 12]) + std::to_string(note / 12 - 1);
}

const char* treatmentName(int treatment, Language language) {
    static const char* const kEnglish[kTreatmentCount] = {"none", "screw", "bolt", "rubber",
                                                          "reverse"};
    static const char* const kJapanese[kTreatmentCount] = {"無変更", "ねじ", "ボルト", "ゴム",
                                                           "リバース"};
    if (treatment < 0 || treatment >= kTreatmentCount) {
        return "";
    }
    return language == Language::kJapanese ? kJapanese[treatment] : kEnglish[treatment];
}

}  // namespace keyboard
