/*
 * Turns a tuning file's text into a TuningFile that is handed to run() whole, and frees a restore
 * that run() never took. The text is first made storable and then parsed as a scale or a keyboard
 * map according to `kind`. Any failure sets `error` and yields null, so the caller gets either a
 * complete file or nothing.
 */
#include "plugin/lv2/tuning_jobs.h"

#include "plugin/tuning/utf8_text.h"

std::unique_ptr<TuningFile> parseTuningFile(TuningFileKind kind, std::string path, std::string text,
                                            std::string& error) {
    // Sessions and presets hold the text in UTF-8 Turtle, where one stray
    // Latin-1 byte would make the whole saved file unreadable.
    bool recoded = false;
    auto stored = tuning::storableText(text, path, recoded);
    if (!stored.ok()) {
        error = stored.error().text();
        return nullptr;
    }
    // The recoded text replaces the caller's, so the parser and the stored copy see the same
    // bytes.
    text = std::move(stored).value();
    auto file = std::make_unique<TuningFile>();
    file->kind = kind;
    if (kind == TuningFileKind::kScale) {
        auto scale = tuning::parseScale(text, path);
        if (!scale.ok()) {
            error = scale.error().text();
            return nullptr;
        }
        file->scale = std::move(scale).value();
    } else {
        auto map = tuning::parseKeyboardMap(text, path);
        if (!map.ok()) {
            error = map.error().text();
            return nullptr;
        }
        file->map = std::move(map).value();
    }
    file->path = std::move(path);
    file->text = std::move(text);
    return file;
}

void discardRestoredTuning(RestoredTuning* restored) {
    if (restored == nullptr) {
        return;
    }
    // Both kinds' files go with the record, since run() never put them in play; deleting a null
    // slot does nothing.
    delete restored->files[0];
    delete restored->files[1];
    delete restored;
}
