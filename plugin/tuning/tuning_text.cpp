/*
 * Splits tuning-file text into lines and reads the words and numbers on them without regard to the
 * process locale. TuningLines keeps a view of the unread text and a line counter: nextRaw cuts one
 * line per call, and the two public walkers skip comments, plus blank lines for values. firstWord,
 * parseWhole and parseDecimal turn the start of a line into a number through from_chars, which
 * ignores the locale, and quoted shapes a word for an error message. The returned views point into
 * the caller's text, which must outlive them.
 */
#include "plugin/tuning/tuning_text.h"

#include <charconv>
#include <cmath>
#include <system_error>

namespace tuning {

namespace {

// '\n' is not blank here; firstWord checks for it separately.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\r';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

std::string_view trimStart(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && isBlank(text[i])) {
        ++i;
    }
    return text.substr(i);
}

}  // namespace

TuningLines::TuningLines(std::string_view text) : rest_(text) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    if (rest_.substr(0, kByteOrderMark.size()) == kByteOrderMark) {
        rest_.remove_prefix(kByteOrderMark.size());
    }
}

bool TuningLines::nextRaw(std::string_view& line) {
    if (ended_) {
        // Stays one past the last line.
        return false;
    }
    // line_ also counts up on the call that finds the end, which is how lineNumber points one past
    // the last line; ended_ then stops any further counting.
    ++line_;
    // Empty once the text is used up, whether or not its last line had a break.
    if (rest_.empty()) {
        ended_ = true;
        return false;
    }
    const std::size_t end = rest_.find_first_of("\r\n");
    line = rest_.substr(0, end);
    if (end == std::string_view::npos) {
        rest_ = std::string_view();
    } else {
        // A CR followed by LF is one break, as is a lone CR or LF; "a\r\nb" yields "a" then "b",
        // with no empty line between.
        const bool crlf = rest_[end] == '\r' && end + 1 < rest_.size() && rest_[end + 1] == '\n';
        rest_.remove_prefix(end + (crlf ? 2 : 1));
    }
    return true;
}

bool TuningLines::nextText(std::string_view& line) {
    while (nextRaw(line)) {
        // Only a '!' in the first column marks a comment here; the line is not trimmed, so the
        // description keeps its leading blanks.
        if (line.empty() || line.front() != '!') {
            return true;
        }
    }
    return false;
}

bool TuningLines::nextValue(std::string_view& line) {
    while (nextRaw(line)) {
        // Trimmed before the check, so an indented '!' is a comment too and a line of only
        // whitespace counts as blank.
        line = trimStart(line);
        if (!line.empty() && line.front() != '!') {
            return true;
        }
    }
    return false;
}

std::string_view firstWord(std::string_view line) {
    line = trimStart(line);
    std::size_t end = 0;
    while (end < line.size() && !isBlank(line[end]) && line[end] != '\n') {
        ++end;
    }
    return line.substr(0, end);
}

NumberStatus parseWhole(std::string_view word, std::int64_t& value) {
    std::string_view digits = word;
    // The sign is dropped only to check that the rest is all digits; a bare "+" or "-" leaves
    // nothing and fails.
    const bool negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        digits.remove_prefix(1);
    }
    if (digits.empty()) {
        return NumberStatus::kNotANumber;
    }
    for (char c : digits) {
        if (!isDigit(c)) {
            return NumberStatus::kNotANumber;
        }
    }
    // Parsed with its sign, so the most negative value is in range too.
    std::string_view signedDigits = negative ? word : digits;
    const auto [end, error] =
        std::from_chars(signedDigits.data(), signedDigits.data() + signedDigits.size(), value);
    if (error == std::errc::result_out_of_range) {
        return NumberStatus::kOutOfRange;
    }
    return error == std::errc() && end == signedDigits.data() + signedDigits.size()
               ? NumberStatus::kOk
               : NumberStatus::kNotANumber;
}

NumberStatus parseDecimal(std::string_view word, double& value) {
    std::string_view number = word;
    bool negative = false;
    if (!number.empty() && (number.front() == '-' || number.front() == '+')) {
        negative = number.front() == '-';
        number.remove_prefix(1);
    }
    int digits = 0;
    int points = 0;
    for (char c : number) {
        if (isDigit(c)) {
            ++digits;
        } else if (c == '.') {
            ++points;
        } else {
            return NumberStatus::kNotANumber;
        }
    }
    // At least one digit and at most one point: "." and "1.2.3" fail here, while ".5" and "5."
    // pass.
    if (digits == 0 || points > 1) {
        return NumberStatus::kNotANumber;
    }
    double magnitude = 0.0;
    // chars_format::fixed rules out exponents; the sign was removed above and is put back after
    // the parse.
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(),
                                              magnitude, std::chars_format::fixed);
    // A digit string too large for a double is reported as out of range rather than returned as
    // infinity.
    if (error == std::errc::result_out_of_range || !std::isfinite(magnitude)) {
        return NumberStatus::kOutOfRange;
    }
    if (error != std::errc() || end != number.data() + number.size()) {
        return NumberStatus::kNotANumber;
    }
    value = negative ? -magnitude : magnitude;
    return NumberStatus::kOk;
}

std::string quoted(std::string_view word) {
    constexpr std::size_t kShown = 40;
    std::string out = "\"";
    // Each byte is checked on its own, so a multi-byte UTF-8 character shows as several '?'.
    for (std::size_t i = 0; i < word.size() && i < kShown; ++i) {
        const char c = word[i];
        out += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    if (word.size() > kShown) {
        out += "...";
    }
    return out + "\"";
}

}  // namespace tuning
