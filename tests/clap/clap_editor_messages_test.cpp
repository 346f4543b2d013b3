// What passes between korvane.clap's editor and its instrument beyond the
// parameters: a scale or keyboard map the editor loads, clears or asks about
// (patch messages for the control port), and what the instrument tells the
// editor (the files named on patch_out, why a file did not load, the pedals).
// The plug-in runs in this program, so the test speaks to it through the
// same entry the editor's bridge uses, without an X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <stdexcept>
#include <thread>

#include "plugin/clap/clap_instrument.h"
#include "plugin/clap/clap_state.h"
#include "plugin/keyboard/instrument_names.h"
#include "plugin/lv2_ui/editor_messages.h"
#include "tests/clap/clap_test_host.h"
#include "tests/lv2/pitch_match.h"
#include "tests/lv2/tuning_messages.h"

extern "C" const clap_plugin_entry_t clap_entry;

namespace {

using editor::FileKind;

constexpr std::uint32_t kBlock = 256;

const claptest::Module& module() {
    static const claptest::Module linked(clap_entry, KORVANE_CLAP_PLUGIN);
    return linked;
}

double keyFrequency(double key) {
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

ClapInstrument& instrumentOf(const claptest::Host& host) {
    ClapInstrument* instrument = ClapInstrument::from(host.plugin());
    if (instrument == nullptr) {
        throw std::runtime_error("the plug-in was not made");
    }
    return *instrument;
}

// The editor's side of one plug-in: what its bridge writes and reads.
class EditorSide {
  public:
    explicit EditorSide(claptest::Host& host)
        : host_(host),
          instrument_(instrumentOf(host)),
          urids_(editor::Urids::map(instrument_.uridMap())) {}

    void write(const std::vector<std::uint8_t>& atom) {
        instrument_.editorPeer().editorWritesAtom(atom.data(),
                                                  static_cast<std::uint32_t>(atom.size()));
    }
    void choose(FileKind kind, const std::string& path) {
        write(editor::patchSetAtom(urids_, kind, path));
    }
    void askForFiles() { write(editor::patchGetAtom(urids_)); }

    // The instrument's messages waiting for the editor, by kind.
    struct News {
        std::vector<editor::NamedFile> named;
        std::vector<lv2notify::TuningFailure> failures;
        int others = 0;
    };
    News read() {
        News news;
        while (instrument_.editorPeer().nextEditorMessage(record_)) {
            if (record_.port == lv2ports::kPatchOut) {
                if (auto file = editor::parseNamedFile(urids_, record_.size, record_.bytes)) {
                    news.named.push_back(*file);
                    continue;
                }
            } else if (auto failure =
                           editor::parseTuningFailure(urids_, record_.size, record_.bytes)) {
                news.failures.push_back(*failure);
                continue;
            }
            ++news.others;
        }
        return news;
    }

    // Blocks until `done` says the editor has heard enough (the worker reads
    // files between blocks); every block must allocate nothing.
    template <typename Done>
    bool processUntil(Done done) {
        for (int block = 0; block < 400; ++block) {
            host_.process(kBlock);
            EXPECT_EQ(host_.lastAllocations(), 0) << "block " << block;
            if (done(read())) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    bool chooseAndWait(FileKind kind, const std::string& path) {
        choose(kind, path);
        return processUntil([&](const News& news) { return names(news, kind, path); });
    }
    static bool names(const News& news, FileKind kind, const std::string& path) {
        return std::any_of(
            news.named.begin(), news.named.end(),
            [&](const editor::NamedFile& file) { return file.kind == kind && file.path == path; });
    }

    ClapInstrument& instrument() { return instrument_; }

  private:
    claptest::Host& host_;
    ClapInstrument& instrument_;
    editor::Urids urids_;
    AtomRecord record_;
};

// `key` struck and held, then silenced.
std::vector<float> strike(claptest::Host& host, int key, std::uint32_t frames = 32768) {
    std::vector<float> left;
    for (std::uint32_t done = 0; done < frames; done += 4096) {
        std::vector<claptest::Event> events;
        if (done == 0) {
            events.push_back(claptest::noteOn(0, key, 0.8));
        }
        const claptest::Stereo out = host.process(4096, events);
        left.insert(left.end(), out.left.begin(), out.left.end());
    }
    host.process(64, {claptest::midi(0, 0xB0, 120, 0)});
    return left;
}

class ClapEditorMessagesTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(module().ok());
        ASSERT_TRUE(host.ok() && plain.ok());
        ASSERT_TRUE(host.activate() && plain.activate());
        nineteen = folder.write("nineteen.scl", lv2test::equalSteps(19));
        reference = strike(plain, kKey);
    }
    // Key 64 in 19 equal steps from middle C: four steps above it.
    static constexpr int kKey = 64;
    const double expected =
        1200.0 * std::log2(keyFrequency(60) * std::exp2(4.0 / 19.0) / keyFrequency(kKey));

    lv2test::TuningFolder folder{"clap-editor"};
    claptest::Host host{module()};
    claptest::Host plain{module()};  // standard tuning throughout
    EditorSide editorSide{host};
    std::string nineteen;
    std::vector<float> reference;
};

TEST_F(ClapEditorMessagesTest, AScaleChosenInTheEditorRetunesAndStaysInTheState) {
    ASSERT_TRUE(editorSide.chooseAndWait(FileKind::kScale, nineteen));
    EXPECT_NEAR(lv2test::centsAbove(strike(host, kKey), reference, expected), expected, 1.0);

    const std::optional<std::string> saved = host.saveState();
    ASSERT_TRUE(saved);
    std::string error;
    const std::optional<clapstate::State> state = clapstate::read(*saved, error);
    ASSERT_TRUE(state) << error;
    std::map<std::string, std::string> properties;
    for (const clapstate::Property& property : state->properties) {
        properties[property.key] = property.value;
    }
    EXPECT_EQ(properties[keyboard::kScaleUri], nineteen + '\0');
    EXPECT_EQ(properties[keyboard::kScaleTextUri], lv2test::equalSteps(19) + '\0');

    // Another instance, with the file gone, plays the scale of the state and
    // names it to its editor.
    folder.write("nineteen.scl", "");
    claptest::Host copy(module());
    ASSERT_TRUE(copy.activate());
    ASSERT_TRUE(copy.loadState(*saved));
    EditorSide copySide(copy);
    copySide.askForFiles();
    EXPECT_TRUE(copySide.processUntil([&](const EditorSide::News& news) {
        return EditorSide::names(news, FileKind::kScale, nineteen);
    }));
    EXPECT_NEAR(lv2test::centsAbove(strike(copy, kKey), reference, expected), expected, 1.0);

    // Cleared from the editor: standard tuning again.
    ASSERT_TRUE(copySide.chooseAndWait(FileKind::kScale, ""));
    EXPECT_NEAR(lv2test::centsAbove(strike(copy, kKey), reference, 0.0), 0.0, 0.1);
}

TEST_F(ClapEditorMessagesTest, ADamagedFileLeavesTheTuningAndTheEditorHearsWhy) {
    ASSERT_TRUE(editorSide.chooseAndWait(FileKind::kScale, nineteen));
    struct Case {
        const char* what;
        FileKind kind;
        std::string path;
    };
    const Case cases[] = {
        {"a scale without its count", FileKind::kScale,
         folder.write("bad.scl", "! bad.scl\nno count here\n")},
        {"a scale that is not there", FileKind::kScale, folder.path("gone.scl")},
        {"a keyboard map without its size", FileKind::kKeymap,
         folder.write("bad.kbm", "! bad.kbm\n")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        editorSide.choose(c.kind, c.path);
        std::vector<lv2notify::TuningFailure> failures;
        ASSERT_TRUE(editorSide.processUntil([&](const EditorSide::News& news) {
            failures.insert(failures.end(), news.failures.begin(), news.failures.end());
            return !failures.empty();
        }));
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_EQ(failures[0].kind, static_cast<int>(c.kind));
        const std::string name = c.path.substr(c.path.rfind('/') + 1);
        EXPECT_NE(std::string(failures[0].reason).find(name), std::string::npos)
            << failures[0].reason;
        // The instrument's own line reaches the host's log too.
        const std::vector<std::string> logged = host.logged();
        EXPECT_TRUE(std::any_of(logged.begin(), logged.end(),
                                [&](const std::string& line) {
                                    return line.find(name) != std::string::npos &&
                                           line.back() != '\n';
                                }))
            << "nothing on the host's log names " << name;
        EXPECT_NEAR(lv2test::centsAbove(strike(host, kKey), reference, expected), expected, 1.0);
    }
}

TEST_F(ClapEditorMessagesTest, ThePedalsReachTheEditor) {
    EditorBridge::Peer& peer = editorSide.instrument().editorPeer();
    EXPECT_EQ(peer.pedals(), lv2notify::Pedals{});
    struct Case {
        std::uint8_t controller;
        std::uint8_t value;
        lv2notify::Pedals expected;
    };
    // Sostenuto holds the keys that are down as it goes down.
    host.process(kBlock, {claptest::noteOn(0, 60, 0.8)});
    const Case cases[] = {
        {64, 127, {127, false, false}}, {64, 40, {40, false, false}}, {66, 127, {40, true, false}},
        {67, 127, {40, true, true}},    {64, 0, {0, true, true}},     {66, 0, {0, false, true}},
        {67, 0, {0, false, false}},
    };
    for (const Case& c : cases) {
        host.process(kBlock, {claptest::midi(10, 0xB0, c.controller, c.value)});
        EXPECT_EQ(host.lastAllocations(), 0);
        EXPECT_EQ(peer.pedals(), c.expected)
            << "controller " << int(c.controller) << " at " << int(c.value);
    }
    EXPECT_NE(peer.soundingKeys(), lv2notify::SoundingKeys{}) << "middle C sounds";
}

TEST_F(ClapEditorMessagesTest, WhatDoesNotFitIsDroppedAndReported) {
    // Larger than any message the editor writes: refused before render sees it.
    std::vector<std::uint8_t> huge =
        editor::patchSetAtom(editor::Urids::map(editorSide.instrument().uridMap()),
                             FileKind::kScale, std::string(AtomRecord::kRoom, 'x'));
    editorSide.write(huge);
    ASSERT_EQ(host.logged().size(), 1u);
    EXPECT_NE(host.logged()[0].find("dropped"), std::string::npos) << host.logged()[0];

    // An atom whose header claims more than was given is none.
    std::vector<std::uint8_t> cut =
        editor::patchGetAtom(editor::Urids::map(editorSide.instrument().uridMap()));
    cut.resize(cut.size() - 4);
    editorSide.write(cut);
    ASSERT_EQ(host.logged().size(), 2u);

    // More messages than wait for a block: the rest are refused, and said so.
    for (std::size_t i = 0; i <= ClapInstrument::kEditorAtoms; ++i) {
        editorSide.askForFiles();
    }
    EXPECT_EQ(host.logged().size(), 3u);
    host.process(kBlock);
    EXPECT_EQ(host.lastAllocations(), 0);

    // The instrument's messages pile up while no editor reads them; those
    // that find the queue full are lost, and the editor's side then asks for
    // the files' names again.
    ASSERT_TRUE(editorSide.chooseAndWait(FileKind::kScale, nineteen));
    for (int i = 0; i < 40; ++i) {
        editorSide.askForFiles();
        host.process(kBlock);
    }
    const EditorSide::News piled = editorSide.read();
    EXPECT_LT(piled.named.size(), 40u);
    EXPECT_TRUE(editorSide.processUntil([&](const EditorSide::News& news) {
        return EditorSide::names(news, FileKind::kScale, nineteen);
    }));
}

}  // namespace
