// The controls' symbols are stored in sessions and presets, and their values
// come from hosts that may send anything.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

#include "plugin/controls/control_table.h"

namespace {

using controls::Control;
using controls::ControlRef;

// Checks the control table that sessions and presets store by symbol, and checks how it turns host
// values into allowed ones. Each symbol must be unique and must map back through findSymbol to its
// control and key. Malformed or unknown texts must be refused. Names must come out in English and
// Japanese. Any float, including NaN and infinities, must become the nearest value its control
// allows.
TEST(ControlTable, EverySymbolIsUniqueAndNamesItsOwnControl) {
    std::set<std::string> seen;
    for (const controls::ControlInfo& control : controls::kControls) {
        const bool perKey = control.group == controls::Group::kKey;
        // Per-key controls run over keys 0 to kKeyCount - 1, while instrument-wide controls run
        // once with key -1.
        for (int key = perKey ? 0 : -1; key < (perKey ? controls::kKeyCount : 0); ++key) {
            const std::string symbol = controls::symbol(control.control, key);
            SCOPED_TRACE(symbol);
            // insert reports false for a symbol already seen, so a duplicate fails here.
            EXPECT_TRUE(seen.insert(symbol).second);
            EXPECT_EQ(controls::findSymbol(symbol), (ControlRef{control.control, key}));
        }
    }
    // Nine instrument-wide symbols plus two per key, so adding or regrouping a control without
    // updating this count fails the test.
    EXPECT_EQ(seen.size(), 9u + 2u * controls::kKeyCount);
    // The key is written with three zero-padded digits, so 60 becomes "060" and 127 stays "127".
    EXPECT_EQ(controls::symbol(Control::kTreatment, 60), "key_060_treatment");
    EXPECT_EQ(controls::symbol(Control::kStrength, 127), "key_127_strength");
}

TEST(ControlTable, TextsThatNameNoControlAreRefused) {
    for (const char* text :
         {"", "key_", "key_128_treatment", "key_60_treatment", "key_-01_strength", "key_060_volume",
          "key_060_treatment ", "treatment", "Volume", "volume2", "key_0a0_strength"}) {
        // Each text breaks the form in one way: an unpadded key, key 128, a trailing space, a
        // wrong case or suffix, or a non-digit in the key.
        EXPECT_FALSE(controls::findSymbol(text).has_value()) << '"' << text << '"';
    }
    // A key's control without a key, or the instrument's with one, has no symbol.
    EXPECT_EQ(controls::symbol(Control::kTreatment), "");
    EXPECT_EQ(controls::symbol(Control::kStrength, 128), "");
    EXPECT_EQ(controls::symbol(Control::kVolume, 3), "");
    // A per-key control asked for with key -1 gets no name, just as it gets no symbol.
    EXPECT_EQ(controls::name(Control::kStrength, -1, keyboard::Language::kEnglish), "");
}

TEST(ControlTable, NamesInBothLanguages) {
    using keyboard::Language;
    // The octave number is key / 12 - 1, so key 60 is C4 and key 0 is C-1.
    EXPECT_EQ(controls::name(Control::kTreatment, 60, Language::kEnglish), "C4 treatment");
    EXPECT_EQ(controls::name(Control::kStrength, 0, Language::kEnglish), "C-1 strength");
    EXPECT_EQ(controls::name(Control::kTreatment, 61, Language::kJapanese), "C#4 仕掛け");
    EXPECT_EQ(controls::name(Control::kVolume, -1, Language::kEnglish), "Volume");
    EXPECT_EQ(controls::name(Control::kVolume, -1, Language::kJapanese), "音量");
}

TEST(ControlTable, AnyValueBecomesTheNearestTheControlAllows) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        Control control;
        float value;
        float expected;
    };
    // NaN gives each control its default (bend range 2, polyphony 64), infinities give the bounds,
    // and whole-valued controls round to the nearest step: 2.5 becomes 3, and 16.4 becomes 16.
    const Case cases[] = {
        {Control::kBendRange, nan, 2.0f},        {Control::kBendRange, -inf, 0.0f},
        {Control::kBendRange, inf, 12.0f},       {Control::kBendRange, 2.5f, 3.0f},
        {Control::kBendRange, 11.6f, 12.0f},     {Control::kTreatment, 3.4f, 3.0f},
        {Control::kTreatment, -0.4f, 0.0f},      {Control::kTreatment, 1e9f, 4.0f},
        {Control::kProgram, 200.0f, 128.0f},     {Control::kPolyphony, 3.0f, 16.0f},
        {Control::kPolyphony, nan, 64.0f},       {Control::kPolyphony, 16.4f, 16.0f},
        {Control::kPolyphony, 300.0f, 128.0f},   {Control::kStrength, nan, 2.0f},
        {Control::kStrength, 0.5f, 1.0f},        {Control::kStrength, 2.37f, 2.37f},
        {Control::kStrength, inf, 5.0f},         {Control::kVolume, -100.0f, -70.0f},
        {Control::kVolume, 7.0f, 6.0f},          {Control::kVolume, -3.5f, -3.5f},
        {Control::kReferencePitch, nan, 440.0f}, {Control::kReferencePitch, 0.0f, 415.0f},
        {Control::kStretch, 1.5f, 1.0f},         {Control::kStretch, 0.25f, 0.25f},
        {Control::kResonance, nan, 0.0f},        {Control::kResonance, -1.0f, 0.0f},
        {Control::kResonance, 0.3f, 0.3f},       {Control::kResonance, 2.0f, 1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(
            controls::symbol(c.control,
                             controls::info(c.control).group == controls::Group::kKey ? 0 : -1) +
            " " + std::to_string(c.value));
        EXPECT_EQ(controls::clampedValue(c.control, c.value), c.expected);
        // Continuous controls keep fractions such as 2.37, so only stepped controls are checked as
        // integers.
        if (controls::info(c.control).kind != controls::Kind::kContinuous) {
            EXPECT_EQ(controls::integerValue(c.control, c.value), static_cast<int>(c.expected));
        }
    }
}

}  // namespace
