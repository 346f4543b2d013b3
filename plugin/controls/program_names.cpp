/*
 * Reads a set's program names from its text file. Only lines beginning with 'P' count, and each
 * name is the fourth comma-separated field, trimmed and converted from Latin-1 to UTF-8. An empty
 * name becomes "Program N", numbered by its position among the names read. A file that cannot be
 * opened gives no names, because the first getline fails.
 */
#include "plugin/controls/program_names.h"

#include <fstream>

#include "plugin/controls/control_table.h"

namespace controls {

namespace {

// The set's texts are Latin-1.
std::string latin1ToUtf8(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Each byte from 0x80 to 0xFF becomes two UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::vector<std::string> readProgramNames(const std::filesystem::path& file) {
    std::vector<std::string> names;
    std::ifstream in(file, std::ios::binary);
    std::string line;
    // A set's file is small; a huge one (a wrong file) is not read to its end.
    constexpr std::size_t kMaxLines = 100000;
    // Stops after maximum + 1 names, that is 129, one for each program value from 0 to 128.
    for (std::size_t n = 0;
         n < kMaxLines &&
         names.size() <= static_cast<std::size_t>(info(Control::kProgram).maximum) &&
         std::getline(in, line);
         ++n) {
        // Drops a CR left by CRLF line ends.
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) {
            line.pop_back();
        }
        if (line.empty() || line[0] != 'P') {
            continue;
        }
        std::size_t fieldStart = 0;
        int field = 0;
        // Skips three commas. In "P,1,2,Grand,x" the name is "Grand".
        while (field < 3) {
            const std::size_t comma = line.find(',', fieldStart);
            if (comma == std::string::npos) {
                break;
            }
            fieldStart = comma + 1;
            ++field;
        }
        if (field < 3) {
            continue;
        }
        // When no comma follows, npos makes substr take the rest of the line.
        const std::size_t nameEnd = line.find(',', fieldStart);
        std::string name = trimmed(line.substr(fieldStart, nameEnd - fieldStart));
        if (name.empty()) {
            // names.size() is the position this name takes, so a blank fourth entry becomes
            // "Program 3".
            name = "Program " + std::to_string(names.size());
        }
        names.push_back(latin1ToUtf8(name));
    }
    return names;
}

}  // namespace controls
