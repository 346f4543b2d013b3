// The bundle's Turtle tells hosts each control port's range and default; the
// instrument clamps what it reads to the ranges of port_values.h. The two are
// written apart, so this compares them port by port as lilv reads the bundle.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugin/lv2/port_values.h"
#include "plugin/samples/sample_set.h"
#include "tests/lv2/lv2_host.h"

namespace {

struct Range {
    float minimum;
    float maximum;
    float fallback;  // lv2:default
};

// Every control port the instrument reads, by index, with the range its code
// clamps to. A control port added to the bundle needs its line here.
std::map<std::uint32_t, Range> expectedRanges() {
    using namespace lv2ports;
    std::map<std::uint32_t, Range> ranges;
    ranges[kVolume] = {kVolumeMinDb, kVolumeMaxDb, kVolumeDefaultDb};
    ranges[kBendRange] = {0.0f, kBendRangeMax, kBendRangeDefault};
    ranges[kProgram] = {0.0f, SampleSet::kProgramCount - 1, 0.0f};
    ranges[kPolyphony] = {kPolyphonyMin, kPolyphonyMax, kPolyphonyDefault};
    for (int key = 0; key < kKeyCount; ++key) {
        ranges[treatmentPort(key)] = {0.0f, kTreatmentMax, 0.0f};
        ranges[strengthPort(key)] = {kStrengthMin, kStrengthMax, kStrengthDefault};
    }
    ranges[kPolyphony] = {kPolyphonyMin, kPolyphonyMax, kPolyphonyDefault};
    ranges[kReferencePitch] = {kReferencePitchMin, kReferencePitchMax, kReferencePitchDefault};
    ranges[kStretch] = {kStretchMin, kStretchMax, kStretchDefault};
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

}  // namespace
