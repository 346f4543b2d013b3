#include "plugin/lv2_ui/editor_words.h"

namespace editor {

const WordText kWords[kWordCount] = {
    {Word::kHint,
     "Click a key to select and play it.  Keys: arrows move, 0\u20134 treatment, "
     "+ \u2212 strength, Delete clears.",
     "鍵をクリックすると選んで鳴らします。  キー: 矢印で移動、0\u20134 で仕掛け、"
     "+ \u2212 で強さ、Delete で解除。"},
    {Word::kStrength, "Strength", "強さ"},
    {Word::kClearAll, "Clear all", "すべて解除"},
    {Word::kSemitones, "semitones", "半音"},
};

const char* word(Word word, keyboard::Language language) {
    const WordText& text = kWords[static_cast<int>(word)];
    return language == keyboard::Language::kJapanese ? text.japanese : text.english;
}

const char* controlCaption(controls::Control control, keyboard::Language language) {
    const controls::ControlInfo& info = controls::info(control);
    return language == keyboard::Language::kJapanese ? info.nameJapanese : info.nameEnglish;
}

}  // namespace editor
