// korvane.lv2's pedals, voices and key names, as a host meets them: a pedalled
// phrase, the polyphony port, and the MIDNAM document with its update requests.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/lv2/lv2_host.h"

namespace lv2test {
namespace {

constexpr std::uint32_t kBlock = 256;

struct Timed {
    std::int64_t frame;
    std::uint8_t status;
    std::uint8_t data1;
    std::uint8_t data2;
};

// The largest value of each block of `performance`, rendered for `blocks`
// blocks; every run() must allocate nothing.
std::vector<float> blockPeaks(Host& host, const std::vector<Timed>& performance, int blocks) {
    std::vector<float> peaks;
    for (int b = 0; b < blocks; ++b) {
        const std::int64_t start = static_cast<std::int64_t>(b) * kBlock;
        std::vector<Event> events;
        for (const Timed& m : performance) {
            if (m.frame >= start && m.frame < start + kBlock) {
                events.push_back(midi(m.frame - start, m.status, m.data1, m.data2));
            }
        }
        const Stereo out = host.run(kBlock, events);
        EXPECT_EQ(host.lastAllocations(), 0) << "block " << b;
        float peak = 0.0f;
        for (const float v : out.left) {
            peak = std::max(peak, std::fabs(v));
        }
        peaks.push_back(peak);
    }
    return peaks;
}

TEST(Lv2PedalsTest, APedalledPhraseSoundsPastItsNoteOffsAndEndsAfterTheLift) {
    World world;
    // A chord released at frame 1000; with the pedal, lifted at block 40.
    const std::vector<Timed> chord = {{10, 0x90, 60, 110}, {12, 0x90, 64, 100},
                                      {14, 0x90, 67, 100}, {1000, 0x80, 60, 0},
                                      {1000, 0x80, 64, 0}, {1000, 0x80, 67, 0}};
    std::vector<Timed> pedalled = chord;
    pedalled.insert(pedalled.begin(), {0, 0xB0, 64, 127});
    pedalled.push_back({40 * kBlock, 0xB0, 64, 0});

    Host dry(world);
    Host wet(world);
    ASSERT_TRUE(dry.ok() && wet.ok());
    const std::vector<float> unpedalled = blockPeaks(dry, chord, 80);
    const std::vector<float> held = blockPeaks(wet, pedalled, 80);
    // Without the pedal the release is over well before block 39; with it the
    // chord still rings there, and falls silent after the lift.
    EXPECT_EQ(unpedalled[39], 0.0f);
    EXPECT_GT(held[39], 0.01f);
    EXPECT_EQ(held.back(), 0.0f);
    // Before the note-offs both play the same chord.
    EXPECT_EQ(held[2], unpedalled[2]);
}

TEST(Lv2PedalsTest, ThePolyphonyPortSetsHowManyVoicesSound) {
    World world;
    const auto notes = [](int count) {
        std::vector<Timed> performance;
        for (int n = 0; n < count; ++n) {
            performance.push_back({n * 10, 0x90, static_cast<std::uint8_t>(30 + 3 * n), 100});
        }
        return performance;
    };
    const auto play = [&](float polyphony, int count) {
        Host host(world);
        EXPECT_EQ(host.control("polyphony"), 64.0f);  // the default a host starts with
        host.setControl("polyphony", polyphony);
        return blockPeaks(host, notes(count), 8);
    };
    // Sixteen notes fit in 16 voices; a twentieth takes the oldest one's voice,
    // which 64 voices would have kept. Out-of-range values are clamped.
    EXPECT_EQ(play(16.0f, 16), play(64.0f, 16));
    EXPECT_NE(play(16.0f, 20), play(64.0f, 20));
    EXPECT_EQ(play(3.0f, 20), play(16.0f, 20));
    EXPECT_EQ(play(500.0f, 20), play(128.0f, 20));

    // Lowered while the notes sound, the voices beyond fade out: no allocation.
    Host host(world);
    blockPeaks(host, notes(40), 2);
    host.setControl("polyphony", 16.0f);
    const std::vector<float> after = blockPeaks(host, {}, 4);
    EXPECT_GT(after.back(), 0.0f);
}

// "note NUMBER" -> name, and "model", as tests/lv2/midnam_notes.py reads the
// document with Python's XML parser; "error" holds its complaint.
std::map<std::string, std::string> parsedMidnam(const std::string& document) {
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() /
        ("korvane-midnam-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
         "-" + std::to_string(reinterpret_cast<std::uintptr_t>(&document)) + ".xml");
    std::ofstream(file) << document;
    const std::string command =
        std::string(KORVANE_PYTHON) + " " + KORVANE_MIDNAM_NOTES + " " + file.string() + " 2>&1";
    std::map<std::string, std::string> parsed;
    FILE* pipe = popen(command.c_str(), "r");
    std::string output;
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        output += line;
    }
    const int status = pipe != nullptr ? pclose(pipe) : -1;
    std::filesystem::remove(file);
    if (status != 0) {
        parsed["error"] = output;
        return parsed;
    }
    std::size_t start = 0;
    while (start < output.size()) {
        const std::size_t end = output.find('\n', start);
        const std::string text = output.substr(start, end - start);
        start = end == std::string::npos ? output.size() : end + 1;
        if (text.rfind("model ", 0) == 0) {
            parsed["model"] = text.substr(6);
        } else if (text.rfind("note ", 0) == 0) {
            const std::size_t space = text.find(' ', 5);
            parsed["note " + text.substr(5, space - 5)] = text.substr(space + 1);
        }
    }
    return parsed;
}

// Ports set, the worker's answers taken in, and the block after them run, so
// that a name change has had its block to ask the host.
void settleWith(Host& host, const std::map<std::string, float>& ports) {
    for (const auto& [symbol, value] : ports) {
        host.setControl(symbol, value);
    }
    host.settle();
    host.run(kBlock);
}

TEST(Lv2MidnamTest, TheDocumentIsValidXmlNamingEveryKeyAsItSounds) {
    World world;
    Host host(world);
    ASSERT_TRUE(host.ok());
    settleWith(host, {{"key_060_treatment", 2.0f},
                      {"key_060_strength", 3.0f},
                      {"key_108_treatment", 4.0f},
                      {"key_108_strength", 1.25f}});
    const std::map<std::string, std::string> names = parsedMidnam(host.midnamDocument());
    ASSERT_EQ(names.count("error"), 0u) << names.at("error");
    EXPECT_EQ(names.at("note 60"), "C4 bolt 3.0");
    EXPECT_EQ(names.at("note 108"), "C8 reverse 1.3");
    EXPECT_EQ(names.at("note 61"), "C#4");
    EXPECT_EQ(names.at("note 0"), "C-1");
    EXPECT_EQ(names.at("note 127"), "G9");
    EXPECT_EQ(names.size(), 129u);  // the model and 128 notes

    // Each instance has a model of its own, and the document carries it.
    Host other(world);
    EXPECT_FALSE(host.midnamModel().empty());
    EXPECT_EQ(names.at("model"), host.midnamModel());
    EXPECT_NE(other.midnamModel(), host.midnamModel());
}

TEST(Lv2MidnamTest, TheHostIsAskedToUpdateWhenATreatmentChangesAndOnlyThen) {
    World world;
    Host host(world);
    ASSERT_TRUE(host.ok());
    struct Step {
        const char* what;
        std::map<std::string, float> ports;
        bool update;
        const char* name;  // of key 60 afterwards
    };
    const Step steps[] = {
        {"nothing prepared", {}, false, "C4"},
        {"a treatment",
         {{"key_060_treatment", 1.0f}, {"key_060_strength", 2.0f}},
         true,
         "C4 screw 2.0"},
        {"the same again", {{"key_060_treatment", 1.0f}}, false, "C4 screw 2.0"},
        {"a new strength", {{"key_060_strength", 4.5f}}, true, "C4 screw 4.5"},
        {"a program change rebuilds the key under the same name",
         {{"program", 1.0f}},
         false,
         "C4 screw 4.5"},
        {"the treatment taken off", {{"key_060_treatment", 0.0f}}, true, "C4"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int before = host.midnamUpdates();
        settleWith(host, step.ports);
        host.run(kBlock);
        EXPECT_EQ(host.midnamUpdates() - before, step.update ? 1 : 0);
        EXPECT_EQ(parsedMidnam(host.midnamDocument()).at("note 60"), step.name);
    }

    // A host without the update feature still gets the names when it asks.
    Host plain(world, 44100.0, false);
    ASSERT_TRUE(plain.ok());
    settleWith(plain, {{"key_072_treatment", 3.0f}});
    EXPECT_EQ(parsedMidnam(plain.midnamDocument()).at("note 72"), "C5 rubber 2.0");
}

}  // namespace
}  // namespace lv2test
