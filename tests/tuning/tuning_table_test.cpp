// The table of every key's pitch: standard tuning bit for bit, equal
// temperaments from .scl files, keyboard maps, the reference pitch, the piano
// stretch, keys tuned out of reach, and that building it allocates nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugin/tuning/piano_stretch.h"
#include "plugin/tuning/tuning_table.h"
#include "tests/tuning/tuning_test_support.h"

#include "tests/counting_allocator.h"

namespace tuningtest {
namespace {

using tuning::buildTuningTable;
using tuning::KeyboardMap;
using tuning::Scale;
using tuning::TuningSettings;
using tuning::TuningTable;

// A parse failure counts as a failed expectation, but the test goes on with an empty Scale; on
// success the parsed Scale is moved out of the result.
Scale scaleOf(const std::string& text) {
    auto scale = tuning::parseScale(text);
    EXPECT_TRUE(scale.ok()) << scale.error().text();
    return scale.ok() ? std::move(scale).value() : Scale{};
}

// As scaleOf, for keyboard maps.
KeyboardMap mapOf(const std::string& text) {
    auto map = tuning::parseKeyboardMap(text);
    EXPECT_TRUE(map.ok()) << map.error().text();
    return map.ok() ? std::move(map).value() : KeyboardMap{};
}

// n equal steps to the octave, written in cents as most .scl files do.
std::string equalSteps(int steps) {
    // With steps 12 the pitches are 100.000000 to 1200.000000, since std::to_string writes six
    // decimals; the last one is the period.
    std::string text = "! " + std::to_string(steps) + "-edo.scl\n" + std::to_string(steps) +
                       " equal steps\n" + std::to_string(steps) + "\n";
    for (int i = 1; i <= steps; ++i) {
        text += std::to_string(1200.0 * i / steps) + "\n";
    }
    return text;
}

// Pitches are in keys: standard tuning puts each of the 128 keys exactly on its own number. A
// default table, one built with no scale or map, and one built from NaN settings must all match
// with ==, not within a tolerance.
TEST(TuningTable, StandardTuningIsEveryKeyBitForBit) {
    const TuningTable defaults;
    const TuningTable built = buildTuningTable(nullptr, nullptr, TuningSettings{});
    // NaN settings fall back to the defaults rather than into the table.
    const TuningTable fromNan = buildTuningTable(nullptr, nullptr, {NAN, NAN});
    for (int key = 0; key < TuningTable::kKeyCount; ++key) {
        for (const TuningTable* table : {&defaults, &built, &fromNan}) {
            ASSERT_TRUE(table->sounds(key));
            ASSERT_EQ(table->pitch(key), static_cast<double>(key)) << "key " << key;
        }
    }
    // Keys outside 0..127 never sound.
    EXPECT_FALSE(built.sounds(-1));
    EXPECT_FALSE(built.sounds(128));
}

TEST(TuningTable, TwelveToneEqualScalesMatchStandardTuning) {
    const Scale inCents = scaleOf(equalSteps(12));
    Scale withRatioPeriod = scaleOf(equalSteps(12));
    // Swaps the text's 1200.000000 for the period read from the ratio 2/1, so both ways of writing
    // the octave are checked.
    withRatioPeriod.cents.back() = scaleOf("d\n1\n2/1\n").period();
    const KeyboardMap linearAt440 = mapOf("0\n0\n127\n60\n69\n440.0\n0\n");
    // The casts give each braced list a single element type, const Scale* and const KeyboardMap*.
    for (const Scale* scale : {&inCents, static_cast<const Scale*>(&withRatioPeriod)}) {
        for (const KeyboardMap* map : {static_cast<const KeyboardMap*>(nullptr), &linearAt440}) {
            // Each scale is built with no map and with a size-0 linear map putting 69 at 440 Hz.
            // All four tables must land within 0.0001 key of standard tuning.
            const TuningTable table = buildTuningTable(scale, map, {});
            for (int key = 0; key < TuningTable::kKeyCount; ++key) {
                ASSERT_TRUE(table.sounds(key));
                // 0.01 cent is 0.0001 of a key.
                ASSERT_NEAR(table.pitch(key), key, 1e-4) << "key " << key;
            }
        }
    }
}

TEST(TuningTable, NineteenEqualStepsRiseFromMiddleC) {
    const Scale scale = scaleOf(equalSteps(19));
    const TuningTable table = buildTuningTable(&scale, nullptr, {});
    for (int key = 0; key < TuningTable::kKeyCount; ++key) {
        // With no map, degree 0 sits on key 60 at the standard C, about 261.63 Hz, and each key
        // climbs a nineteenth of an octave, so key 79 should be near 523.26 Hz. The 1 cent
        // tolerance covers the rounded 261.63.
        const double expected = 261.63 * std::pow(2.0, (key - 60) / 19.0);
        ASSERT_TRUE(table.sounds(key));
        ASSERT_NEAR(centsBetween(hertz(table.pitch(key)), expected), 0.0, 1.0) << "key " << key;
    }
}

TEST(TuningTable, TheReferencePitchAppliesOnlyWithoutAMap) {
    // About -1.013 keys: lowering A from 440 to 415 Hz moves every key by the same amount.
    const double shift = 12.0 * std::log2(415.0 / 440.0);
    const TuningTable at415 = buildTuningTable(nullptr, nullptr, {415.0, 0.0});
    EXPECT_NEAR(hertz(at415.pitch(69)), 415.0, 1e-9);
    for (int key = 0; key < TuningTable::kKeyCount; ++key) {
        ASSERT_NEAR(at415.pitch(key), key + shift, 1e-12);
    }
    // A scale keeps its first degree on the C of standard tuning at that pitch.
    const Scale nineteen = scaleOf(equalSteps(19));
    // The C of standard tuning at 415 Hz is 415 × 2^(-9/12), about 246.76 Hz, and the
    // nineteen-step scale keeps key 60 there.
    EXPECT_NEAR(hertz(buildTuningTable(&nineteen, nullptr, {415.0, 0.0}).pitch(60)),
                415.0 * std::pow(2.0, -9.0 / 12.0), 1e-9);
    // Out of range, it is held to 415..466 Hz.
    EXPECT_NEAR(hertz(buildTuningTable(nullptr, nullptr, {1000.0, 0.0}).pitch(69)), 466.0, 1e-9);
    // A negative reference is held to the bottom of the range, 415 Hz, just as 1000 Hz is held to
    // 466.
    EXPECT_NEAR(hertz(buildTuningTable(nullptr, nullptr, {-5.0, 0.0}).pitch(69)), 415.0, 1e-9);
    // A map brings its own reference.
    const KeyboardMap map = mapOf("0\n0\n127\n60\n69\n432.0\n0\n");
    // Whatever the reference setting, 415, 440 or 466, key 69 plays the map's own 432 Hz.
    for (double referencePitch : {415.0, 440.0, 466.0}) {
        EXPECT_NEAR(hertz(buildTuningTable(nullptr, &map, {referencePitch, 0.0}).pitch(69)), 432.0,
                    1e-9);
    }
}

TEST(TuningTable, KeyboardMaps) {
    struct Key {
        int key;
        double hertz;  // 0: silent
    };
    struct Case {
        const char* name;
        std::string scale;  // empty: twelve-tone equal temperament
        std::string map;    // empty: the default map
        std::vector<Key> keys;
    };
    // In "a map shorter than the scale" seven keys repeat while degrees step by 12. Key 61 is
    // entry 2 (293.66 Hz), 66 is entry 11, and 67 starts the next repeat at degree 12. Key 59 is
    // index 6, so 11 - 12 = -1. In "a map onto a larger scale" key 67 is entry 7, degree 11 of 19,
    // and key 72 is degree 19, one octave up.
    const Case cases[] = {
        {"reference note and frequency",
         "",
         "0\n0\n127\n60\n60\n256.0\n0\n",
         {{60, 256.0}, {72, 512.0}, {48, 128.0}, {69, 256.0 * std::pow(2.0, 0.75)}}},
        {"unmapped x keys are silent",
         "",
         "12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\nx\n4\n5\nx\n7\nx\n9\nx\n11\n",
         {{60, 261.6256}, {61, 0}, {69, 440.0}, {70, 0}, {71, 493.8833}, {59, 246.9417}, {58, 0}}},
        {"a map shorter than the scale",
         "",
         "7\n0\n127\n60\n60\n261.6256\n12\n0\n2\n4\n5\n7\n9\n11\n",
         {{60, 261.6256},
          {61, 293.6648},
          {66, 493.8833},
          {67, 523.2511},
          {59, 246.9417},
          {53, 130.8128}}},
        {"notes outside first to last are silent",
         "",
         "0\n48\n72\n60\n69\n440.0\n0\n",
         {{47, 0}, {48, 130.8128}, {72, 523.2511}, {73, 0}}},
        {"a map onto a larger scale",
         equalSteps(19),
         // The twelve-key pattern takes 19-EDO's best fifths and thirds.
         "12\n0\n127\n60\n60\n261.6256\n19\n0\n2\n3\n5\n6\n8\n10\n11\n13\n14\n16\n17\n",
         {{60, 261.6256},
          {67, 261.6256 * std::pow(2.0, 11.0 / 19)},
          {72, 523.2511},
          {48, 130.8128}}},
        {"a key tuned out of reach is silent",
         "d\n1\n100000.0\n",
         "",
         {{60, 261.6256}, {61, 0}, {59, 0}}},
        {"a reference far below hearing silences every key",
         "",
         "0\n0\n127\n60\n69\n0.0000001\n0\n",
         {{0, 0}, {69, 0}, {127, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty string means no scale or no map: nullptr is passed, and the default-built Scale
        // or KeyboardMap only gives the name something to hold.
        const Scale scale = c.scale.empty() ? Scale{} : scaleOf(c.scale);
        const KeyboardMap map = c.map.empty() ? KeyboardMap{} : mapOf(c.map);
        // In "a key tuned out of reach" the one pitch, 100000 cents, is the period. Keys 61 and 59
        // lie a whole period above and below key 60 and must be silent.
        const TuningTable table = buildTuningTable(c.scale.empty() ? nullptr : &scale,
                                                   c.map.empty() ? nullptr : &map, {});
        for (const Key& k : c.keys) {
            // A hertz of 0 means the key must be silent; any other value must sound within 0.01
            // cent.
            if (k.hertz == 0) {
                EXPECT_FALSE(table.sounds(k.key)) << "key " << k.key;
            } else {
                ASSERT_TRUE(table.sounds(k.key)) << "key " << k.key;
                EXPECT_NEAR(centsBetween(hertz(table.pitch(k.key)), k.hertz), 0.0, 0.01)
                    << "key " << k.key;
            }
        }
    }
}

TEST(TuningTable, StretchFollowsThePianoCurve) {
    // Stretch is the second setting, 0 for none and 1 for the full piano curve, with the reference
    // kept at 440 Hz.
    const TuningTable none = buildTuningTable(nullptr, nullptr, {440.0, 0.0});
    const TuningTable full = buildTuningTable(nullptr, nullptr, {440.0, 1.0});
    const TuningTable half = buildTuningTable(nullptr, nullptr, {440.0, 0.5});
    // Key 69 stays exact. Key 108 rises 35 cents to 108.35, and key 21 falls 30 cents to 20.70.
    EXPECT_EQ(full.pitch(69), 69.0);
    EXPECT_NEAR(full.pitch(108), 108.35, 1e-9);
    EXPECT_NEAR(full.pitch(21), 20.70, 1e-9);
    for (int key = 1; key < TuningTable::kKeyCount; ++key) {
        ASSERT_TRUE(full.sounds(key));
        // Still a rising keyboard, with octaves no narrower than 2:1.
        ASSERT_GT(full.pitch(key), full.pitch(key - 1)) << "key " << key;
        if (key >= 12) {
            ASSERT_GE(full.pitch(key) - full.pitch(key - 12), 12.0) << "key " << key;
        }
        // Half the setting gives exactly half the full curve's offset at every key.
        ASSERT_NEAR(half.pitch(key) - none.pitch(key), (full.pitch(key) - none.pitch(key)) / 2,
                    1e-12);
    }
    // Out of range, the stretch is held to 0..1.
    EXPECT_EQ(buildTuningTable(nullptr, nullptr, {440.0, -1.0}).pitch(108), 108.0);
    // 7 is held to 1, so key 108 gets the full 0.35-key offset, just as -1 held to 0 left it
    // exactly on 108.
    EXPECT_NEAR(buildTuningTable(nullptr, nullptr, {440.0, 7.0}).pitch(108), 108.35, 1e-9);
}

TEST(TuningTable, TheStretchCurveHasTheConcertGrandsShape) {
    struct Point {
        double pitch;
        double cents;
    };
    // A0, A1, A2, A3, A4, A5, A6, A7, C8, within a cent.
    const Point points[] = {{21, -30}, {33, -11}, {45, -4},  {57, -1}, {69, 0},
                            {81, 1},   {93, 6},   {105, 25}, {108, 35}};
    // railsbackCents takes a pitch in keys and gives its offset in cents; each point must lie
    // within 1 cent.
    for (const Point& p : points) {
        EXPECT_NEAR(tuning::railsbackCents(p.pitch), p.cents, 1.0) << "pitch " << p.pitch;
    }
    // Past the keyboard's ends it goes on smoothly, without running away.
    for (double end : {21.0, 108.0}) {
        // Values a millionth of a key either side of 21 and 108 must agree within 0.001 cent. At
        // keys 0 and 127 the offset must stay inside ±150 cents.
        EXPECT_NEAR(tuning::railsbackCents(end + 1e-6), tuning::railsbackCents(end - 1e-6), 1e-3);
    }
    EXPECT_GT(tuning::railsbackCents(0), -150.0);
    EXPECT_LT(tuning::railsbackCents(127), 150.0);
}

TEST(TuningTable, BuildingAllocatesNothing) {
    // The scale and map are parsed before counting starts, so only buildTuningTable runs while
    // counting is on.
    const Scale scale = scaleOf(equalSteps(128));
    // The map has an x at index 1 and leaves indices 10 and 11 out, with reference 69 on index 9.
    // Silent keys and the full stretch at 432 Hz are therefore built too.
    const KeyboardMap map = mapOf("12\n0\n127\n60\n69\n440.0\n12\n0\nx\n2\n3\n4\n5\n6\n7\n8\n9\n");
    allocations = 0;
    counting = true;
    const TuningTable table = buildTuningTable(&scale, &map, {432.0, 1.0});
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    // The counted build must still yield a table that plays key 60.
    EXPECT_TRUE(table.sounds(60));
}

}  // namespace
}  // namespace tuningtest
