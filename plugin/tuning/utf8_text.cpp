/*
 * Makes arbitrary bytes into valid UTF-8. sequenceLength measures the well-formed sequence at the
 * front of the remaining bytes. utf8Text then copies that sequence unchanged, or re-encodes the
 * single rejected byte as a two-byte character. storableText refuses text holding a NUL before
 * passing the rest to utf8Text.
 */
#include "plugin/tuning/utf8_text.h"

#include <algorithm>
#include <cstdint>

namespace tuning {
namespace {

// The length of the well-formed UTF-8 sequence at the start of `text`, or 0:
// no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t sequenceLength(std::string_view text) {
    // Callers must pass non-empty text, since byte(0) is read unchecked; utf8Text only calls this
    // while bytes remain.
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const auto continuation = [&](std::size_t i) {
        // A sequence cut short by the end of text counts as malformed, so nothing past the end is
        // read.
        return i < text.size() && (byte(i) & 0xC0) == 0x80;
    };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
        return 1;
    }
    // 0xC0 and 0xC1 could only encode values below 0x80, and a lone continuation byte 0x80 to 0xBF
    // falls through to the final return of 0.
    if (lead >= 0xC2 && lead <= 0xDF) {
        return continuation(1) ? 2 : 0;
    }
    if (lead >= 0xE0 && lead <= 0xEF) {
        if (!continuation(1) || !continuation(2)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        const bool overlong = lead == 0xE0 && second < 0xA0;
        const bool surrogate = lead == 0xED && second >= 0xA0;
        return overlong || surrogate ? 0 : 3;
    }
    if (lead >= 0xF0 && lead <= 0xF4) {
        if (!continuation(1) || !continuation(2) || !continuation(3)) {
            return 0;
        }
        const std::uint8_t second = byte(1);
        const bool overlong = lead == 0xF0 && second < 0x90;
        const bool tooLarge = lead == 0xF4 && second >= 0x90;
        return overlong || tooLarge ? 0 : 4;
    }
    return 0;
}

}  // namespace

std::string utf8Text(std::string_view bytes, bool& recoded) {
    recoded = false;
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const std::size_t length = sequenceLength(bytes);
        if (length > 0) {
            out.append(bytes.substr(0, length));
            bytes.remove_prefix(length);
            continue;
        }
        const auto latin1 = static_cast<std::uint8_t>(bytes.front());
        // Only bytes 0x80 to 0xFF get here, since ASCII is always accepted. For example, 0xE9
        // becomes 0xC0|3 = 0xC3, then 0x80|0x29 = 0xA9.
        out += static_cast<char>(0xC0 | (latin1 >> 6));
        out += static_cast<char>(0x80 | (latin1 & 0x3F));
        bytes.remove_prefix(1);
        recoded = true;
    }
    return out;
}

TuningResult<std::string> storableText(std::string_view bytes, const std::string& fileName,
                                       bool& recoded) {
    recoded = false;
    if (const std::size_t nul = bytes.find('\0'); nul != std::string_view::npos) {
        const auto line = 1 + std::count(bytes.begin(), bytes.begin() + nul, '\n');
        return TuningError{fileName, static_cast<int>(line), "a NUL byte: a tuning file is text"};
    }
    return utf8Text(bytes, recoded);
}

}  // namespace tuning
