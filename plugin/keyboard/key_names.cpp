/*
 * Turns MIDI notes and treatment numbers into display names, checking the range before indexing
 * the shared tables; note 61 gives "C#" plus 61 / 12 - 1 = 4, so "C#4".
 */
#include "plugin/keyboard/key_names.h"

#include "plugin/keyboard/instrument_names.h"

namespace keyboard {

std::string noteName(int note) {
    if (note < 0 || note > 127) {
        return {};
    }
    return std::string(kNoteNames[note % kNotesPerOctave]) +
           std::to_string(note / kNotesPerOctave - 1);
}

const char* treatmentName(int treatment, Language language) {
    if (treatment < 0 || treatment >= kTreatmentCount) {
        return "";
    }
    return language == Language::kJapanese ? kTreatmentNamesJapanese[treatment]
                                           : kTreatmentNamesEnglish[treatment];
}

}  // namespace keyboard
