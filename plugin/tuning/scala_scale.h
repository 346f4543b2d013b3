// A scale in the Scala .scl format: the pitches of one period above its first
// degree. The reader takes the file's text, so a scale kept in a session's
// state reads the same as one from disk.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "plugin/tuning/tuning_result.h"

namespace tuning {

// More notes than any musical scale needs, and few enough that a hostile
// count cannot make the reader reserve much memory.
constexpr std::int64_t kMaxScaleNotes = 4096;

// The largest pitch in cents a file may write (over 800 octaves): anything
// larger is a mistake, and the bound keeps every sum of pitches exact enough.
constexpr double kMaxScaleCents = 1'000'000.0;

struct Scale {
    std::string description;
    // Degrees 1..n in cents above degree 0 (the 1/1, which the file leaves
    // out); the last is the period, above zero.
    std::vector<double> cents;

    int noteCount() const { return static_cast<int>(cents.size()); }
    double period() const { return cents.back(); }

    // Cents above degree 0 of any degree, negative ones and those beyond the
    // period included: whole periods plus a degree of the file. Needs at
    // least one pitch. Allocates nothing. Thread: any.
    double degreeCents(std::int64_t degree) const;
};

// Reads a scale from the text of a .scl file:
//   - lines whose first character is '!' are comments;
//   - the first other line is the description (it may be blank);
//   - the next holds the note count n, 1 to kMaxScaleNotes;
//   - the next n hold the pitches: with a '.' in cents, otherwise a ratio
//     "n/d" or a whole number "n", above zero; text after the pitch is
//     ignored; the last is the period and must lie above the first degree.
// Blank lines among the numbers are skipped; lines after the last pitch are
// ignored. `fileName` goes into the error. Thread: any but render
// (it allocates).
TuningResult<Scale> parseScale(std::string_view text, std::string_view fileName = {});

}  // namespace tuning
