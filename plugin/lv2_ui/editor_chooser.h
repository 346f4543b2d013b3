// The editor's own file chooser, for hosts that cannot show theirs: a path
// field the musician types into, and the list of the folder's subfolders and
// files of one kind (.scl or .kbm) whose names start with what follows the
// field's last '/'. A click or Enter on a folder opens it; on a file, or Enter
// on a typed path, chooses it. Free of X and cairo. The folder is read when
// the field names another one (a bounded listing, on the UI thread, never
// near render).
//
// Thread: UI, for every member.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/lv2_ui/editor_layout.h"

namespace editor {

class FileChooser {
  public:
    // A folder lists at most this many entries (the rest are left out, and
    // typing narrows the list).
    static constexpr int kMaxEntries = 2000;

    struct Entry {
        std::string name;  // ".." for the parent folder
        bool folder = false;
    };

    // Opens on the folder of `path` (a file's or a folder's, absolute), or
    // on `fallback` where `path` is empty.
    void open(FileKind kind, const std::string& path, const std::string& fallback);
    void close();
    bool isOpen() const { return open_; }
    FileKind kind() const { return kind_; }

    // The path field.
    const std::string& text() const { return text_; }
    // Typed UTF-8 text, added at the end of the field.
    void type(std::string_view text);
    // Backspace: the field's last character.
    void erase();

    // What the list shows, folders first, each group sorted by name.
    const std::vector<Entry>& shown() const { return shown_; }
    // The entry Up and Down move to, -1 for none (Enter takes the field).
    int highlighted() const { return highlighted_; }
    void moveHighlight(int delta);
    // The first entry the list shows, and a scroll of `rows` (visible: how
    // many rows fit).
    int firstShown() const { return first_; }
    void scroll(int rows, int visible);
    // The folder listed, ending in '/'; empty when the field names none.
    const std::string& folder() const { return folder_; }

    // Enter: the highlighted entry, or else the field. A folder is opened
    // and nullopt returned; a file's absolute path is returned.
    std::optional<std::string> accept();
    // A click on entry `index` of shown().
    std::optional<std::string> pick(int index);

  private:
    void update();
    void openFolder(const std::string& folder);

    bool open_ = false;
    FileKind kind_ = FileKind::kScale;
    std::string text_;
    std::string folder_;  // what `entries_` lists
    std::vector<Entry> entries_;
    std::vector<Entry> shown_;
    int highlighted_ = -1;
    int first_ = 0;
};

// The extension of a kind's files, with its dot.
const char* fileExtension(FileKind kind);

}  // namespace editor
