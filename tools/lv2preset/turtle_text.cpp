/*
 * Escapes text for a Turtle file, one byte at a time. turtleString quotes a string literal and
 * leaves non-ASCII bytes, which are UTF-8, as they are. fileUri turns an absolute path into a file
 * URI, percent-encoding every byte outside a small kept set.
 */
#include "tools/lv2preset/turtle_text.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lv2preset {

std::string turtleString(std::string_view utf8) {
    std::string out = "\"";
    out.reserve(utf8.size() + 2);
    for (const char c : utf8) {
        const auto byte = static_cast<std::uint8_t>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(byte));
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string fileUri(std::string_view absolutePath) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    // RFC 3986's unreserved characters, the path's own '/' and the sub-delims
    // that need no escape in a path and none in Turtle's <...>.
    static constexpr const char* kKept = "-._~/!$&'()*+,;=:@";
    std::string out = "file://";
    for (const char c : absolutePath) {
        const auto byte = static_cast<std::uint8_t>(c);
        const bool alphanumeric =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        // The byte != 0 test is needed because strchr also matches the terminating NUL, which
        // would keep a 0 byte unescaped. For example, a space becomes %20 and 0xC3 becomes %C3.
        if (alphanumeric || (byte != 0 && std::strchr(kKept, c) != nullptr)) {
            out += c;
        } else {
            out += '%';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        }
    }
    return out;
}

}  // namespace lv2preset
