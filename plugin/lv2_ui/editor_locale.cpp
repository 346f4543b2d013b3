/*
 * Picks the editor's language from the locale variables: the first one set and not empty decides,
 * and only a value starting with "ja" gives Japanese.
 */
#include "plugin/lv2_ui/editor_locale.h"

#include <cstdlib>
#include <cstring>

namespace editor {

keyboard::Language languageFor(const char* lcAll, const char* lcMessages, const char* lang) {
    for (const char* value : {lcAll, lcMessages, lang}) {
        if (value != nullptr && value[0] != '\0') {
            // Only the first two characters are compared, so "ja_JP.UTF-8" gives Japanese and "C"
            // gives English.
            return std::strncmp(value, "ja", 2) == 0 ? keyboard::Language::kJapanese
                                                     : keyboard::Language::kEnglish;
        }
    }
    return keyboard::Language::kEnglish;
}

keyboard::Language environmentLanguage() {
    return languageFor(std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"), std::getenv("LANG"));
}

}  // namespace editor
