/*
 * Reads the text of a .scl file into a Scale and gives the cents of any degree. parseScale walks
 * the text with TuningLines: the first non-comment line is the description, the next value line is
 * the note count, and then each value line holds one pitch. pitchCents turns each pitch into cents
 * and hands words without a '.' to ratioCents. The first bad line stops the read with a
 * TuningError naming that line. degreeCents relies on the parser's rule of at least one pitch and
 * a period above zero.
 */
#include "plugin/tuning/scala_scale.h"

#include <cmath>
#include <optional>

#include "plugin/tuning/tuning_text.h"

namespace tuning {

namespace {

// The pitch of a ratio "n/d" or a whole number "n", in cents; or why it is none.
std::optional<std::string> ratioCents(std::string_view word, double& cents) {
    // Without a slash find gives npos, so substr(0, npos) takes the whole word and the denominator
    // reads as "1": "2" becomes 2/1, 1200 cents.
    const std::size_t slash = word.find('/');
    const std::string_view numeratorText = word.substr(0, slash);
    const std::string_view denominatorText =
        slash == std::string_view::npos ? std::string_view("1") : word.substr(slash + 1);
    std::int64_t numerator = 0;
    std::int64_t denominator = 0;
    const NumberStatus numeratorStatus = parseWhole(numeratorText, numerator);
    const NumberStatus denominatorStatus = parseWhole(denominatorText, denominator);
    // "Not a number" is checked before "out of range", so a word with both faults is reported as
    // unreadable, e.g. "3/" with its empty denominator.
    if (numeratorStatus == NumberStatus::kNotANumber ||
        denominatorStatus == NumberStatus::kNotANumber) {
        return quoted(word) +
               " is not a pitch: write cents with a decimal point (701.955) or a ratio (3/2, "
               "or a whole number such as 2)";
    }
    if (numeratorStatus == NumberStatus::kOutOfRange ||
        denominatorStatus == NumberStatus::kOutOfRange) {
        return "the ratio " + quoted(word) + " has a number too large to read";
    }
    if (denominator == 0) {
        return "the ratio " + quoted(word) + " divides by zero";
    }
    // parseWhole accepts a sign, so "-3/2" and "3/-2" parse and are refused here; the log2 below
    // needs a ratio above zero.
    if (numerator < 0 || denominator < 0) {
        return "the ratio " + quoted(word) + " is negative; a pitch's ratio is above zero";
    }
    if (numerator == 0) {
        return "the ratio " + quoted(word) + " is zero; a pitch's ratio is above zero";
    }
    // Example: "3/2" gives 1200 * log2(1.5), about 701.955 cents; numbers above 2^53 may round
    // when converted to double.
    cents = 1200.0 * std::log2(static_cast<double>(numerator) / static_cast<double>(denominator));
    return std::nullopt;
}

// The pitch a line's first word writes, in cents; or why it is none.
std::optional<std::string> pitchCents(std::string_view word, double& cents) {
    // Any '.' makes the word cents, so "2.0" is 2 cents, not the ratio 2/1.
    if (word.find('.') == std::string_view::npos) {
        return ratioCents(word, cents);
    }
    switch (parseDecimal(word, cents)) {
        case NumberStatus::kOk:
            // A finite value beyond kMaxScaleCents falls through to the same out-of-range message
            // as a value from_chars could not hold.
            if (std::fabs(cents) <= kMaxScaleCents) {
                return std::nullopt;
            }
            [[fallthrough]];
        case NumberStatus::kOutOfRange:
            return "the pitch " + quoted(word) + " is out of range (at most 1000000 cents)";
        case NumberStatus::kNotANumber:
            break;
    }
    return quoted(word) + " is not a pitch: cents are written as digits with one decimal point " +
           "(701.955)";
}

}  // namespace

// Example with a 12-note scale: degree -1 gives periods = floorDivide(-1, 12) = -1 and step = 11,
// so the result is cents[10] minus one period; step 0 is the 1/1, which the vector leaves out.
double Scale::degreeCents(std::int64_t degree) const {
    const std::int64_t size = static_cast<std::int64_t>(cents.size());
    const std::int64_t periods = floorDivide(degree, size);
    const std::int64_t step = degree - periods * size;
    return static_cast<double>(periods) * period() + (step == 0 ? 0.0 : cents[step - 1]);
}

TuningResult<Scale> parseScale(std::string_view text, std::string_view fileName) {
    const auto fail = [&](int line, std::string message) {
        return TuningError{std::string(fileName), line, std::move(message)};
    };
    TuningLines lines(text);
    std::string_view line;
    Scale scale;

    // nextText returns blank lines, so a blank description is accepted; only an empty or
    // all-comment text fails, with lineNumber one past the last line.
    if (!lines.nextText(line)) {
        return fail(
            lines.lineNumber(),
            std::string(text.empty() ? "the file is empty" : "the file holds only comments") +
                "; a scale begins with a description line, then its note count");
    }
    scale.description = std::string(line);

    if (!lines.nextValue(line)) {
        return fail(lines.lineNumber(),
                    "the file ends before the note count, the line after the description");
    }
    // Kept because later reads move lineNumber on, while the message about a short file still
    // cites the count's own line.
    const int countLine = lines.lineNumber();
    const std::string_view countWord = firstWord(line);
    std::int64_t count = 0;
    const NumberStatus countStatus = parseWhole(countWord, count);
    if (countStatus == NumberStatus::kNotANumber) {
        return fail(countLine, "the note count " + quoted(countWord) + " is not a whole number");
    }
    // Counts above kMaxScaleNotes are refused before the reserve below, which bounds the memory a
    // file can ask for.
    if (countStatus == NumberStatus::kOutOfRange || count > kMaxScaleNotes) {
        return fail(countLine, "the note count " + quoted(countWord) + " is more than the " +
                                   std::to_string(kMaxScaleNotes) + " notes a scale may have");
    }
    // A count of at least one keeps cents non-empty, which period() and degreeCents need.
    if (count < 1) {
        return fail(countLine, "the note count is " + quoted(countWord) +
                                   "; a scale needs at least one pitch, its period");
    }

    scale.cents.reserve(static_cast<std::size_t>(count));
    std::string_view lastWord;
    // Each pass takes one value line; nextValue skips comments and blank lines between pitches,
    // and lines after the last pitch are never read.
    while (static_cast<std::int64_t>(scale.cents.size()) < count) {
        if (!lines.nextValue(line)) {
            return fail(lines.lineNumber(),
                        "the file ends after " + std::to_string(scale.cents.size()) + " of the " +
                            std::to_string(count) + " pitches the note count on line " +
                            std::to_string(countLine) + " announces");
        }
        lastWord = firstWord(line);
        double cents = 0.0;
        if (auto error = pitchCents(lastWord, cents)) {
            return fail(lines.lineNumber(), std::move(*error));
        }
        scale.cents.push_back(cents);
    }
    // A period of zero or below, e.g. a last pitch of 1/1 or -5.0, fails here because degreeCents
    // steps by whole periods.
    if (!(scale.period() > 0.0)) {
        return fail(lines.lineNumber(),
                    "the last pitch " + quoted(lastWord) +
                        " is the scale's period and must lie above the first degree (1/1)");
    }
    return scale;
}

}  // namespace tuning
