// korvane.clap's state: a round trip keeps every parameter and the tuning,
// before activation as after, and a damaged or foreign state is refused with
// the plug-in left as it was and the reason on the host's log.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>

#include <cmath>

#include "plugin/clap/clap_state.h"
#include "plugin/clap/parameter_table.h"
#include "plugin/keyboard/instrument_names.h"
#include "tests/clap/clap_test_host.h"
#include "tests/lv2/tuning_messages.h"

namespace {

// Opened once per test binary and shared by every Host here.
const claptest::Module& module() {
    static const claptest::Module loaded(KORVANE_CLAP_PLUGIN);
    return loaded;
}

// A string property whose value includes its terminating null byte, the form the round trip
// expects the scale text to come back in.
clapstate::Property text(const char* key, const std::string& value) {
    return {key, LV2_ATOM__String, 0, value + '\0'};
}

// A state as the plug-in writes one, with a 19-step scale and no keyboard map.
std::string tunedState() {
    clapstate::State state;
    state.values.emplace_back("reference_pitch", 442.0f);
    state.properties.push_back(text(keyboard::kScaleTextUri, lv2test::equalSteps(19)));
    state.properties.push_back(text(keyboard::kKeymapTextUri, ""));
    // Serialised with the plug-in's own state writer, the same one the tests use to parse saved
    // bytes.
    return clapstate::write(state);
}

// A value for each parameter away from its default, different from its neighbours'.
double settingFor(const clap_param_info_t& info, std::uint32_t index) {
    // (index * 37) % 97 + 1 runs from 1 to 97 and is divided by 98, so the fraction stays strictly
    // between 0 and 1: index 0 gives 1/98, 1 gives 38/98, 2 gives 75/98 and 3 gives 15/98.
    const double fraction = static_cast<double>((index * 37) % 97 + 1) / 98.0;
    double value = info.min_value + (info.max_value - info.min_value) * fraction;
    if ((info.flags & CLAP_PARAM_IS_STEPPED) != 0) {
        // Rounding can land on the default: a range of 0 to 4 at 38/98 gives 1.55, which rounds to
        // 2.
        value = std::round(value);
    }
    if (value == info.default_value) {
        // In that case the far end of the range is used, or the minimum when the default is
        // already the maximum.
        value = info.default_value == info.max_value ? info.min_value : info.max_value;
    }
    return value;
}

float peak(const std::vector<float>& samples) {
    float most = 0.0f;
    for (const float s : samples) {
        most = std::max(most, std::fabs(s));
    }
    return most;
}

class ClapStateTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module().ok());
        ASSERT_TRUE(original.ok());
        ASSERT_TRUE(original.activate());
        // The tuned state goes in first and the parameter settings after it, so a value held by
        // both ends up as the setting below.
        ASSERT_TRUE(original.loadState(tunedState()));
        std::vector<claptest::Event> events;
        for (std::uint32_t i = 0; i < original.parameterCount(); ++i) {
            const clap_param_info_t info = original.parameterInfo(i);
            events.push_back(claptest::parameter(0, info.id, settingFor(info, i)));
        }
        // Applied through the params flush, outside process(), as one list at frame 0.
        original.flush(events);
    }
    // Built from module() before SetUp runs; SetUp checks ok(), since a member initialiser cannot
    // assert.
    claptest::Host original{module()};
};

TEST_F(ClapStateTest, RoundTripKeepsEveryParameterAndTheTuning) {
    const std::optional<std::string> saved = original.saveState();
    ASSERT_TRUE(saved);
    std::string error;
    // Parsed with the plug-in's own reader to check that the scale text survived byte for byte,
    // terminating null included.
    const std::optional<clapstate::State> read = clapstate::read(*saved, error);
    ASSERT_TRUE(read) << error;
    const auto scale =
        std::find_if(read->properties.begin(), read->properties.end(),
                     [](const clapstate::Property& p) { return p.key == keyboard::kScaleTextUri; });
    ASSERT_NE(scale, read->properties.end());
    EXPECT_EQ(scale->value, lv2test::equalSteps(19) + '\0');

    // Loaded before activation, as hosts open a session, and after.
    for (const bool loadFirst : {true, false}) {
        SCOPED_TRACE(loadFirst ? "loaded before activation" : "loaded while active");
        claptest::Host copy(module());
        if (loadFirst) {
            ASSERT_TRUE(copy.loadState(*saved));
            ASSERT_TRUE(copy.activate());
        } else {
            ASSERT_TRUE(copy.activate());
            ASSERT_TRUE(copy.loadState(*saved));
        }
        for (std::uint32_t i = 0; i < copy.parameterCount(); ++i) {
            const clap_param_info_t info = copy.parameterInfo(i);
            // The setting is narrowed to float before the comparison, because the test expects
            // values back at float precision.
            EXPECT_EQ(copy.parameterValue(info.id), static_cast<float>(settingFor(info, i)))
                << info.name;
        }
        EXPECT_GE(copy.rescans(), 1) << "the host is not told the values changed";
        // A re-save must give the same bytes, so repeated saving and loading changes nothing.
        EXPECT_EQ(copy.saveState(), saved);
    }
}

TEST_F(ClapStateTest, TheTuningOfAStateIsHeard) {
    // The same settings with and without the scale: only the scale differs.
    clapstate::State plain;
    std::string error;
    // Only the parameter values are taken from it; the tuning properties are replaced by empty
    // texts below.
    clapstate::State settings = *clapstate::read(*original.saveState(), error);
    plain.values = settings.values;
    plain.properties.push_back(text(keyboard::kScaleTextUri, ""));
    plain.properties.push_back(text(keyboard::kKeymapTextUri, ""));
    claptest::Host tuned(module());
    claptest::Host untuned(module());
    for (claptest::Host* host : {&tuned, &untuned}) {
        ASSERT_TRUE(host->activate());
        // Offline for both, so key preparations are in place before the frames that need them.
        ASSERT_TRUE(host->setOffline(true));
    }
    ASSERT_TRUE(tuned.loadState(*original.saveState()));
    ASSERT_TRUE(untuned.loadState(clapstate::write(plain)));
    // Unprepared and loud, so both play the same recording.
    const std::vector<claptest::Event> notes = {
        claptest::parameter(0, parameterId("key_062_treatment"), 0),
        claptest::parameter(0, parameterId("volume"), 0), claptest::noteOn(0, 62, 1.0)};
    const claptest::Stereo a = tuned.process(2048, notes);
    const claptest::Stereo b = untuned.process(2048, notes);
    EXPECT_GT(peak(a.left), 0.01f);
    EXPECT_GT(peak(b.left), 0.01f);
    // Any differing sample passes; equal outputs would mean the scale was not applied.
    EXPECT_NE(a.left, b.left);
}

TEST_F(ClapStateTest, RefusesADamagedOrForeignStateAndKeepsItsSettings) {
    const std::string good = *original.saveState();
    std::string error;
    const clapstate::State parsed = *clapstate::read(good, error);
    clapstate::State badScale = parsed;
    for (clapstate::Property& property : badScale.properties) {
        if (property.key == keyboard::kScaleTextUri) {
            // A header comment and then a line where the count belongs, with no count given.
            property.value = std::string("! bad.scl\nno count here\n") + '\0';
        }
    }
    clapstate::State scaleAsNumber = parsed;
    // A second scale entry, typed as an integer rather than a string.
    scaleAsNumber.properties.push_back({keyboard::kScaleTextUri, LV2_ATOM__Int, 0, "1234"});
    clapstate::State pathWithoutText;
    // The only property is a file path to a scale that does not exist, with no text to fall back
    // on.
    pathWithoutText.properties.push_back(
        {keyboard::kScaleUri, LV2_ATOM__Path, 0, std::string("/nonexistent/gone.scl") + '\0'});
    std::string hugeCount = clapstate::write({});
    // Overwrites four bytes, eight from the end of an empty state, so that by this case's label a
    // count there claims more than the state holds.
    hugeCount.replace(hugeCount.size() - 8, 4, "\xff\xff\xff\x7f");
    std::string newerVersion = good;
    // Sets the byte right after the header line, which this case treats as the format version, to
    // 2.
    newerVersion[std::string_view("Korvane CLAP state\n").size()] = 2;
    const struct {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"nothing", ""},
        {"another plug-in's state", "<?xml version='1.0'?><state/>"},
        {"cut short", good.substr(0, good.size() - 1)},
        {"cut in its header", good.substr(0, 10)},
        {"with bytes after its end", good + "x"},
        {"of a newer version", newerVersion},
        {"with a count larger than the state", hugeCount},
        {"with a scale that does not parse", clapstate::write(badScale)},
        {"with a scale that is no text", clapstate::write(scaleAsNumber)},
        {"naming a scale file without its contents", clapstate::write(pathWithoutText)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The number of log entries before this case, so each case must add at least one of its
        // own.
        const std::size_t reports = original.logged().size();
        EXPECT_FALSE(original.loadState(c.bytes));
        // A refused load must leave the saved bytes exactly as they were.
        EXPECT_EQ(original.saveState(), good);
        // Said on the host's log, where its user looks, not on a terminal.
        EXPECT_GT(original.logged().size(), reports);
    }
}

}  // namespace
