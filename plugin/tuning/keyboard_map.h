// A keyboard map in the Scala .kbm format: which scale degree each MIDI key
// plays, and the frequency that anchors the scale. The reader takes the file's
// text, so a map kept in a session's state reads the same as one from disk.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "plugin/tuning/tuning_result.h"

namespace tuning {

// The longest mapping pattern: far beyond the 128 keys it can reach, and small
// enough that a hostile size cannot make the reader reserve much memory.
constexpr std::int64_t kMaxMapSize = 4096;

// The largest scale degree a mapping entry or the period degree may name.
constexpr std::int64_t kMaxMapDegree = 1'000'000;

// Its defaults are those of a linear map with A4 at 440 Hz; buildTuningTable's
// map when none is loaded differs (it anchors the scale at middle C).
struct KeyboardMap {
    // An entry of `mapping` whose key is unmapped ("x"): it makes no sound.
    static constexpr std::int32_t kUnmapped = INT32_MIN;

    // Keys in one pattern; 0 maps key k to degree k - middleNote ("linear").
    int mapSize = 0;
    // Keys outside firstNote..lastNote are unmapped.
    int firstNote = 0;
    int lastNote = 127;
    // The key that plays the first entry of the mapping (degree 0 if linear).
    int middleNote = 60;
    // The key tuned to referenceFrequency, in Hz.
    int referenceNote = 69;
    double referenceFrequency = 440.0;
    // The degree one pattern lies above the previous one (the period of the
    // pattern: usually the scale's note count).
    std::int32_t periodDegree = 12;
    // mapSize entries, each a scale degree or kUnmapped; entries the file
    // leaves out at the end are kUnmapped.
    std::vector<std::int32_t> mapping;

    // The scale degree `note` plays through the pattern, whatever firstNote
    // and lastNote say; none if its entry is unmapped. Allocates nothing.
    // Thread: any.
    std::optional<std::int64_t> patternDegree(int note) const;

    // The degree `note` plays, or none if it makes no sound (unmapped, or
    // outside firstNote..lastNote). Allocates nothing. Thread: any.
    std::optional<std::int64_t> degreeOf(int note) const;
};

// Reads a keyboard map from the text of a .kbm file. After '!' comments and
// blank lines, one value a line (text after it is ignored): the map size
// (0..kMaxMapSize), the first and last notes to map, the middle note, the
// reference note (MIDI notes 0..127, first <= last), the reference frequency
// in Hz (above zero), the period degree (0..kMaxMapDegree), then up to
// map-size entries, each a scale degree or "x" for an unmapped key. The
// reference note must fall on a mapped entry, since its frequency would tune
// nothing otherwise. Lines after the last entry are ignored. `fileName` goes
// into the error. Thread: any but render (it allocates).
TuningResult<KeyboardMap> parseKeyboardMap(std::string_view text, std::string_view fileName = {});

}  // namespace tuning
