// The folders of the source tree and what each may include: the libraries'
// one-way order, the Qt boundary, and the scan that finds every include that
// crosses them.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct FolderRule {
    // A folder relative to the tree's root; it governs its subfolders too
    // unless one of them has a rule of its own.
    std::string_view folder;
    // Folders (or single headers) whose files it may include, beside its own.
    std::vector<std::string_view> mayInclude;
    // Whether it may include Qt, directly or through a header of a folder that does.
    bool qt = false;
};

// The table the source tree is checked against.
const std::vector<FolderRule>& includeLayers();

struct LayerViolation {
    std::string file;  // relative to the root
    int line = 0;
    std::string include;  // as written
    std::string reason;

    // "file:line: includes <...>: reason"
    std::string text() const;
};

// Every include under root's plugin/, app/, tools/, tests/, bench/ and fuzz/
// that the rules do not allow, in path and line order; a C++ file in a folder
// no rule covers is a violation of its own.
std::vector<LayerViolation> findLayerViolations(const std::filesystem::path& root,
                                                const std::vector<FolderRule>& rules);
