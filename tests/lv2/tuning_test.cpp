// The instrument's tunings in a host on lilv: scales and keyboard maps set
// through patch messages, bad files, the reference pitch, the state saved and
// restored, and run() allocating nothing through it all.
#include <gtest/gtest.h>
#include <lv2/atom/atom.h>
#include <lv2/state/state.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "plugin/lv2/notify_message.h"
#include "tests/lv2/lv2_host.h"
#include "tests/lv2/pitch_match.h"
#include "tests/lv2/tuning_messages.h"

namespace lv2test {
namespace {

namespace fs = std::filesystem;

double keyFrequency(double key) {
    return 440.0 * std::exp2((key - 69.0) / 12.0);
}

// `key` struck and held for `frames` frames, then silenced.
std::vector<float> strike(Host& host, int key, std::uint32_t frames = 20000) {
    const Stereo out = host.run(frames, {midi(0, 0x90, static_cast<std::uint8_t>(key), 100)});
    host.run(64, {midi(0, 0xB0, 120, 0)});
    return out.left;
}

// Waits for the worker's answers, and runs a block in which the instrument
// announces what they changed.
void settle(Host& host) {
    host.settle();
    host.run(0);
}

// Sends patch:Set messages on the control port and waits for the worker's answers.
void setFiles(Host& host, const std::vector<std::pair<const char*, std::string>>& files) {
    for (const auto& [parameter, path] : files) {
        host.sendControl(patchSet(host, parameter, path));
    }
    settle(host);
}

bool hasMessageWith(const std::vector<std::string>& messages, std::size_t from,
                    const std::string& text) {
    for (std::size_t i = from; i < messages.size(); ++i) {
        if (messages[i].find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

class Lv2TuningTest : public ::testing::Test {
  protected:
    Lv2TuningTest() : folder("lv2-tuning"), tuned(world), untuned(world) {
        nineteen = folder.write("nineteen.scl", equalSteps(19));
        twelve = folder.write("twelve.scl", equalSteps(12));
    }
    World world;  // LV2_PATH: the build's lib/lv2
    TuningFolder folder;
    Host tuned;
    Host untuned;  // standard tuning throughout
    std::string nineteen;
    std::string twelve;
};

TEST_F(Lv2TuningTest, KeysSoundAtTheirTunedPitches) {
    ASSERT_TRUE(tuned.ok() && untuned.ok());
    const double middleC = keyFrequency(60);  // 261.63 Hz
    struct Case {
        const char* what;
        std::string scale;  // "" none
        float referencePitch;
        int key;
        double hz;
        double cents;  // tolerance
    };
    std::vector<Case> cases = {
        {"12 equal steps are standard tuning", twelve, 440.0f, 48, keyFrequency(48), 0.01},
        {"12 equal steps are standard tuning", twelve, 440.0f, 69, 440.0, 0.01},
        {"A4 at 466 Hz", "", 466.0f, 69, 466.0, 1.0},
        {"A4 at 415 Hz moves the scale with it", twelve, 415.0f, 60, middleC * 415.0 / 440.0, 1.0},
    };
    for (int k : {-12, -1, 0, 5, 11, 19, 30}) {
        cases.push_back(
            {"19 equal steps", nineteen, 440.0f, 60 + k, middleC * std::exp2(k / 19.0), 1.0});
    }
    // The two rates hosts run at most: the recordings are read at other steps
    // at 48 kHz, and the tuning must move them alike.
    Host tuned48(world, 48000.0);
    Host untuned48(world, 48000.0);
    ASSERT_TRUE(tuned48.ok() && untuned48.ok());
    for (auto [rate, host, plain] :
         {std::tuple{44100, &tuned, &untuned}, std::tuple{48000, &tuned48, &untuned48}}) {
        std::map<int, std::vector<float>> references;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", key " + std::to_string(c.key) + " at " +
                         std::to_string(rate) + " Hz");
            host->setControl("reference_pitch", c.referencePitch);
            setFiles(*host, {{kScaleUri, c.scale}});
            if (references.count(c.key) == 0) {
                references[c.key] = strike(*plain, c.key, 40000);
            }
            const double expected = 1200.0 * std::log2(c.hz / keyFrequency(c.key));
            const double measured = centsAbove(strike(*host, c.key), references[c.key], expected);
            EXPECT_NEAR(measured, expected, c.cents);
        }
    }
}

TEST_F(Lv2TuningTest, ABadFileIsReportedWithItsLineAndTheTuningInPlayStays) {
    ASSERT_TRUE(tuned.ok());
    tuned.connectNotify(4096);
    const lv2notify::Urids notifyUrids = lv2notify::mapUrids(tuned.uridMap());
    setFiles(tuned, {{kScaleUri, nineteen}});
    const std::vector<float> before = strike(tuned, 64);
    announcements(tuned);
    struct Case {
        const char* what;
        const char* parameter;
        std::string text;
        bool onALine;  // the message names a line
    };
    const std::string junk("\x7f\x45\x4c\x46\x00\xff\xfe\x01\x02\n\x80\x90", 12);
    const std::vector<Case> cases = {
        {"empty", kScaleUri, "", true},
        {"no count", kScaleUri, "! c\nonly a description\n", true},
        {"fewer pitches than the count", kScaleUri, "three\n3\n100.0\n200.0\n", true},
        {"a zero ratio", kScaleUri, "zero\n1\n0/1\n", true},
        {"a negative ratio", kScaleUri, "negative\n1\n-3/2\n", true},
        {"a ratio over zero", kScaleUri, "infinite\n1\n1/0\n", true},
        {"a huge count", kScaleUri, "huge\n99999999999\n", true},
        {"binary junk", kScaleUri, junk, true},
        {"a keymap whose reference note is unmapped", kKeymapUri,
         "1\n0\n127\n60\n69\n440.0\n12\nx\n", true},
        {"a directory", kScaleUri, "", false},
        {"a file that vanishes before the worker reads it", kScaleUri, "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = folder.write("bad.scl", c.text);
        const std::size_t logged = tuned.messages().size();
        if (std::string(c.what) == "a directory") {
            path = folder.path("a folder.scl");
            fs::create_directories(path);
        }
        tuned.holdWorker(true);
        tuned.sendControl(patchSet(tuned, c.parameter, path));
        tuned.run(64);
        if (std::string(c.what).find("vanishes") != std::string::npos) {
            fs::remove(path);
        }
        tuned.holdWorker(false);
        tuned.waitForWorker();
        tuned.run(0);  // the worker's answer arrives at the end of a block
        tuned.run(0);
        // The block after the answer tells an editor why, once.
        const auto failures = [&] {
            std::vector<lv2notify::TuningFailure> found;
            for (const OutputEvent& event : tuned.notified().events) {
                lv2notify::TuningFailure failure;
                if (lv2notify::readFailure(notifyUrids, event.atom.data(),
                                           static_cast<std::uint32_t>(event.atom.size()),
                                           failure)) {
                    found.push_back(failure);
                }
            }
            return found;
        };
        const std::vector<lv2notify::TuningFailure> told = failures();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].kind, c.parameter == kScaleUri ? 0 : 1);
        EXPECT_NE(std::string(told[0].reason).find(fs::path(path).filename().string()),
                  std::string::npos)
            << told[0].reason;
        tuned.run(0);
        EXPECT_TRUE(failures().empty());
        settle(tuned);
        const std::vector<std::string> messages = tuned.messages();
        EXPECT_TRUE(hasMessageWith(messages, logged, path)) << "no message names " << path;
        if (c.onALine) {
            EXPECT_TRUE(hasMessageWith(messages, logged, path + ", line "));
        }
        // The host is told again what is in play, and it still sounds.
        const std::string parameter = c.parameter == kScaleUri ? "scale" : "keymap";
        const std::string inPlay = c.parameter == kScaleUri ? nineteen : "";
        EXPECT_EQ(announcements(tuned), (std::vector<Announced>{{parameter, inPlay}}));
        EXPECT_EQ(strike(tuned, 64), before);
    }
}

TEST_F(Lv2TuningTest, PatchGetIsAnsweredAndAnEmptyPathReturnsToStandardTuning) {
    ASSERT_TRUE(tuned.ok() && untuned.ok());
    // After activation and in answer to patch:Get the instrument tells only
    // the files in play: a host's field starts empty, and some hosts would
    // show an empty path as a glyph. Changes are told whatever the value.
    tuned.run(64);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{}));
    tuned.sendControl(patchGet(tuned));
    tuned.run(64);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{}));
    // Hosts that send every message to their control-designated port reach it
    // through midi_in as well.
    tuned.run(64, {patchSet(tuned, kScaleUri, nineteen)});
    settle(tuned);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{{"scale", nineteen}}));

    tuned.sendControl(patchGet(tuned));
    tuned.run(64);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{{"scale", nineteen}}));
    tuned.sendControl(patchGet(tuned, kKeymapUri));
    tuned.run(64);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{}));
    tuned.sendControl(patchGet(tuned, kScaleUri));
    tuned.run(64);
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{{"scale", nineteen}}));
    EXPECT_NE(strike(tuned, 64), strike(untuned, 64));

    setFiles(tuned, {{kScaleUri, ""}});
    EXPECT_EQ(announcements(tuned), (std::vector<Announced>{{"scale", ""}}));
    EXPECT_EQ(strike(tuned, 64), strike(untuned, 64));
}

TEST_F(Lv2TuningTest, RunAllocatesNothingAsTuningsChange) {
    ASSERT_TRUE(tuned.ok());
    TuningFolder state("lv2-tuning-state");
    setFiles(tuned, {{kScaleUri, nineteen}});
    ASSERT_TRUE(tuned.saveState(state.path()));
    setFiles(tuned, {{kScaleUri, twelve}});
    tuned.run(256, {midi(0, 0x90, 60, 100), midi(0, 0x90, 67, 100)});

    const auto blocks = [this](const char* what) {
        SCOPED_TRACE(what);
        for (int block = 0; block < 8; ++block) {
            tuned.run(256);
            EXPECT_EQ(tuned.lastAllocations(), 0);
            tuned.waitForWorker();
        }
    };
    tuned.sendControl(patchSet(tuned, kScaleUri, nineteen));
    blocks("a scale read and put in play");
    tuned.setControl("reference_pitch", 450.0f);
    tuned.setControl("stretch", 0.7f);
    blocks("the ports moved");
    tuned.sendControl(patchSet(tuned, kKeymapUri, folder.write("missing.kbm", "")));
    tuned.sendControl(patchGet(tuned));
    blocks("a bad keymap, and a patch:Get");
    tuned.sendControl(patchSet(tuned, kScaleUri, ""));
    blocks("back to standard tuning");
    ASSERT_TRUE(tuned.restoreStateWithoutPorts(state.path()));
    blocks("a restored tuning taken up");
}

TEST_F(Lv2TuningTest, RestoreReadsTheTextFirstThenThePathAndKeepsWhatItCannotRead) {
    ASSERT_TRUE(tuned.ok() && untuned.ok());
    const std::string seventeen = folder.write("seventeen.scl", equalSteps(17));
    const std::uint32_t path = tuned.map(LV2_ATOM__Path);
    const std::uint32_t string = tuned.map(LV2_ATOM__String);
    const std::uint32_t scale = tuned.map(kScaleUri);
    const std::uint32_t scaleText = tuned.map("urn:korvane:lv2:piano#scaleText");
    const auto text = [](const std::string& value) { return value + '\0'; };
    setFiles(tuned, {{kScaleUri, seventeen}});
    const std::vector<float> inSeventeen = strike(tuned, 64);
    setFiles(tuned, {{kScaleUri, nineteen}});
    const std::vector<float> inNineteen = strike(tuned, 64);
    const std::vector<float> standard = strike(untuned, 64);

    struct Case {
        const char* what;
        StoredProperties properties;
        LV2_State_Status status;
        const std::vector<float>* sounds;
        const char* logs;  // part of an error message, or null for none
    };
    const std::vector<Case> cases = {
        {"the text, which the path only labels",
         {{scaleText, {string, text(equalSteps(17))}}, {scale, {path, text(nineteen)}}},
         LV2_STATE_SUCCESS,
         &inSeventeen,
         nullptr},
        {"a path alone: the file is read",
         {{scale, {path, text(seventeen)}}},
         LV2_STATE_SUCCESS,
         &inSeventeen,
         nullptr},
        {"neither: the tuning in play stays", {}, LV2_STATE_SUCCESS, &inNineteen, nullptr},
        {"an empty text: standard tuning",
         {{scaleText, {string, text("")}}},
         LV2_STATE_SUCCESS,
         &standard,
         nullptr},
        {"a text that does not parse",
         {{scaleText, {string, text("junk\n")}}},
         LV2_STATE_ERR_UNKNOWN,
         &inNineteen,
         "line 2"},
        {"a path to a missing file",
         {{scale, {path, text(folder.path("gone.scl"))}}},
         LV2_STATE_ERR_UNKNOWN,
         &inNineteen,
         "gone.scl"},
        {"a text of the wrong type",
         {{scaleText, {tuned.map(LV2_ATOM__Int), "abcd"}}},
         LV2_STATE_ERR_BAD_TYPE,
         &inNineteen,
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        setFiles(tuned, {{kScaleUri, nineteen}});
        const std::size_t logged = tuned.messages().size();
        EXPECT_EQ(restoreDirectly(tuned, c.properties), c.status);
        tuned.settle();
        EXPECT_TRUE(strike(tuned, 64) == *c.sounds);
        if (c.logs != nullptr) {
            EXPECT_TRUE(hasMessageWith(tuned.messages(), logged, c.logs));
        } else {
            EXPECT_EQ(tuned.messages().size(), logged);
        }
    }
}

TEST_F(Lv2TuningTest, AStateSavedToAFolderSoundsTheSameInANewInstance) {
    ASSERT_TRUE(tuned.ok());
    TuningFolder state("lv2-tuning-saved");
    // A4 at 432 Hz, and 19 steps in each pattern. The scale is Latin-1, as
    // older scale files are: the saved Turtle must still be readable.
    const std::string keymap = folder.write("a432.kbm", "0\n0\n127\n60\n69\n432.0\n19\n");
    const std::string latin1 =
        folder.write("dix-neuf.scl", "! gamme \xe0 19 pas\n" + equalSteps(19));
    setFiles(tuned, {{kScaleUri, latin1}, {kKeymapUri, keymap}});
    tuned.setControl("stretch", 0.5f);
    tuned.settle();
    ASSERT_TRUE(tuned.saveState(state.path()));
    // The state carries the files' contents: the originals may go.
    fs::remove(latin1);
    fs::remove(keymap);
    std::vector<std::vector<float>> sounds;
    for (int key : {50, 64, 81}) {
        sounds.push_back(strike(tuned, key));
    }

    Host restored(world);
    ASSERT_TRUE(restored.ok());
    announcements(restored);
    ASSERT_TRUE(restored.restoreState(state.path()));
    settle(restored);
    EXPECT_EQ(restored.control("stretch"), 0.5f);
    const std::vector<Announced> announced = announcements(restored);
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].parameter, "scale");
    EXPECT_NE(announced[0].path.find(".scl"), std::string::npos) << announced[0].path;
    EXPECT_EQ(announced[1].parameter, "keymap");
    const auto expectSounds = [&](const char* when) {
        SCOPED_TRACE(when);
        int i = 0;
        for (int key : {50, 64, 81}) {
            EXPECT_TRUE(strike(restored, key) == sounds[static_cast<std::size_t>(i++)]) << key;
        }
    };
    expectSounds("restored");
    // A preset that carries no tuning sets its ports and keeps the tuning.
    ASSERT_TRUE(restored.restorePreset("Clean"));
    restored.setControl("stretch", 0.5f);
    restored.settle();
    expectSounds("after a preset without a tuning");
}

TEST_F(Lv2TuningTest, ASaveBeforeTheNextBlockHoldsTheRestoredTuning) {
    ASSERT_TRUE(tuned.ok());
    ASSERT_NE(stateInterface(tuned), nullptr);
    const std::uint32_t string = tuned.map(LV2_ATOM__String);
    const std::uint32_t scaleText = tuned.map("urn:korvane:lv2:piano#scaleText");
    setFiles(tuned, {{kScaleUri, twelve}});
    // A host that loads a session and saves it again before run() has taken
    // the restore must not save the tuning the session replaced.
    const std::string seventeen = equalSteps(17);
    ASSERT_EQ(restoreDirectly(tuned, {{scaleText, {string, seventeen + '\0'}}}), LV2_STATE_SUCCESS);
    EXPECT_EQ(saveDirectly(tuned)[scaleText].bytes, seventeen + '\0');
}

TEST_F(Lv2TuningTest, RestoreAndSaveWhileRenderingAreSafe) {
    ASSERT_TRUE(tuned.ok());
    ASSERT_NE(stateInterface(tuned), nullptr);
    const std::uint32_t string = tuned.map(LV2_ATOM__String);
    const std::uint32_t scaleText = tuned.map("urn:korvane:lv2:piano#scaleText");
    const std::string texts[] = {equalSteps(19) + '\0', equalSteps(12) + '\0',
                                 std::string(1, '\0')};
    // The patch:Set is taken before any restore: were all the restores done
    // before the first block, the Set would rightly come last and win.
    tuned.sendControl(patchSet(tuned, kScaleUri, nineteen));
    tuned.run(128);
    std::atomic<bool> done{false};
    std::thread restorer([&] {
        for (int i = 0; i < 300; ++i) {
            restoreDirectly(tuned, {{scaleText, {string, texts[i % 3]}}});
            EXPECT_EQ(saveDirectly(tuned).count(scaleText), 1u);
        }
        done = true;
    });
    for (int block = 0; !done || block < 20; ++block) {
        tuned.run(128, {midi(0, 0x90, static_cast<std::uint8_t>(40 + block % 40), 90)});
    }
    restorer.join();
    tuned.settle();
    // The last restore (an empty text) wins over the patch:Set sent before it.
    EXPECT_EQ(saveDirectly(tuned)[scaleText].bytes, texts[299 % 3]);
}

}  // namespace
}  // namespace lv2test
