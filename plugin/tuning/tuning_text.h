// The lines and numbers of the Scala scale and keyboard map formats, shared by
// both readers. Independent of the process locale, because a host may have
// switched the decimal separator to a comma. Thread: any; a TuningLines object:
// owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tuning {

// Walks the lines of a file's text, numbered from 1. A line ends at LF, CR LF
// or a lone CR (files saved on old Macs);
// a UTF-8 byte order mark before the first line is dropped, since editors add
// one that would otherwise turn a first comment into text.
class TuningLines {
  public:
    explicit TuningLines(std::string_view text);

    // The next line whose first character is not '!' (a comment), blank lines
    // included: the scale's description may be blank. False at the end.
    bool nextText(std::string_view& line);

    // The next line that holds a value: neither a comment (its first non-blank
    // character '!') nor blank. `line` starts at its first non-blank character.
    bool nextValue(std::string_view& line);

    // The number of the line last returned; after the end, one past the last
    // line, which is where an error about missing lines points.
    int lineNumber() const { return line_; }

  private:
    bool nextRaw(std::string_view& line);

    std::string_view rest_;
    int line_ = 0;
    bool ended_ = false;
};

// The first whitespace-separated word of a line; a value's line may go on with
// any text, which the formats ignore.
std::string_view firstWord(std::string_view line);

enum class NumberStatus { kOk, kNotANumber, kOutOfRange };

// A whole number written as an optional sign and decimal digits, all of `word`.
NumberStatus parseWhole(std::string_view word, std::int64_t& value);

// A decimal number: an optional sign, digits with at most one '.', at least one
// digit, all of `word` (no exponent, no "inf" or "nan": the formats have none).
NumberStatus parseDecimal(std::string_view word, double& value);

// value / divisor rounded down, so that degrees and keys below zero fall into
// the periods and patterns below. divisor != 0.
constexpr std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
    const std::int64_t quotient = value / divisor;
    return (value % divisor != 0 && (value < 0) != (divisor < 0)) ? quotient - 1 : quotient;
}

// `word` quoted for a message: printable ASCII kept, any other byte shown as
// '?', cut after a few dozen characters, so a junk file cannot put control
// codes or a megabyte of text into a log.
std::string quoted(std::string_view word);

}  // namespace tuning
