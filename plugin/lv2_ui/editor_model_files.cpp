// The editor's tuning files: what the instrument names and refuses, and the
// choice of another file through the host's dialog or the editor's chooser.
#include <cstdlib>

#include "plugin/lv2_ui/editor_model.h"
#include "plugin/lv2_ui/editor_words.h"

namespace editor {

void EditorModel::fileNamed(FileKind kind, const std::string& path) {
    std::string& file = files_[static_cast<int>(kind)];
    if (file != path) {
        file = path;
        damage_.files = true;
    }
}

void EditorModel::fileFailed(FileKind kind, const std::string& reason) {
    failure_ = std::string(word(kind == FileKind::kScale ? Word::kScaleFailed : Word::kKeymapFailed,
                                language_)) +
               "  " + reason;
    damage_.status = true;
}

std::string EditorModel::fileLabel(FileKind kind) const {
    const std::string& path = filePath(kind);
    if (path.empty()) {
        return word(Word::kNoFile, language_);
    }
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void EditorModel::chooseFile(FileKind kind) {
    if (sink_.requestFile(kind)) {
        return;  // the host's own dialog
    }
    const char* home = std::getenv("HOME");
    chooser_.open(kind, filePath(kind), home != nullptr && home[0] == '/' ? home : "/");
    releaseHeldNote();
    hovered_ = -1;
    damage_.all = true;
}

void EditorModel::sendFile(FileKind kind, const std::string& path) {
    if (!failure_.empty()) {
        failure_.clear();
        damage_.status = true;
    }
    sink_.sendFile(kind, path);
}

void EditorModel::chooserKey(ChooserKey key) {
    if (!chooser_.isOpen()) {
        return;
    }
    std::optional<std::string> chosen;
    switch (key) {
        case ChooserKey::kAccept:
            chosen = chooser_.accept();
            break;
        case ChooserKey::kClose:
            chooser_.close();
            damage_.all = true;
            return;
        case ChooserKey::kErase:
            chooser_.erase();
            break;
        case ChooserKey::kUp:
            chooser_.moveHighlight(-1);
            break;
        case ChooserKey::kDown:
            chooser_.moveHighlight(+1);
            break;
    }
    damage_.chooser = true;
    if (chosen) {
        const FileKind kind = chooser_.kind();
        chooser_.close();
        damage_.all = true;
        sendFile(kind, *chosen);
    }
}

void EditorModel::chooserType(const std::string& text) {
    if (chooser_.isOpen() && !text.empty()) {
        chooser_.type(text);
        damage_.chooser = true;
    }
}

void EditorModel::pressChooser(const EditorLayout& layout, double x, double y) {
    if (!layout.chooser.contains(x, y)) {
        // A click elsewhere closes it, as a menu closes.
        chooser_.close();
        damage_.all = true;
        return;
    }
    const int row = layout.chooserRowAt(x, y);
    if (row < 0) {
        return;
    }
    const std::optional<std::string> chosen = chooser_.pick(chooser_.firstShown() + row);
    damage_.chooser = true;
    if (chosen) {
        const FileKind kind = chooser_.kind();
        chooser_.close();
        damage_.all = true;
        sendFile(kind, *chosen);
    }
}

}  // namespace editor
