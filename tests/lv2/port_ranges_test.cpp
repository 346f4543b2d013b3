// The bundle's Turtle tells hosts each control port's range and default; the
// instrument clamps what it reads to the ranges of port_values.h. This
// compares them port by port as lilv reads the bundle. The program port offers
// the built set's programs alone, though the instrument takes any program a
// set may define.
#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin/controls/program_names.h"
#include "plugin/lv2/port_values.h"
#include "tests/lv2/lv2_host.h"

namespace {

struct Range {
    float minimum;
    float maximum;
    float fallback;  // lv2:default
};

// The programs of the set the bundle was built with.
std::vector<std::string> setProgramNames() {
    return controls::readProgramNames(std::string(KORVANE_SAMPLE_DATA) + "/programs.txt");
}

// Every control port the instrument reads, by index, with the range its code
// clamps to. A control port added to the bundle needs its line here.
std::map<std::uint32_t, Range> expectedRanges() {
    using namespace lv2ports;
    std::map<std::uint32_t, Range> ranges;
    ranges[kVolume] = {kVolumeMinDb, kVolumeMaxDb, kVolumeDefaultDb};
    ranges[kBendRange] = {0.0f, kBendRangeMax, kBendRangeDefault};
    ranges[kProgram] = {0.0f, static_cast<float>(setProgramNames().size() - 1), 0.0f};
    ranges[kPolyphony] = {kPolyphonyMin, kPolyphonyMax, kPolyphonyDefault};
    for (int key = 0; key < kKeyCount; ++key) {
        ranges[treatmentPort(key)] = {0.0f, kTreatmentMax, 0.0f};
        ranges[strengthPort(key)] = {kStrengthMin, kStrengthMax, kStrengthDefault};
    }
    ranges[kPolyphony] = {kPolyphonyMin, kPolyphonyMax, kPolyphonyDefault};
    ranges[kReferencePitch] = {kReferencePitchMin, kReferencePitchMax, kReferencePitchDefault};
    ranges[kStretch] = {kStretchMin, kStretchMax, kStretchDefault};
    ranges[kWidth] = {0.0f, 1.0f, 1.0f};
    ranges[kSoundSet] = {0.0f, 1.0f, 0.0f};  // concert, classic
    ranges[kResonance] = {0.0f, 1.0f, kResonanceDefault};
    return ranges;
}

TEST(Lv2PortRanges, EveryControlPortOfTheBundleHasTheRangeTheInstrumentClampsTo) {
    lv2test::World world;  // LV2_PATH: the build's lib/lv2
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    const std::uint32_t count = lilv_plugin_get_num_ports(plugin);
    EXPECT_EQ(count, lv2ports::kPortCount);

    std::vector<float> minimum(count), maximum(count), fallback(count);
    lilv_plugin_get_port_ranges_float(plugin, minimum.data(), maximum.data(), fallback.data());
    LilvNode* controlClass = lilv_new_uri(world.world(), LILV_URI_CONTROL_PORT);
    std::map<std::uint32_t, Range> expected = expectedRanges();
    for (std::uint32_t index = 0; index < count; ++index) {
        const LilvPort* port = lilv_plugin_get_port_by_index(plugin, index);
        const std::string symbol = lilv_node_as_string(lilv_port_get_symbol(plugin, port));
        SCOPED_TRACE(symbol);
        const auto found = expected.find(index);
        if (!lilv_port_is_a(plugin, port, controlClass)) {
            EXPECT_EQ(found, expected.end()) << "the instrument reads it as a control port";
            continue;
        }
        if (found == expected.end()) {
            ADD_FAILURE() << "control port " << index << " has no range in the table above";
            continue;
        }
        EXPECT_EQ(minimum[index], found->second.minimum);
        EXPECT_EQ(maximum[index], found->second.maximum);
        EXPECT_EQ(fallback[index], found->second.fallback);
        expected.erase(found);
    }
    lilv_node_free(controlClass);
    for (const auto& [index, range] : expected) {
        ADD_FAILURE() << "the bundle has no control port " << index;
    }
}

TEST(Lv2PortRanges, TheProgramPortOffersEachProgramOfTheSetByNameAndNothingElse) {
    const std::vector<std::string> names = setProgramNames();
    ASSERT_GE(names.size(), 2u) << "the default set defines several programs";
    lv2test::World world;
    const LilvPlugin* plugin = world.plugin();
    ASSERT_NE(plugin, nullptr);
    const LilvPort* port = lilv_plugin_get_port_by_index(plugin, lv2ports::kProgram);
    LilvScalePoints* points = lilv_port_get_scale_points(plugin, port);
    std::map<float, std::string> offered;
    LILV_FOREACH(scale_points, i, points) {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        offered[lilv_node_as_float(lilv_scale_point_get_value(point))] =
            lilv_node_as_string(lilv_scale_point_get_label(point));
    }
    lilv_scale_points_free(points);
    std::map<float, std::string> expected;
    for (std::size_t program = 0; program < names.size(); ++program) {
        expected[static_cast<float>(program)] = names[program];
    }
    EXPECT_EQ(offered, expected);

    LilvNode* enumeration = lilv_new_uri(world.world(), LV2_CORE__enumeration);
    EXPECT_TRUE(lilv_port_has_property(plugin, port, enumeration))
        << "hosts offer the named values alone only for an enumeration";
    lilv_node_free(enumeration);
}

}  // namespace
