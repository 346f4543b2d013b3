// Names shown to the musician: notes as "C4" / "C#4" (MIDI 60 is C4, 21 is A0)
// and the treatments in English or in the desktop program's Japanese.
// Thread: any, for every function.
#pragma once

#include <string>

namespace keyboard {

enum class Language { kEnglish, kJapanese };

// "C4", "C#4", "A0", "C-1" for MIDI 0; empty outside 0..127.
std::string noteName(int note);

// The treatment's name (0 none .. 4 reverse), UTF-8; empty for any other value.
const char* treatmentName(int treatment, Language language);

}  // namespace keyboard
