// The editor speaks one language at a time: every word it draws has an
// English and a Japanese text, and the Japanese one is not English left over.
#include <gtest/gtest.h>

#include <cstring>

#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2_ui/editor_words.h"

namespace {

// Whether UTF-8 text holds a character of U+3000..U+9FFF: kana, kanji and
// Japanese punctuation (their lead bytes are E3..E9).
bool hasJapanese(const char* text) {
    for (const char* c = text; *c != '\0'; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte >= 0xE3 && byte <= 0xE9) {
            return true;
        }
    }
    return false;
}

// A Japanese text that is a translation: not empty, not the English one, and
// written (at least partly) in Japanese script.
void expectBothLanguages(const char* what, const char* english, const char* japanese) {
    ASSERT_NE(english, nullptr) << what;
    ASSERT_NE(japanese, nullptr) << what;
    EXPECT_GT(std::strlen(english), 0u) << what;
    EXPECT_FALSE(hasJapanese(english)) << what << ": " << english;
    EXPECT_TRUE(hasJapanese(japanese)) << what << ": " << japanese;
}

TEST(EditorWords, EveryWordHasBothLanguages) {
    for (int i = 0; i < editor::kWordCount; ++i) {
        const editor::WordText& text = editor::kWords[i];
        EXPECT_EQ(static_cast<int>(text.word), i) << "the table is out of order at " << i;
        expectBothLanguages(text.english, text.english, text.japanese);
        EXPECT_STREQ(editor::word(text.word, keyboard::Language::kEnglish), text.english);
        EXPECT_STREQ(editor::word(text.word, keyboard::Language::kJapanese), text.japanese);
    }
    // The captions of the instrument's controls, which the editor shows.
    for (const controls::ControlInfo& info : controls::kControls) {
        if (info.group == controls::Group::kInstrument) {
            expectBothLanguages(info.symbol, info.nameEnglish, info.nameJapanese);
        }
    }
    for (int t = 0; t < keyboard::kTreatmentCount; ++t) {
        expectBothLanguages(keyboard::kTreatmentNamesEnglish[t],
                            keyboard::kTreatmentNamesEnglish[t],
                            keyboard::kTreatmentNamesJapanese[t]);
    }
}

}  // namespace
