// The .scl reader on good files: every way a pitch may be written, the lines a
// file may add around its values, and degrees beyond one period. Bad files
// are in tuning_file_test.cpp, read from disk as a user's would be.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "plugin/tuning/scala_scale.h"

namespace tuningtest {
namespace {

using tuning::parseScale;
using tuning::Scale;

TEST(ScalaScale, ReadsDescriptionCommentsAndPitches) {
    // A byte order mark, comments before and among the values, blank lines, a
    // CR LF line, leading blanks, text after values, lines after the last pitch.
    const std::string text =
        "\xEF\xBB\xBF! meantone.scl\r\n"
        "!\n"
        "Quarter-comma meantone, a few notes\n"
        " 4   ! the count\n"
        "! the pitches\n"
        "76.049 chromatic semitone\r\n"
        "\n"
        "\t5/4   a pure third\n"
        "3\n"
        "1200.000\n"
        "this line is past the last pitch\n";
    const auto scale = parseScale(text);
    ASSERT_TRUE(scale.ok()) << scale.error().text();
    EXPECT_EQ(scale.value().description, "Quarter-comma meantone, a few notes");
    ASSERT_EQ(scale.value().noteCount(), 4);
    EXPECT_DOUBLE_EQ(scale.value().cents[0], 76.049);
    EXPECT_NEAR(scale.value().cents[1], 386.3137, 1e-4);
    EXPECT_NEAR(scale.value().cents[2], 1901.955, 1e-3);
    EXPECT_DOUBLE_EQ(scale.value().period(), 1200.0);
}

TEST(ScalaScale, EveryKindOfLineBreak) {
    const char* const texts[] = {
        "! c\nJust\n2\n3/2\n2/1\n",
        "! c\r\nJust\r\n2\r\n3/2\r\n2/1\r\n",
        "! c\rJust\r2\r3/2\r2/1\r",
        "! c\nJust\r\n2\r3/2\n2/1",
    };
    for (const char* text : texts) {
        const auto scale = parseScale(text);
        ASSERT_TRUE(scale.ok()) << scale.error().text();
        EXPECT_EQ(scale.value().description, "Just");
        ASSERT_EQ(scale.value().noteCount(), 2);
        EXPECT_DOUBLE_EQ(scale.value().period(), 1200.0);
    }
    // Lines are counted the same way for errors.
    EXPECT_EQ(parseScale("! c\rJust\r2\r1/0\r").error().line, 4);
}

TEST(ScalaScale, ABlankDescriptionIsStillTheDescription) {
    const auto scale = parseScale("! no name\n\n1\n2/1\n");
    ASSERT_TRUE(scale.ok()) << scale.error().text();
    EXPECT_EQ(scale.value().description, "");
    EXPECT_DOUBLE_EQ(scale.value().period(), 1200.0);
}

TEST(ScalaScale, PitchWords) {
    struct Case {
        const char* word;
        double cents;
    };
    const Case cases[] = {
        {"100.0", 100.0},
        {"-5.5", -5.5},
        {"+7.25", 7.25},
        {".5", 0.5},
        {"5.", 5.0},
        {"0.0", 0.0},
        {"1/1", 0.0},
        {"3/2", 701.955001},
        {"2", 1200.0},
        {"81/80", 21.506290},
        {"256/243", 90.224996},
        // The large ratios of Pythagorean tunings.
        {"531441/524288", 23.460010},
        {"3486784401/2147483648", 839.100017},
    };
    for (const Case& c : cases) {
        const auto scale = parseScale(std::string("d\n2\n") + c.word + "\n2/1\n");
        ASSERT_TRUE(scale.ok()) << c.word << ": " << scale.error().text();
        EXPECT_NEAR(scale.value().cents[0], c.cents, 1e-6) << c.word;
    }
}

TEST(ScalaScale, DegreesBeyondOnePeriodRepeatTheScale) {
    Scale scale;
    scale.cents = {200.0, 500.0, 1100.0};
    struct Case {
        std::int64_t degree;
        double cents;
    };
    const Case cases[] = {{0, 0.0},     {1, 200.0},    {3, 1100.0},   {4, 1300.0},   {7, 2400.0},
                          {-1, -600.0}, {-3, -1100.0}, {-4, -1700.0}, {-7, -2800.0}, {30, 11000.0}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(scale.degreeCents(c.degree), c.cents) << "degree " << c.degree;
    }
}

}  // namespace
}  // namespace tuningtest
