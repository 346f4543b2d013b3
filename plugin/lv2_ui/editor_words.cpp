/*
 * Holds the editor's own words in English and Japanese and looks up either these words or an
 * instrument control's caption for a language. Any language other than Japanese gets the English
 * text.
 */
#include "plugin/lv2_ui/editor_words.h"

namespace editor {

// Entries must stay in the order of Word, because word() indexes this array by the enum's value
// and never reads the word field.
const WordText kWords[kWordCount] = {
    {Word::kHint,
     "Click a key to select and play it.  Keys: arrows move, 0\u20134 treatment, "
     "+ \u2212 strength, Delete clears.",
     "鍵をクリックすると選んで鳴らします。  キー: 矢印で移動、0\u20134 で仕掛け、"
     "+ \u2212 で強さ、Delete で解除。"},
    {Word::kStrength, "Strength", "強さ"},
    {Word::kClearAll, "Clear all", "すべて解除"},
    {Word::kSemitones, "semitones", "半音"},
    {Word::kSustain, "Sustain", "ダンパー"},
    {Word::kSostenuto, "Sostenuto", "ソステヌート"},
    {Word::kSoft, "Soft", "ソフト"},
    {Word::kScale, "Scale", "音律"},
    {Word::kKeymap, "Key map", "鍵盤マップ"},
    {Word::kNoFile, "none", "なし"},
    {Word::kScaleFailed, "The scale could not be loaded; the tuning in use stays.",
     "音律を読み込めません。使用中の調律のままです。"},
    {Word::kKeymapFailed, "The key map could not be loaded; the map in use stays.",
     "鍵盤マップを読み込めません。使用中のマップのままです。"},
    {Word::kChooseScale, "Choose a scale (.scl)", "音律を選ぶ (.scl)"},
    {Word::kChooseKeymap, "Choose a key map (.kbm)", "鍵盤マップを選ぶ (.kbm)"},
    {Word::kChooserHint, "Type a path or click a file.  Enter loads, Escape closes.",
     "パスを入力するか、ファイルをクリック。  Enter で読み込み、Escape で閉じます。"},
    {Word::kNoFiles, "No matching files here.", "該当するファイルがありません。"},
};

const char* word(Word word, keyboard::Language language) {
    const WordText& text = kWords[static_cast<int>(word)];
    return language == keyboard::Language::kJapanese ? text.japanese : text.english;
}

const char* controlCaption(controls::Control control, keyboard::Language language) {
    // Captions come from the control table's entry for the control, not from kWords.
    const controls::ControlInfo& info = controls::info(control);
    return language == keyboard::Language::kJapanese ? info.nameJapanese : info.nameEnglish;
}

}  // namespace editor
