// The .kbm reader: a map's fields and mapping, the degrees keys play through
// its pattern, and one table of bad maps, each naming the line at fault.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "plugin/tuning/keyboard_map.h"
#include "tests/tuning/tuning_test_support.h"

namespace tuningtest {
namespace {

using tuning::KeyboardMap;
using tuning::parseKeyboardMap;

// White keys only, on a seven-note scale: C D E F G A B, the pattern repeating
// every octave of keys and every 7 degrees.
const char* const kWhiteKeys =
    "! white.kbm\n"
    "! Size of map:\n"
    "12\n"
    "21   ! first note\n"
    "108\n"
    "60\n"
    "69\n"
    "440.0\n"
    "7\n"
    "! Mapping.\n"
    "0\nx\n1\nx\n2\n3\nx\n4\nx\n5\nx\n6\n";

// Every header field lands in its own member in file order. The text after 21 and the comment
// lines among the values are skipped, and the twelve mapping lines fill mapping[0..11].
TEST(KeyboardMap, ReadsFieldsAndMapping) {
    const auto map = parseKeyboardMap(kWhiteKeys);
    ASSERT_TRUE(map.ok()) << map.error().text();
    const KeyboardMap& m = map.value();
    EXPECT_EQ(m.mapSize, 12);
    EXPECT_EQ(m.firstNote, 21);
    EXPECT_EQ(m.lastNote, 108);
    EXPECT_EQ(m.middleNote, 60);
    EXPECT_EQ(m.referenceNote, 69);
    EXPECT_DOUBLE_EQ(m.referenceFrequency, 440.0);
    EXPECT_EQ(m.periodDegree, 7);
    ASSERT_EQ(m.mapping.size(), 12u);
    // Index 1 is written x, so it holds the kUnmapped sentinel instead of a degree; index 11 is
    // the last line, 6.
    EXPECT_EQ(m.mapping[1], KeyboardMap::kUnmapped);
    EXPECT_EQ(m.mapping[11], 6);
}

// A key's degree comes from its distance to middle note 60, split into whole 12-key repeats
// (rounded down) and an index into mapping, plus 7 degrees per repeat. For 21: -39 is repeat -4
// with index 9, entry 5, so 5 - 28 = -23. For 59: -1 is repeat -1, index 11, so 6 - 7 = -1.
// patternDegree(19) skips the first..last check: -41 is repeat -4, index 7, entry 4, giving -24.
TEST(KeyboardMap, KeysPlayDegreesThroughThePattern) {
    const KeyboardMap m = parseKeyboardMap(kWhiteKeys).value();
    struct Case {
        int note;
        // nullopt means the key stays silent, either on an x entry or outside first..last.
        std::optional<std::int64_t> degree;
    };
    const Case cases[] = {
        {60, 0},
        {62, 1},
        {71, 6},
        {72, 7},
        {74, 8},
        {61, std::nullopt},
        {59, -1},
        {57, -2},
        {48, -7},
        {49, std::nullopt},
        // Outside first..last: silent, though the pattern maps them.
        {20, std::nullopt},
        {109, std::nullopt},
        {21, -23},
        {108, 28},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(m.degreeOf(c.note), c.degree) << "note " << c.note;
    }
    // The reference may lie outside first..last: it anchors the scale all the same.
    EXPECT_EQ(m.patternDegree(19), -24);
}

// Only entries 0..2 are given, so indices 3..11 are unmapped and keys 63 and 71 fall on them. Key
// 72 is one repeat up at index 0, so 0 + 12 = 12. Reference 62 sits on index 2, which is mapped,
// so parsing succeeds.
TEST(KeyboardMap, EntriesLeftOutAtTheEndAreUnmapped) {
    const auto map = parseKeyboardMap("12\n0\n127\n60\n62\n300.0\n12\n0\n1\n2\n");
    ASSERT_TRUE(map.ok()) << map.error().text();
    EXPECT_EQ(map.value().degreeOf(62), 2);
    EXPECT_EQ(map.value().degreeOf(63), std::nullopt);
    EXPECT_EQ(map.value().degreeOf(71), std::nullopt);
    EXPECT_EQ(map.value().degreeOf(72), 12);
}

TEST(KeyboardMap, BadMapsSayWhatAndWhere) {
    struct Case {
        const char* name;
        std::string text;
        int line;
        const char* says;
    };
    const std::string head = "12\n0\n127\n60\n69\n440.0\n12\n";
    const Case cases[] = {
        {"empty", "", 1, "the file is empty"},
        {"only a size", "! map\n0\n", 3, "ends before the first note"},
        {"no frequency", "0\n0\n127\n60\n69\n", 6, "ends before the reference frequency"},
        {"no period degree", "0\n0\n127\n60\n69\n440\n", 7, "ends before the period degree"},
        {"size is a word", "twelve\n", 1, "the map size \"twelve\" is not a whole number"},
        {"huge size", "100000000\n0\n127\n60\n69\n440.0\n12\n", 1, "not within 0 to 4096"},
        {"negative size", "-1\n", 1, "not within 0 to 4096"},
        {"note beyond MIDI", "0\n0\n128\n", 3, "the last note \"128\" is not within 0 to 127"},
        {"first above last", "0\n100\n20\n", 3, "lies below the first note 100"},
        {"reference beyond MIDI", "0\n0\n127\n60\n200\n", 5, "reference note"},
        {"zero frequency", "0\n0\n127\n60\n69\n0.0\n0\n", 6, "above zero"},
        {"negative frequency", "0\n0\n127\n60\n69\n-440\n0\n", 6, "above zero"},
        {"frequency nan", "0\n0\n127\n60\n69\nnan\n0\n", 6, "\"nan\" is not a number"},
        {"frequency inf", "0\n0\n127\n60\n69\ninf\n0\n", 6, "not a number"},
        {"frequency past double", "0\n0\n127\n60\n69\n" + std::string(400, '9') + ".0\n0\n", 6,
         "not a number"},
        {"negative period", "0\n0\n127\n60\n69\n440\n-12\n", 7, "period degree \"-12\""},
        {"bad entry", head + "0\n1\nfoo\n", 10, "\"foo\" is neither x"},
        {"absurd entry", head + "0\n99999999999\n", 9, "neither x"},
        {"reference on an x", head + "0\n1\n2\n3\n4\n5\n6\n7\n8\nx\n10\n11\n", 17,
         "the reference note 69 falls on an unmapped key"},
        {"reference left out", head + "0\n1\n2\n", 5, "the reference note 69 falls on an unmapped"},
        {"binary junk", std::string("\x01\x02\xff\n\x00\n", 6), 1, "is not a whole number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto map = parseKeyboardMap(c.text, "map.kbm");
        ASSERT_FALSE(map.ok());
        EXPECT_EQ(map.error().line, c.line);
        EXPECT_EQ(map.error().file, "map.kbm");
        EXPECT_NE(map.error().message.find(c.says), std::string::npos) << map.error().message;
        EXPECT_TRUE(printable(map.error().message)) << map.error().message;
    }
}

}  // namespace
}  // namespace tuningtest
