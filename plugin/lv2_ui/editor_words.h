// Every word the editor draws, in English and in Japanese, chosen by the
// language the locale asks for (editor_locale.h). The instrument's controls
// are named by the table of controls (plugin/controls), the treatments and
// notes by plugin/keyboard; this holds the editor's own words. Unit symbols
// (dB, Hz) and note names are the same in either language and are not words.
// Thread: any, for every function.
#pragma once

#include <string>

#include "plugin/controls/control_table.h"
#include "plugin/keyboard/key_names.h"

namespace editor {

enum class Word {
    kHint,       // the status line when no key is under the pointer
    kStrength,   // the selected key's strength
    kClearAll,   // the button that clears every key
    kSemitones,  // the unit of the bend range
    kSustain,    // the pedals' marks
    kSostenuto,
    kSoft,
    kScale,  // the tuning files' captions, in the order of FileKind
    kKeymap,
    kNoFile,       // a file control with no file
    kScaleFailed,  // before the instrument's reason, a file that did not load
    kKeymapFailed,
    kChooseScale,  // the chooser's title, in the order of FileKind
    kChooseKeymap,
    kChooserHint,  // the chooser's help line
    kNoFiles,      // the chooser's list when nothing matches
};
inline constexpr int kWordCount = 16;

struct WordText {
    Word word;
    const char* english;
    const char* japanese;
};

// In the order of Word, UTF-8.
extern const WordText kWords[kWordCount];

const char* word(Word word, keyboard::Language language);

// An instrument control's caption ("Volume", "音量").
const char* controlCaption(controls::Control control, keyboard::Language language);

}  // namespace editor
