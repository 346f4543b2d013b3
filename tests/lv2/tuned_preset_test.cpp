// korvane-lv2-preset with a tuning: the scale and keyboard map files reach the
// instrument through lilv byte for byte, whatever their text holds; a bad file
// or value is refused with a message and leaves the preset bundle untouched.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/session/settings_block.h"
#include "tests/lv2/lv2_host.h"
#include "tests/lv2/pitch_match.h"
#include "tests/lv2/preset_tool.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;

// The state keys a tuned preset carries: for the scale and for the keyboard map, a path property
// and a text property holding the file's contents, as the expected map in the first test shows.
constexpr const char* kScale = "urn:korvane:lv2:piano#scale";
constexpr const char* kScaleText = "urn:korvane:lv2:piano#scaleText";
constexpr const char* kKeymap = "urn:korvane:lv2:piano#keymap";
constexpr const char* kKeymapText = "urn:korvane:lv2:piano#keymapText";

// 19 equal steps to the octave: 18 steps in cents, then the octave.
std::string nineteenEqual(const std::string& description) {
    // The description goes on the second line unchanged, so a test can put any bytes there. Steps
    // 1 to 18 follow, each written by std::to_string with six decimals; for example, step 1 gives
    // " 63.157895".
    std::string text = "! 19edo.scl\n" + description + "\n 19\n!\n";
    for (int step = 1; step < 19; ++step) {
        text += " " + std::to_string(1200.0 * step / 19.0) + "\n";
    }
    // The nineteenth pitch is the 2/1 octave. The tooFew case cuts the text at this line, leaving
    // 18 pitches under a count of 19.
    return text + " 2/1\n";
}

// Middle C at 261.6256 Hz, every key mapped, the pattern one octave of 19 steps.
constexpr const char* kMiddleCMap =
    "! c.kbm\n0\n0\n127\n60\n60\n261.6255653\n19\n! no mapping: linear\n";

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class TunedPresetTest : public ::testing::Test {
  protected:
    // The process id in the folder name keeps parallel test processes apart. remove_all first
    // clears anything left behind by an earlier run that had the same id.
    TunedPresetTest()
        : folder(fs::temp_directory_path() /
                 ("korvane-tuned-preset-test-" + std::to_string(::getpid()))) {
        fs::remove_all(folder);
        // Non-ASCII and a space in the folder: the path must survive both.
        tunings = folder / "Stimmungen ä ö";
        fs::create_directories(tunings);
        // Starts from a zeroed block with every range set to 2. That value is what the check of
        // key_060_strength at 2.0 looks for in each loaded preset.
        SettingsBlock block{};
        for (float& range : block.ranges) {
            range = 2.0f;
        }
        // The block is written as its bytes in memory, so the settings file has exactly
        // sizeof(SettingsBlock) bytes.
        settings = write(folder / "plain.dat",
                         std::string(reinterpret_cast<const char*>(&block), sizeof block));
        presets = folder / "presets.lv2";
    }
    ~TunedPresetTest() override { fs::remove_all(folder); }

    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before its path is handed to the tool.
    static std::string write(const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // Every preset is made from the same settings file into the same bundle folder. The options
    // are appended as given, so callers quote each word with shellWord themselves.
    RunResult makePreset(const std::string& name, const std::string& options) {
        return runPresetTool(shellWord(settings) + " --name " + shellWord(name) + " --dir " +
                             shellWord(presets.string()) + " " + options);
    }

    fs::path folder;
    fs::path tunings;
    fs::path presets;
    std::string settings;
};

// The standard-scale case passes an empty --scale argument. Its state must then still hold both
// scale keys, with an empty path and an empty text.
TEST_F(TunedPresetTest, LilvHandsTheInstrumentTheFilesTextAndPathUnchanged) {
    struct Case {
        const char* what;
        std::string scaleBytes;  // "" with scaleFile "" for the standard scale
        std::string expectedText;
        const char* warning;  // in the tool's output, or nullptr for none
    };
    // Every character Turtle has to escape, a tab, CR LF line ends and UTF-8.
    const std::string awkward =
        nineteenEqual("19 \"equal\" steps \\ of C\t\xE2\x99\xAF na\xC3\xAFve\r");
    const std::string latin1 = nineteenEqual("caf\xE9 d\xFC");
    const std::vector<Case> cases = {
        {"quotes, backslashes, control characters and UTF-8", awkward, awkward, nullptr},
        {"a Latin-1 description", latin1, nineteenEqual("caf\xC3\xA9 d\xC3\xBC"), "not UTF-8"},
        {"the standard scale", "", "", nullptr},
    };
    // The apostrophe and the space in the keymap's name test quoting, both in the shell command
    // and in the Turtle the tool writes.
    const std::string keymap = write(tunings / "middle 'C'.kbm", kMiddleCMap);
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The tool writes a preset named "tuned N" to the file tuned-N.ttl, as the path built for
        // the strict reader expects.
        const std::string name = "tuned " + std::to_string(++number);
        const std::string scale =
            c.scaleBytes.empty() ? "" : write(tunings / (name + ".scl"), c.scaleBytes);
        const RunResult run =
            makePreset(name, "--scale " + shellWord(scale) + " --keymap " + shellWord(keymap) +
                                 " --reference-pitch 415 --stretch 0.25");
        ASSERT_EQ(run.status, 0) << run.output;
        // This compares two booleans, so a warning that appears where none is expected fails just
        // as a missing warning does.
        EXPECT_EQ(run.output.find("not UTF-8") != std::string::npos, c.warning != nullptr)
            << run.output;

        // A strict reader takes the file as a host's would.
        const std::string ttl = (presets / ("tuned-" + std::to_string(number) + ".ttl")).string();
        // The reader named by KORVANE_SORDI must exit with status 0 on the written file. This is
        // separate from lilv, which may be more lenient.
        const RunResult strict = runCommand(std::string(KORVANE_SORDI) + " " + shellWord(ttl));
        EXPECT_EQ(strict.status, 0) << strict.output;

        const LoadedPreset preset = loadPreset(presets, name);
        ASSERT_TRUE(preset.found);
        EXPECT_EQ(preset.ports.at("reference_pitch"), 415.0f);
        EXPECT_EQ(preset.ports.at("stretch"), 0.25f);
        EXPECT_EQ(preset.ports.at("key_060_strength"), 2.0f);
        const std::map<std::string, StateProperty> expected = {
            {kScale, {LV2_ATOM__Path, scale}},
            {kScaleText, {LV2_ATOM__String, c.expectedText}},
            {kKeymap, {LV2_ATOM__Path, keymap}},
            {kKeymapText, {LV2_ATOM__String, kMiddleCMap}},
        };
        // Each of the four keys must appear exactly once, with both its atom type and its value
        // matching.
        for (const auto& [key, property] : expected) {
            SCOPED_TRACE(key);
            ASSERT_EQ(preset.properties.count(key), 1u);
            EXPECT_EQ(preset.properties.at(key).type, property.type);
            EXPECT_EQ(preset.properties.at(key).value, property.value);
        }
    }
}

TEST_F(TunedPresetTest, APresetWithoutTuningLeavesTheInstrumentsTuningAlone) {
    // Only the keys, and a keyboard map without a scale: what is left out of
    // the state is not there to overwrite the instrument's.
    const std::string keymap = write(tunings / "c.kbm", kMiddleCMap);
    // The "keys" preset gets no options at all. The "map" preset gets a keyboard map but no scale.
    ASSERT_EQ(makePreset("keys", "").status, 0);
    ASSERT_EQ(makePreset("map", "--keymap " + shellWord(keymap)).status, 0);
    const LoadedPreset keys = loadPreset(presets, "keys");
    ASSERT_TRUE(keys.found);
    // No state properties and no reference_pitch or stretch ports means restoring this preset
    // cannot overwrite the instrument's tuning.
    EXPECT_TRUE(keys.properties.empty());
    EXPECT_EQ(keys.ports.count("reference_pitch"), 0u);
    EXPECT_EQ(keys.ports.count("stretch"), 0u);
    const LoadedPreset map = loadPreset(presets, "map");
    ASSERT_TRUE(map.found);
    // The map preset carries the keymap's text but neither scale key, so the instrument keeps
    // whatever scale it already has.
    EXPECT_EQ(map.properties.count(kScaleText), 0u);
    EXPECT_EQ(map.properties.count(kScale), 0u);
    EXPECT_EQ(map.properties.count(kKeymapText), 1u);
}

TEST_F(TunedPresetTest, BadTuningInputIsRefusedAndTheBundleLeftAsItWas) {
    const std::string good = write(tunings / "good.scl", nineteenEqual("good"));
    ASSERT_EQ(makePreset("kept", "--scale " + shellWord(good)).status, 0);
    // Both files are recorded after the one good preset is made. Every refused case below must
    // leave them exactly as they are.
    const std::string before = fileBytes(presets / "kept.ttl");
    const std::string manifest = fileBytes(presets / "manifest.ttl");

    std::string tooFew = nineteenEqual("too few");
    // rfind finds the last line, and resize cuts it off together with everything after it.
    tooFew.resize(tooFew.rfind(" 2/1"));
    const fs::path missing = tunings / "gone.scl";
    struct Case {
        const char* what;
        std::string options;
        int status;
        std::string says;
    };
    // Exit status 1 marks bad files or file contents, and the message names the file, with a line
    // where one applies. Status 2 marks bad command-line values. The NUL case gives the string's
    // length explicitly so the embedded NUL byte is kept.
    const std::vector<Case> cases = {
        {"fewer pitches than the count", "--scale " + shellWord(write(tunings / "few.scl", tooFew)),
         1, (tunings / "few.scl").string() + ", line "},
        {"a zero ratio", "--scale " + shellWord(write(tunings / "zero.scl", "zero\n1\n0/1\n")), 1,
         (tunings / "zero.scl").string() + ", line 3"},
        {"a keyboard map whose reference key is unmapped",
         "--keymap " + shellWord(write(tunings / "x.kbm", "1\n0\n127\n60\n69\n440\n1\nx\n")), 1,
         (tunings / "x.kbm").string()},
        {"a file that is not there", "--scale " + shellWord(missing.string()), 1,
         missing.string() + ": no such file"},
        {"a folder", "--keymap " + shellWord(tunings.string()), 1, "is a folder"},
        {"a NUL byte",
         "--scale " + shellWord(write(tunings / "nul.scl", std::string("a\0b\n1\n2/1\n", 11))), 1,
         "NUL byte"},
        {"a reference pitch below the range", "--reference-pitch 414.9", 2, "415 to 466"},
        {"a reference pitch above the range", "--reference-pitch 467", 2, "415 to 466"},
        {"a reference pitch that is no number", "--reference-pitch 440Hz", 2, "415 to 466"},
        {"a reference pitch of nan", "--reference-pitch nan", 2, "415 to 466"},
        {"a negative stretch", "--stretch -0.1", 2, "0 to 1"},
        {"a stretch above one", "--stretch 1.01", 2, "0 to 1"},
        {"a value left out", "--stretch", 2, "0 to 1"},
        {"a file left out", "--scale", 2, "unexpected argument '--scale'"},
    };
    // Every case reuses the name "kept", so any write by a refused run would change kept.ttl or
    // the manifest.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult run = makePreset("kept", c.options);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
        EXPECT_EQ(fileBytes(presets / "kept.ttl"), before);
        EXPECT_EQ(fileBytes(presets / "manifest.ttl"), manifest);
        // The two entries are kept.ttl and manifest.ttl; a third would be a stray or partly
        // written file.
        EXPECT_EQ(std::distance(fs::directory_iterator(presets), fs::directory_iterator()), 2);
    }
}

TEST_F(TunedPresetTest, ThePresetTunesTheInstrumentWithoutItsFiles) {
    struct Case {
        const char* what;
        std::string options;
        int key;
        double cents;  // above the key in standard tuning
    };
    const std::string scale = write(tunings / "19.scl", nineteenEqual("19 steps"));
    const std::string keymap = write(tunings / "c.kbm", kMiddleCMap);
    const std::string nineteen = "--scale " + shellWord(scale) + " --keymap " + shellWord(keymap);
    // Worked values: 5 steps gives 315.79 − 500 = −184.21 cents, 7 steps below gives −442.11 + 700
    // = 257.89 cents, and 415 Hz gives about −101.27 cents.
    const std::vector<Case> cases = {
        // 261.63 Hz x 2^(steps / 19) against the key's own 440 x 2^((key - 69) / 12).
        {"5 steps of 19 above middle C", nineteen, 65, 1200.0 * 5 / 19 - 500.0},
        {"7 steps of 19 below middle C", nineteen, 53, 1200.0 * -7 / 19 + 700.0},
        {"A4 at 415 Hz", "--reference-pitch 415", 69, 1200.0 * std::log2(415.0 / 440.0)},
    };
    World world;  // the plug-in through LV2_PATH
    // A single untuned host plays every reference note. All sound off (CC 120) after each
    // reference keeps one case's note from sounding into the next case.
    Host untuned(world);
    ASSERT_TRUE(untuned.ok());
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // jalv's session layout: the state in `folder`/state.ttl.
        const fs::path session = folder / ("session" + std::to_string(++number));
        const RunResult run = runPresetTool(shellWord(settings) + " --name state --dir " +
                                            shellWord(session.string()) + " " + c.options);
        ASSERT_EQ(run.status, 0) << run.output;
        // Gone, as on another machine: the text in the state is what tunes.
        fs::rename(tunings, folder / "moved");
        Host host(world);
        ASSERT_TRUE(host.ok());
        ASSERT_TRUE(host.restoreState(session.string()));
        host.settle();
        const auto key = static_cast<std::uint8_t>(c.key);
        const std::vector<float> tuned = host.run(20000, {midi(0, 0x90, key, 100)}).left;
        const std::vector<float> reference = untuned.run(40000, {midi(0, 0x90, key, 100)}).left;
        untuned.run(64, {midi(0, 0xB0, 120, 0)});
        EXPECT_NEAR(centsAbove(tuned, reference, c.cents), c.cents, 1.0);
        // Any message the restored host logged counts as a failure, even when the pitch is right.
        for (const std::string& message : host.messages()) {
            ADD_FAILURE() << message;
        }
        fs::rename(folder / "moved", tunings);
    }
}

}  // namespace
}  // namespace lv2test
