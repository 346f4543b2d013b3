// Which language the editor speaks: Japanese under a Japanese locale, English
// otherwise. Thread: any.
#pragma once

#include "plugin/keyboard/key_names.h"

namespace editor {

// The locale's language as POSIX picks the messages' locale: the first of
// LC_ALL, LC_MESSAGES and LANG that is set and not empty. Any may be null.
keyboard::Language languageFor(const char* lcAll, const char* lcMessages, const char* lang);

// languageFor over the process's environment.
keyboard::Language environmentLanguage();

}  // namespace editor
