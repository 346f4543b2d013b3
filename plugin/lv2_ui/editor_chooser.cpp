/*
 * Keeps the state of the editor's file chooser: a path field, the folder it names, that folder's
 * listing, and the part of the listing that matches what follows the last '/'. Every change to the
 * field goes through update(), which rereads the folder only when the folder part changes, then
 * refilters the cached entries and resets the highlight and scroll. accept() and pick() either
 * open a folder, by rewriting the field, or return a file's path. open() sets the kind, and so the
 * extension that update() filters on.
 */
#include "plugin/lv2_ui/editor_chooser.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace editor {

namespace fs = std::filesystem;

namespace {

// Goes through unsigned char, since std::tolower is undefined for negative values other than EOF.
char lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

bool startsWithIgnoringCase(const std::string& text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), text.begin(),
                      [](char a, char b) { return lower(a) == lower(b); });
}

bool endsWithIgnoringCase(const std::string& text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           std::equal(suffix.begin(), suffix.end(), text.end() - static_cast<long>(suffix.size()),
                      [](char a, char b) { return lower(a) == lower(b); });
}

// The folder part of a field's text, up to and with its last '/'.
std::string folderPart(const std::string& text) {
    // For "/usr/share/a.scl" this gives "/usr/share/"; a text without any '/' gives empty, which
    // update() reads as no folder.
    const std::size_t slash = text.rfind('/');
    return slash == std::string::npos ? std::string() : text.substr(0, slash + 1);
}

}  // namespace

const char* fileExtension(FileKind kind) {
    return kind == FileKind::kScale ? ".scl" : ".kbm";
}

void FileChooser::open(FileKind kind, const std::string& path, const std::string& fallback) {
    open_ = true;
    kind_ = kind;
    std::string start = folderPart(path);
    // A relative or empty folder falls back, since the chooser lists only absolute folders.
    if (start.empty() || start[0] != '/') {
        start = fallback;
    }
    // The trailing '/' makes update() take the whole text as the folder and an empty prefix, so
    // the folder's entries are all listed.
    if (start.empty() || start.back() != '/') {
        start += '/';
    }
    text_ = start;
    folder_.clear();
    entries_.clear();
    update();
}

void FileChooser::close() {
    open_ = false;
    entries_.clear();
    shown_.clear();
    folder_.clear();
}

void FileChooser::type(std::string_view text) {
    text_.append(text);
    update();
}

void FileChooser::erase() {
    if (text_.empty()) {
        return;
    }
    // A whole UTF-8 character: its continuation bytes, then its first.
    while (!text_.empty() && (static_cast<unsigned char>(text_.back()) & 0xC0) == 0x80) {
        text_.pop_back();
    }
    if (!text_.empty()) {
        text_.pop_back();
    }
    update();
}

void FileChooser::moveHighlight(int delta) {
    if (shown_.empty()) {
        highlighted_ = -1;
        return;
    }
    const int last = static_cast<int>(shown_.size()) - 1;
    // With nothing highlighted, Down starts at the first entry and Up at the last; otherwise the
    // move stops at either end, e.g. entry 3 of 5 moved by 4 gives 4.
    highlighted_ =
        highlighted_ < 0 ? (delta > 0 ? 0 : last) : std::clamp(highlighted_ + delta, 0, last);
}

void FileChooser::scroll(int rows, int visible) {
    // The list scrolls only until its last entry sits on the last visible row: 30 entries in 10
    // rows allow first entries 0..20, and fewer entries than rows keep it at 0.
    const int most = std::max(0, static_cast<int>(shown_.size()) - std::max(visible, 1));
    first_ = std::clamp(first_ + rows, 0, most);
}

std::optional<std::string> FileChooser::accept() {
    if (highlighted_ >= 0) {
        return pick(highlighted_);
    }
    if (text_.empty() || text_[0] != '/') {
        return std::nullopt;  // only absolute paths: the host's folder means nothing here
    }
    std::error_code error;
    if (fs::is_directory(text_, error)) {
        openFolder(text_);
        return std::nullopt;
    }
    // A file, or no file at all: the instrument says what is wrong with it.
    return text_;
}

std::optional<std::string> FileChooser::pick(int index) {
    if (index < 0 || index >= static_cast<int>(shown_.size())) {
        return std::nullopt;
    }
    const Entry entry = shown_[static_cast<std::size_t>(index)];
    if (entry.name == "..") {
        // folder_ ends in '/', so dropping that and taking the folder part again goes up one
        // level: "/a/b/" becomes "/a/b", then "/a/".
        std::string parent = folder_.substr(0, folder_.size() - 1);
        openFolder(folderPart(parent));
        return std::nullopt;
    }
    if (entry.folder) {
        openFolder(folder_ + entry.name + "/");
        return std::nullopt;
    }
    return folder_ + entry.name;
}

void FileChooser::openFolder(const std::string& folder) {
    text_ = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    update();
}

void FileChooser::update() {
    const std::string folder = text_.empty() || text_[0] != '/' ? std::string() : folderPart(text_);
    // Only a changed folder is read again, so typing the letters of a name just refilters the
    // cached entries.
    if (folder != folder_) {
        folder_ = folder;
        entries_.clear();
        if (!folder_.empty()) {
            if (folder_ != "/") {
                entries_.push_back({"..", true});
            }
            std::error_code error;
            const std::string extension = fileExtension(kind_);
            // An error ends the listing quietly, and at most kMaxEntries entries are kept, ".."
            // among them.
            for (fs::directory_iterator
                     it(folder_, fs::directory_options::skip_permission_denied, error),
                 end;
                 !error && it != end && static_cast<int>(entries_.size()) < kMaxEntries;
                 it.increment(error)) {
                std::string name = it->path().filename().string();
                std::error_code typeError;
                const bool isFolder = it->is_directory(typeError);
                if (isFolder || endsWithIgnoringCase(name, extension)) {
                    entries_.push_back({std::move(name), isFolder});
                }
            }
            // ".." comes first, then folders before files, each group in byte order of name.
            std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
                if (a.name == ".." || b.name == "..") {
                    return a.name == ".." && b.name != "..";
                }
                return a.folder != b.folder ? a.folder : a.name < b.name;
            });
        }
    }
    // The prefix is what follows the folder: for the field "/a/b/sc", the entries of "/a/b/" that
    // start with "sc" in any case are shown.
    const std::string_view prefix = std::string_view(text_).substr(folder_.size());
    shown_.clear();
    for (const Entry& entry : entries_) {
        // Hidden entries only when asked for by name.
        const bool hidden = entry.name[0] == '.' && entry.name != "..";
        if (hidden && (prefix.empty() || prefix[0] != '.')) {
            continue;
        }
        // ".." shows only while nothing is typed after the folder's '/'.
        if (entry.name == ".." ? prefix.empty() : startsWithIgnoringCase(entry.name, prefix)) {
            shown_.push_back(entry);
        }
    }
    // The list has changed, so an old highlight index or scroll position would point at other
    // entries.
    highlighted_ = -1;
    first_ = 0;
}

}  // namespace editor
