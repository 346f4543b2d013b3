// The keyboard's shared look: the key layout both the desktop program and the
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
