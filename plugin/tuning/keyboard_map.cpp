/*
 * Parses keyboard-map text into a KeyboardMap and maps keys to scale degrees. Through TuningLines,
 * the parser reads five whole-number fields, the reference frequency, the period degree and up to
 * mapSize mapping entries, taking the first word of each value line. The first bad or missing
 * value returns a TuningError with the file name, the line number and a message that explains it.
 * patternDegree repeats the mapping around middleNote, shifting each repetition by periodDegree,
 * and degreeOf limits that to firstNote..lastNote. A map is returned only once its reference note
 * lands on a mapped key.
 */
#include "plugin/tuning/keyboard_map.h"

#include <cmath>
#include <string>

#include "plugin/tuning/tuning_text.h"

namespace tuning {

namespace {

// The name used in messages and the inclusive bounds of one header field.
struct WholeField {
    const char* name;
    std::int64_t lowest;
    std::int64_t highest;
};

}  // namespace

std::optional<std::int64_t> KeyboardMap::patternDegree(int note) const {
    const std::int64_t offset = static_cast<std::int64_t>(note) - middleNote;
    // A map size of 0 maps every key straight to its distance from middleNote: note 62 with middle
    // note 60 gives degree 2.
    if (mapSize <= 0) {
        return offset;
    }
    // With mapSize 12, middle note 60 and note 74, the offset 14 gives patterns 1 and index 2, so
    // the degree is mapping[2] + periodDegree.
    const std::int64_t patterns = floorDivide(offset, mapSize);
    const std::int64_t index = offset - patterns * mapSize;
    const std::int32_t entry =
        index < static_cast<std::int64_t>(mapping.size()) ? mapping[index] : kUnmapped;
    if (entry == kUnmapped) {
        return std::nullopt;
    }
    return entry + patterns * periodDegree;
}

std::optional<std::int64_t> KeyboardMap::degreeOf(int note) const {
    // The parser's reference check calls patternDegree directly, so the reference note need not
    // lie within this range.
    if (note < firstNote || note > lastNote) {
        return std::nullopt;
    }
    return patternDegree(note);
}

TuningResult<KeyboardMap> parseKeyboardMap(std::string_view text, std::string_view fileName) {
    const auto fail = [&](int line, std::string message) {
        return TuningError{std::string(fileName), line, std::move(message)};
    };
    TuningLines lines(text);
    std::string_view line;
    KeyboardMap map;

    // The whole-number fields in the order of the file.
    const WholeField fields[] = {
        {"map size", 0, kMaxMapSize}, {"first note", 0, 127},     {"last note", 0, 127},
        {"middle note", 0, 127},      {"reference note", 0, 127},
    };
    // Indexed like fields: map size, then the first, last, middle and reference notes.
    std::int64_t values[5] = {};
    for (int i = 0; i < 5; ++i) {
        const WholeField& field = fields[i];
        if (!lines.nextValue(line)) {
            // Empty text gets its own message; otherwise the message names the first missing
            // field.
            return fail(lines.lineNumber(),
                        (text.empty() ? std::string("the file is empty")
                                      : std::string("the file ends before the ") + field.name) +
                            "; a keyboard map holds the map size, the first, last, middle and "
                            "reference notes, the reference frequency, the period degree, then "
                            "the mapping");
        }
        const std::string_view word = firstWord(line);
        const NumberStatus status = parseWhole(word, values[i]);
        if (status == NumberStatus::kNotANumber) {
            return fail(lines.lineNumber(), std::string("the ") + field.name + " " + quoted(word) +
                                                " is not a whole number");
        }
        // An overflow while parsing and a value outside the field's bounds share one message.
        if (status == NumberStatus::kOutOfRange || values[i] < field.lowest ||
            values[i] > field.highest) {
            return fail(lines.lineNumber(), std::string("the ") + field.name + " " + quoted(word) +
                                                " is not within " + std::to_string(field.lowest) +
                                                " to " + std::to_string(field.highest));
        }
        // This is checked right after the last note is read; equal notes pass, but first note 60
        // with last note 59 fails.
        if (i == 2 && values[2] < values[1]) {
            return fail(lines.lineNumber(), "the last note " + quoted(word) +
                                                " lies below the first note " +
                                                std::to_string(values[1]));
        }
    }
    // The last of the whole-number fields.
    const int referenceLine = lines.lineNumber();
    // These are stored only after all five fields have passed their checks.
    map.mapSize = static_cast<int>(values[0]);
    map.firstNote = static_cast<int>(values[1]);
    map.lastNote = static_cast<int>(values[2]);
    map.middleNote = static_cast<int>(values[3]);
    map.referenceNote = static_cast<int>(values[4]);

    if (!lines.nextValue(line)) {
        return fail(lines.lineNumber(), "the file ends before the reference frequency");
    }
    const std::string_view frequencyWord = firstWord(line);
    const NumberStatus frequencyStatus = parseDecimal(frequencyWord, map.referenceFrequency);
    // Written as !(x > 0.0), so a NaN fails as well as zero and negative values.
    if (frequencyStatus != NumberStatus::kOk || !(map.referenceFrequency > 0.0)) {
        return fail(lines.lineNumber(), "the reference frequency " + quoted(frequencyWord) +
                                            " is not a number of hertz above zero");
    }

    if (!lines.nextValue(line)) {
        return fail(lines.lineNumber(), "the file ends before the period degree");
    }
    const std::string_view periodWord = firstWord(line);
    std::int64_t period = 0;
    const NumberStatus periodStatus = parseWhole(periodWord, period);
    if (periodStatus != NumberStatus::kOk || period < 0 || period > kMaxMapDegree) {
        return fail(lines.lineNumber(), "the period degree " + quoted(periodWord) +
                                            " is not a whole number within 0 to " +
                                            std::to_string(kMaxMapDegree));
    }
    map.periodDegree = static_cast<std::int32_t>(period);

    // Entries the file leaves out at its end are unmapped keys.
    map.mapping.assign(static_cast<std::size_t>(map.mapSize), KeyboardMap::kUnmapped);
    // Holds the line of each entry read, or 0 for entries the file leaves out; only the
    // reference-note error uses it.
    std::vector<int> entryLines(map.mapping.size(), 0);
    // The loop stops after mapSize entries or at the end of the values, so values beyond mapSize
    // are never read.
    for (std::size_t i = 0; i < map.mapping.size() && lines.nextValue(line); ++i) {
        const std::string_view word = firstWord(line);
        entryLines[i] = lines.lineNumber();
        // An x leaves the entry kUnmapped.
        if (word == "x" || word == "X") {
            continue;
        }
        std::int64_t degree = 0;
        const NumberStatus status = parseWhole(word, degree);
        if (status != NumberStatus::kOk || degree < -kMaxMapDegree || degree > kMaxMapDegree) {
            return fail(lines.lineNumber(),
                        "the mapping entry " + quoted(word) +
                            " is neither x (an unmapped key) nor a scale degree within -" +
                            std::to_string(kMaxMapDegree) + " to " + std::to_string(kMaxMapDegree));
        }
        map.mapping[i] = static_cast<std::int32_t>(degree);
    }

    // A mapSize of 0 maps every note, so the division below never runs with mapSize 0.
    if (!map.patternDegree(map.referenceNote)) {
        // Points at the x that unmaps it, or at the reference note's own line
        // when its entry was left out.
        const std::int64_t offset = static_cast<std::int64_t>(map.referenceNote) - map.middleNote;
        // This is the same position patternDegree uses: reference 69 and middle 60 with mapSize 12
        // give index 9, so the error names entry 9's line.
        const std::int64_t index = offset - floorDivide(offset, map.mapSize) * map.mapSize;
        const int entryLine = entryLines[static_cast<std::size_t>(index)];
        return fail(entryLine > 0 ? entryLine : referenceLine,
                    "the reference note " + std::to_string(map.referenceNote) +
                        " falls on an unmapped key of the mapping, so its frequency would tune "
                        "nothing");
    }
    return map;
}

}  // namespace tuning
