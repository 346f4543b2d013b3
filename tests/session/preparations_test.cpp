/*
 * Checks the per-note preparation helpers: sending a settings block to the instrument as
 * parameters, resetting it, filling it randomly from std::rand, and mapping methods and ranges to
 * colours and dialog controls. Random checks reseed with srand(1) and take the expected draws
 * first, so they pin both the formulas and the order of the draws. A plain global collects
 * parameter calls because the instrument's setParameter hook is a bare function pointer.
 */
#include "app/session/preparations.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <tuple>
#include <vector>

#include "tests/session/session_test_support.h"

namespace {

// Every setParameter that reaches the instrument, in order.
std::vector<std::tuple<int32_t, float>> parameterCalls;

void recordParameter(AEffect*, int32_t index, float value) {
    parameterCalls.emplace_back(index, value);
}

TEST(Preparations, ApplyAllSendsMethodNoteRangePerNoteInOrder) {
    SessionRig rig;
    // Replaces the instrument's hook so every parameter sent is logged instead of applied.
    rig.engine->plugin(0)->effect()->setParameter = &recordParameter;
    parameterCalls.clear();

    SettingsBlock block{};
    for (int n = 0; n < kNoteCount; ++n) {
        // Worked example: n = 8 gives method 0 and range 1.125. Out-of-range methods such as -1
        // and 5 must pass through unchanged.
        block.methods[n] = n % 7 - 1;  // includes -1 and 5: sent as they are
        block.ranges[n] = 1.0f + static_cast<float>(n) / 64.0f;
    }
    ApplyAllPreparations(*rig.engine, block);

    ASSERT_EQ(parameterCalls.size(), 3u * kNoteCount);
    for (int n = 0; n < kNoteCount; ++n) {
        SCOPED_TRACE(n);
        // Each note sends three calls in this order: index 2 with the method, index 3 with the
        // note number, and index 4 with the range.
        EXPECT_EQ(parameterCalls[3 * n], std::make_tuple(2, static_cast<float>(n % 7 - 1)));
        EXPECT_EQ(parameterCalls[3 * n + 1], std::make_tuple(3, static_cast<float>(n)));
        EXPECT_EQ(parameterCalls[3 * n + 2], std::make_tuple(4, block.ranges[n]));
    }
}

TEST(Preparations, ResetGivesNoTreatmentAndRangeTwo) {
    SettingsBlock block;
    // Fills every byte with 0x7F so any field the reset skipped would show.
    std::memset(&block, 0x7F, sizeof block);
    ResetPreparations(block);
    for (int n = 0; n < kNoteCount; ++n) {
        EXPECT_EQ(block.methods[n], 0);
        EXPECT_EQ(block.ranges[n], 2.0f);
    }
}

// The program never seeds std::rand; srand(1) restores that unseeded state.
TEST(Preparations, RandomizeDrawsMethodThenRangeAndRepeatsFromSameState) {
    std::srand(1);
    const int r1 = std::rand();
    const int r2 = std::rand();

    std::srand(1);
    SettingsBlock first{};
    RandomizePreparations(first);
    // r1 decides note 0's method and r2 its range, which shows the method is drawn before the
    // range.
    EXPECT_EQ(first.methods[0], 1 + r1 % 4);
    EXPECT_EQ(first.ranges[0], static_cast<float>(10 + r2 % 41) * 0.1f);

    bool allMethods[5] = {};
    for (int n = 0; n < kNoteCount; ++n) {
        SCOPED_TRACE(n);
        ASSERT_GE(first.methods[n], 1);
        ASSERT_LE(first.methods[n], 4);
        allMethods[first.methods[n]] = true;
        // Exactly one of the 41 slider steps, between 1.0 and 5.0.
        const int position = static_cast<int>(std::lround(first.ranges[n] * 10.0f));
        ASSERT_GE(position, 10);
        ASSERT_LE(position, 50);
        EXPECT_EQ(first.ranges[n], static_cast<float>(position) * 0.1f);
    }
    // With 128 draws, all four methods are expected to turn up; index 0 of the array is unused.
    EXPECT_TRUE(allMethods[1] && allMethods[2] && allMethods[3] && allMethods[4]);

    std::srand(1);
    SettingsBlock second{};
    RandomizePreparations(second);
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
}

TEST(Preparations, RandomInRangeSwapsBoundsAndDrawsNothingForOneValue) {
    std::srand(1);
    const int r1 = std::rand();
    const int r2 = std::rand();

    std::srand(1);
    // Equal bounds return at once without drawing, so r1 is still unused for the swapped (4, 1)
    // call.
    EXPECT_EQ(RandomInRange(3, 3), 3);
    EXPECT_EQ(RandomInRange(4, 1), 1 + r1 % 4);  // the draw of (1, 4)
    EXPECT_EQ(RandomInRange(-5, -5), -5);
    EXPECT_EQ(RandomInRange(10, 50), 10 + r2 % 41);

    // The widest spans must not overflow.
    EXPECT_GE(RandomInRange(std::numeric_limits<int>::max(), 0), 0);
    EXPECT_LE(RandomInRange(std::numeric_limits<int>::min(), -1), -1);
}

TEST(Preparations, TreatmentColours) {
    EXPECT_EQ(TreatmentColour(1), (KeyColour{100, 150, 150}));
    EXPECT_EQ(TreatmentColour(2), (KeyColour{150, 100, 100}));
    EXPECT_EQ(TreatmentColour(3), (KeyColour{150, 100, 150}));
    EXPECT_EQ(TreatmentColour(4), (KeyColour{100, 150, 100}));
    // Only methods 1..4 have a colour; 0 and every foreign value give none.
    for (int32_t method : {0, -1, 5, std::numeric_limits<int32_t>::min()}) {
        EXPECT_FALSE(TreatmentColour(method).has_value()) << method;
    }
}

TEST(PreparationDialogState, TreatmentSelection) {
    for (int32_t m = 0; m <= 4; ++m) {
        // Methods 0..4 select their own entry, and any other value selects nothing (-1).
        EXPECT_EQ(InitialTreatmentSelection(m), m);
    }
    for (int32_t m : {-1, 5, 1000, std::numeric_limits<int32_t>::min()}) {
        EXPECT_EQ(InitialTreatmentSelection(m), -1) << m;
    }
}

// A range stored from a slider position is a float slightly below position / 10
// for some positions; truncating its tenfold gives the step below.
TEST(PreparationDialogState, StoredRangeComesBackOneLowerForSomePositions) {
    const std::vector<int> lower = {14, 19, 23, 28, 33, 38, 41, 46};
    // The positions listed are the ones where the float round trip loses a step. All the others
    // come back exactly.
    for (int p = kRangePositionMin; p <= kRangePositionMax; ++p) {
        const bool dropsOne = std::find(lower.begin(), lower.end(), p) != lower.end();
        EXPECT_EQ(InitialRangePosition(RangeFromPosition(p)), dropsOne ? p - 1 : p) << p;
    }
    EXPECT_EQ(RangeFromPosition(30), 3.0f);
    EXPECT_EQ(RangeFromPosition(20), 2.0f);
}

TEST(PreparationDialogState, RangeOutsideTheSliderGoesToAnEnd) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float range;
        int position;
    } cases[] = {
        {0.0f, 10},
        {0.99f, 10},
        {-3.0f, 10},
        {-0.0f, 10},
        {5.09f, 50},
        {9.0f, 50},
        {std::numeric_limits<float>::max(), 50},
        {std::numeric_limits<float>::lowest(), 10},
        {inf, 50},
        {-inf, 10},
        {std::numeric_limits<float>::quiet_NaN(), 10},
        {-std::numeric_limits<float>::quiet_NaN(), 10},
    };
    for (const auto& c : cases) {
        // Values below the slider, including -0, -infinity and NaN of either sign, go to position
        // 10. Values above it go to 50.
        EXPECT_EQ(InitialRangePosition(c.range), c.position) << c.range;
    }
}

}  // namespace
