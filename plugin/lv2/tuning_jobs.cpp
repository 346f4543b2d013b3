#include "plugin/lv2/tuning_jobs.h"

std::unique_ptr<TuningFile> parseTuningFile(TuningFileKind kind, std::string path, std::string text,
                                            std::string& error) {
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
