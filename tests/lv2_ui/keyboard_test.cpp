// The keyboard's shared look: the key layouts the desktop program and the
// editor draw, and the names they show.
#include <gtest/gtest.h>

#include "plugin/keyboard/key_colours.h"
#include "plugin/keyboard/key_layout.h"
#include "plugin/keyboard/key_names.h"

namespace {

TEST(KeyLayout, PianoRangeFillsTheWidthWithFiftyTwoWhiteKeys) {
    const keyboard::KeyLayout layout = keyboard::layoutKeys(21, 108, 1040.0, 200.0);
    ASSERT_EQ(layout.keys.size(), 88u);
    int whites = 0;
    for (const auto& key : layout.keys) {
        whites += key.black ? 0 : 1;
        EXPECT_EQ(key.bottom, key.black ? 100.0 : 200.0) << key.note;
    }
    EXPECT_EQ(whites, 52);
    EXPECT_DOUBLE_EQ(layout.whiteKeyWidth, 20.0);
    EXPECT_DOUBLE_EQ(layout.keys.front().left, 0.0);
    EXPECT_DOUBLE_EQ(layout.keys.back().right, 1040.0);
    // A black key straddles the boundary of its white neighbours.
    const keyboard::KeyShape& cSharp4 = *layout.find(61);
    EXPECT_DOUBLE_EQ((cSharp4.left + cSharp4.right) / 2, layout.find(60)->right);
}

TEST(KeyLayout, BlackKeyAtTheStartTakesHalfASlot) {
    // C#4..D4: black, white = 1.5 units of 40 pixels; the black key is whole.
    const keyboard::KeyLayout layout = keyboard::layoutKeys(61, 62, 60.0, 10.0);
    ASSERT_EQ(layout.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(layout.whiteKeyWidth, 40.0);
    EXPECT_DOUBLE_EQ(layout.keys[0].left, 0.0);
    EXPECT_DOUBLE_EQ(layout.keys[0].right, 40.0);
    EXPECT_DOUBLE_EQ(layout.keys[1].right, 60.0);
}

TEST(KeyLayout, HitPrefersTheBlackKeyAndFindsNothingOutside) {
    const keyboard::KeyLayout layout = keyboard::layoutKeys(60, 64, 300.0, 100.0);
    const keyboard::KeyShape& cSharp = *layout.find(61);
    const double middle = (cSharp.left + cSharp.right) / 2;
    ASSERT_NE(layout.hit(middle, 10.0), nullptr);
    EXPECT_EQ(layout.hit(middle, 10.0)->note, 61);      // over the black key
    EXPECT_EQ(layout.hit(middle - 1, 90.0)->note, 60);  // below it
    EXPECT_EQ(layout.hit(301.0, 50.0), nullptr);
    EXPECT_EQ(layout.find(59), nullptr);
    EXPECT_TRUE(keyboard::layoutKeys(64, 60, 300.0, 100.0).keys.empty());
}

// The editor's piano keys, A0..C8 in 1040 x 200: white keys 20 wide, black
// keys 12 wide and 120 tall, centred on the boundary of their neighbours.
TEST(PianoKeyLayout, PointsFindTheKeyOfThePianosShape) {
    const keyboard::KeyLayout layout = keyboard::layoutPianoKeys(21, 108, 1040.0, 200.0);
    ASSERT_EQ(layout.keys.size(), 88u);
    EXPECT_DOUBLE_EQ(layout.whiteKeyWidth, 20.0);
    const struct {
        double x, y;
        int note;  // -1: no key
    } points[] = {
        // The low end: A0, A#0 over 14..26, B0.
        {0, 0, 21},
        {1, 100, 21},
        {13, 60, 21},
        {15, 60, 22},
        {25, 60, 22},
        {27, 60, 23},
        {19, 150, 21},
        {21, 150, 23},
        {20, 119, 22},
        // C4..B4: C#4 over 474..486, D#4 494..506, F#4 534..546, G#4 554..566, A#4 574..586.
        {470, 190, 60},
        {472, 30, 60},
        {478, 130, 60},
        {480, 10, 61},
        {480, 119, 61},
        {481, 121, 62},
        {488, 30, 62},
        {492, 30, 62},
        {500, 60, 63},
        {508, 30, 64},
        {519, 30, 64},
        {521, 30, 65},
        {533, 30, 65},
        {540, 30, 66},
        {547, 30, 67},
        {560, 100, 68},
        {567, 30, 69},
        {573, 30, 69},
        {580, 30, 70},
        {587, 30, 71},
        {599, 30, 71},
        // C5..B5, the second octave.
        {601, 30, 72},
        {611, 190, 72},
        {620, 10, 73},
        {640, 10, 75},
        {659, 30, 76},
        {693, 60, 79},
        {700, 60, 80},
        {707, 60, 81},
        {720, 60, 82},
        {730, 60, 83},
        {739, 199, 83},
        // The high end: B7 and C8 with no black key between them.
        {1015, 60, 107},
        {1019, 10, 107},
        {1021, 10, 108},
        {1040, 200, 108},
        // Outside.
        {-1, 100, -1},
        {1041, 100, -1},
        {500, 201, -1},
        {500, -1, -1},
    };
    for (const auto& p : points) {
        const keyboard::KeyShape* key = layout.hit(p.x, p.y);
        EXPECT_EQ(key != nullptr ? key->note : -1, p.note) << p.x << "," << p.y;
    }
}

TEST(PianoKeyLayout, BlackKeysAreNarrowerAndShorterAndWholeAtEitherEnd) {
    const keyboard::KeyLayout layout = keyboard::layoutPianoKeys(21, 108, 1040.0, 200.0);
    for (const keyboard::KeyShape& key : layout.keys) {
        EXPECT_DOUBLE_EQ(key.right - key.left, key.black ? 12.0 : 20.0) << key.note;
        EXPECT_DOUBLE_EQ(key.bottom, key.black ? 120.0 : 200.0) << key.note;
    }
    // C#4..D4: 0.3 + 1 white keys in 52 pixels; the black key starts at 0.
    const keyboard::KeyLayout ends = keyboard::layoutPianoKeys(61, 62, 52.0, 10.0);
    ASSERT_EQ(ends.keys.size(), 2u);
    EXPECT_DOUBLE_EQ(ends.whiteKeyWidth, 40.0);
    EXPECT_DOUBLE_EQ(ends.keys[0].left, 0.0);
    EXPECT_DOUBLE_EQ(ends.keys[0].right, 24.0);
    EXPECT_DOUBLE_EQ(ends.keys[1].right, 52.0);
    EXPECT_TRUE(keyboard::layoutPianoKeys(64, 60, 300.0, 100.0).keys.empty());
}

TEST(KeyNames, NotesAndTreatments) {
    const struct {
        int note;
        const char* name;
    } notes[] = {{60, "C4"}, {61, "C#4"}, {21, "A0"}, {108, "C8"},
                 {0, "C-1"}, {127, "G9"}, {-1, ""},   {128, ""}};
    for (const auto& c : notes) {
        EXPECT_EQ(keyboard::noteName(c.note), c.name) << c.note;
    }
    EXPECT_STREQ(keyboard::treatmentName(2, keyboard::Language::kEnglish), "bolt");
    EXPECT_STREQ(keyboard::treatmentName(4, keyboard::Language::kEnglish), "reverse");
    EXPECT_STREQ(keyboard::treatmentName(0, keyboard::Language::kJapanese), "無変更");
    EXPECT_STREQ(keyboard::treatmentName(3, keyboard::Language::kJapanese), "ゴム");
    EXPECT_STREQ(keyboard::treatmentName(5, keyboard::Language::kEnglish), "");
    EXPECT_STREQ(keyboard::treatmentName(-1, keyboard::Language::kJapanese), "");
}

TEST(KeyColours, TreatmentsHaveTheirColoursAndNoneKeepsTheKeysOwn) {
    EXPECT_EQ(keyboard::treatmentColour(2), (keyboard::Rgb{150, 100, 100}));
    EXPECT_FALSE(keyboard::treatmentColour(0));
    EXPECT_FALSE(keyboard::treatmentColour(5));
    EXPECT_EQ(keyboard::naturalColour(true), keyboard::kNaturalBlack);
}

}  // namespace
