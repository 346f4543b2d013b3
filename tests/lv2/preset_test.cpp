// korvane-lv2-preset: a settings file becomes a preset that lilv loads with
// exactly the file's values; bad files are refused with a clear message.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "app/session/settings_block.h"
#include "tests/lv2/lv2_host.h"
#include "tests/lv2/pitch_match.h"
#include "tests/lv2/preset_tool.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;

class PresetToolTest : public ::testing::Test {
  protected:
    PresetToolTest()
        : folder(fs::temp_directory_path() /
                 ("korvane-preset-test-" + std::to_string(::getpid()))) {
        fs::remove_all(folder);
        fs::create_directories(folder);
    }
    ~PresetToolTest() override { fs::remove_all(folder); }

    std::string writeSettings(const std::string& name, const SettingsBlock& block) {
        const fs::path path = folder / name;
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(&block), sizeof block);
        return path.string();
    }

    // symbol -> value of the preset labelled `label` in bundle `presets`.
    std::map<std::string, float> loadPreset(const fs::path& presets, const std::string& label) {
        return lv2test::loadPreset(presets, label).ports;
    }

    fs::path folder;
};

TEST_F(PresetToolTest, APresetSetsExactlyTheSettingsFilesValues) {
    SettingsBlock block{};
    for (int key = 0; key < 128; ++key) {
        block.methods[key] = key % 5;
        // Strengths that decimal text must carry to the last bit.
        block.ranges[key] = 1.0f + static_cast<float>(key) * (4.0f / 127.0f);
    }
    block.ranges[60] = 3.14159274f;
    block.ranges[61] = std::nextafter(5.0f, 0.0f);
    const std::string settings = writeSettings("my prep.dat", block);
    const fs::path presets = folder / "presets.lv2";
    const RunResult first = runPresetTool(
        "'" + settings + "' --name 'Prepared \"low\" keys' --dir '" + presets.string() + "'");
    ASSERT_EQ(first.status, 0) << first.output;
    // A second preset in the same bundle: the manifest lists both.
    ASSERT_EQ(runPresetTool("'" + settings + "' --dir '" + presets.string() + "'").status, 0);

    for (const char* label : {"Prepared \"low\" keys", "my prep"}) {
        SCOPED_TRACE(label);
        const std::map<std::string, float> values = loadPreset(presets, label);
        ASSERT_EQ(values.size(), 256u);
        for (int key = 0; key < 128; ++key) {
            char symbol[32];
            std::snprintf(symbol, sizeof symbol, "key_%03d_", key);
            EXPECT_EQ(values.at(std::string(symbol) + "treatment"),
                      static_cast<float>(block.methods[key]));
            EXPECT_EQ(values.at(std::string(symbol) + "strength"), block.ranges[key]) << key;
        }
    }
}

TEST_F(PresetToolTest, BadFilesAndValuesAreReported) {
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        const char* says;
    };
    SettingsBlock odd{};
    odd.methods[10] = 7;
    odd.methods[20] = 2;
    odd.ranges[20] = NAN;
    std::string oddBytes(reinterpret_cast<const char*>(&odd), sizeof odd);
    const std::vector<Case> cases = {
        {"a short file", std::string(1000, '\0'), 1, "1024"},
        {"a long file", std::string(1025, '\0'), 1, "1024"},
        {"values out of range", oddBytes, 0, "key 10: treatment 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = folder / "settings.dat";
        std::ofstream(path, std::ios::binary) << c.bytes;
        const RunResult result =
            runPresetTool(path.string() + " --dir " + (folder / "out.lv2").string());
        EXPECT_EQ(result.status, c.status) << result.output;
        EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    }
    const RunResult missing = runPresetTool((folder / "none.dat").string());
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("no such settings file"), std::string::npos);
    EXPECT_EQ(runPresetTool("").status, 2);
}

// The factory preset with a tuning: lilv hands its state to the instrument,
// which then plays 19 equal steps from middle C, with the preset's keys prepared.
TEST(FactoryPresetTest, TheNineteenStepPresetTunesTheInstrument) {
    World world;  // the plug-in and its presets through LV2_PATH
    Host host(world);
    Host untuned(world);
    ASSERT_TRUE(host.ok() && untuned.ok());
    ASSERT_TRUE(host.restorePreset("Prepared gamut in 19 equal steps"));
    host.settle();
    EXPECT_EQ(host.control("key_050_treatment"), 1.0f);
    EXPECT_EQ(host.control("key_050_strength"), 1.5f);
    // Keys outside the prepared gamut play their clean recordings.
    for (int steps : {-13, 25}) {
        SCOPED_TRACE(steps);
        const auto key = static_cast<std::uint8_t>(60 + steps);
        const std::vector<float> tuned = host.run(20000, {midi(0, 0x90, key, 100)}).left;
        const std::vector<float> reference = untuned.run(40000, {midi(0, 0x90, key, 100)}).left;
        // 261.63 Hz x 2^(steps / 19) against the key's own 440 x 2^((key - 69) / 12).
        const double expected = 1200.0 * steps / 19.0 - 100.0 * steps;
        EXPECT_NEAR(centsAbove(tuned, reference, expected), expected, 1.0);
    }
}

}  // namespace
}  // namespace lv2test
