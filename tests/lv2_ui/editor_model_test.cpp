// The editor's logic without X: what each gesture and key writes to the ports
// and sends to midi_in, what it shows for any port value, and what it marks for
// redrawing.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "plugin/lv2_ui/editor_model.h"
#include "plugin/lv2_ui/editor_ports.h"
#include "plugin/lv2_ui/editor_settings.h"
#include "tests/lv2_ui/recording_sink.h"

namespace {

using editor::Command;
using editor::EditorLayout;
using editor::EditorModel;
using keyboard::Language;
using lv2ports::strengthPort;
using lv2ports::treatmentPort;

// Values a host may send to any port; the model has to show them as something within each port's
// range.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class EditorModelTest : public ::testing::Test {
  protected:
    EditorModelTest() : layout(EditorLayout::kDefaultWidth, EditorLayout::kDefaultHeight) {
        // Construction leaves damage pending; taking it here means each test sees only the damage
        // caused by its own steps.
        model.takeDamage();
    }

    // A press and release at a rectangle's centre, with the same default time for each click
    // unless one is given.
    void click(const editor::Rect& r, unsigned long time = 1000) {
        model.press(layout, r.x + r.w / 2, r.y + r.h / 2, time);
        model.release(layout, r.x + r.w / 2, r.y + r.h / 2);
    }
    void clickKey(int note) {
        const keyboard::KeyShape* key = layout.keys().find(note);
        ASSERT_NE(key, nullptr);
        // 5 px above the key's bottom, on the part of a white key that no black key covers, so the
        // click lands on this key.
        const double x = (key->left + key->right) / 2, y = key->bottom - 5;
        model.press(layout, x, y, 1000);
        model.release(layout, x, y);
    }

    RecordingSink sink;
    // Three program names, so the program stepper stops at index 2 while the port allows up to
    // 128.
    EditorModel model{sink, Language::kEnglish, {"Grand Piano", "Bright Piano", "Harpsichord"}};
    EditorLayout layout;
};

TEST_F(EditorModelTest, ShowsEveryPortValueClampedToWhatThePortAllows) {
    const struct {
        std::uint32_t port;
        float value;
        double shown;
    } cases[] = {
        {treatmentPort(60), 2.0f, 2},
        {treatmentPort(60), 2.6f, 3},
        {treatmentPort(60), -3.0f, 0},
        {treatmentPort(60), 9.0f, 4},
        {treatmentPort(60), kNaN, 0},
        {treatmentPort(60), kInf, 4},
        {strengthPort(60), 3.04f, 3.0},
        {strengthPort(60), 0.0f, 1.0},
        {strengthPort(60), 17.0f, 5.0},
        {strengthPort(60), kNaN, 2.0},
        {strengthPort(60), -kInf, 1.0},
        {lv2ports::kVolume, -500.0f, -70.0},
        {lv2ports::kVolume, 9.0f, 6.0},
        {lv2ports::kVolume, kNaN, 0.0},
        {lv2ports::kBendRange, 40.0f, 12},
        {lv2ports::kBendRange, kNaN, 2},
        {lv2ports::kProgram, 1000.0f, 128},
        {lv2ports::kProgram, -1.0f, 0},
        {lv2ports::kPolyphony, 1000.0f, 128},
        {lv2ports::kPolyphony, 3.0f, 16},
        {lv2ports::kPolyphony, kNaN, 64},
        {lv2ports::kReferencePitch, 1000.0f, 466.0},
        {lv2ports::kReferencePitch, kNaN, 440.0},
        {lv2ports::kReferencePitch, 440.04f, 440.0},
        {lv2ports::kStretch, -1.0f, 0.0},
        {lv2ports::kStretch, 0.333f, 0.33},
    };
    // Every case goes through the same model, so each value replaces the one left by the case
    // before it.
    for (const auto& c : cases) {
        model.portChanged(c.port, c.value);
        double shown = 0;
        if (c.port == lv2ports::kVolume) {
            shown = model.volumeDb();
        } else if (c.port == lv2ports::kBendRange) {
            shown = model.bendRange();
        } else if (c.port == lv2ports::kProgram) {
            shown = model.program();
        } else if (c.port == lv2ports::kPolyphony || c.port == lv2ports::kReferencePitch ||
                   c.port == lv2ports::kStretch) {
            // Polyphony, reference pitch and stretch are read as settings, through the control
            // their port stands for.
            shown = model.setting(lv2ports::controlOfPort(c.port)->control);
        } else if (c.port == strengthPort(60)) {
            shown = model.strength(60);
        } else {
            shown = model.treatment(60);
        }
        EXPECT_NEAR(shown, c.shown, 1e-6) << "port " << c.port << " value " << c.value;
    }
    EXPECT_TRUE(sink.writes.empty()) << "showing a value never writes it back";
}

// A key click selects and sounds the key, a note-on then a note-off at velocity 100. It writes no
// port; only treatment and strength changes do.
TEST_F(EditorModelTest, ClickingAKeySelectsAndPlaysItWithoutWritingPorts) {
    clickKey(62);
    EXPECT_EQ(model.selected(), 62);
    ASSERT_EQ(sink.midi.size(), 2u);
    EXPECT_EQ(sink.midi[0], (std::array<std::uint8_t, 3>{0x90, 62, 100}));
    EXPECT_EQ(sink.midi[1], (std::array<std::uint8_t, 3>{0x80, 62, 0}));
    EXPECT_TRUE(sink.writes.empty());
    // A black key over a white one.
    const keyboard::KeyShape& cSharp = *layout.keys().find(61);
    // Three pixels below C#'s top lies where C# overlaps the white keys, and the black key wins. A
    // press without a release keeps the note held until releaseHeldNote sends its note-off.
    model.press(layout, (cSharp.left + cSharp.right) / 2, cSharp.top + 3, 2000);
    EXPECT_EQ(model.selected(), 61);
    EXPECT_EQ(model.heldNote(), 61);
    model.releaseHeldNote();
    EXPECT_EQ(model.heldNote(), -1);
    EXPECT_EQ(sink.midi.back(), (std::array<std::uint8_t, 3>{0x80, 61, 0}));
}

TEST_F(EditorModelTest, TreatmentButtonsWriteTheSelectedKeysTreatmentOnce) {
    clickKey(62);
    // The fourth button writes treatment 3 once. Clicking it again with 3 already shown writes
    // nothing. The label shows the default strength with one decimal, 2.0.
    click(layout.treatments[3]);
    ASSERT_EQ(sink.writes.size(), 1u);
    EXPECT_EQ(sink.writes[0], std::make_pair(treatmentPort(62), 3.0f));
    EXPECT_EQ(model.treatment(62), 3);
    click(layout.treatments[3]);
    EXPECT_EQ(sink.writes.size(), 1u) << "the same treatment again is no change";
    EXPECT_EQ(model.keyLabel(62), "D4 \u2014 rubber 2.0");
    EXPECT_EQ(model.keyLabel(60), "C4 \u2014 none");
}

// Each command acts on the selected key, starting from C4 (60). Left and right move by a semitone,
// up and down by an octave (60 to 72). Strength steps by 0.1, and clearing a key resets both its
// treatment and its strength, to 0 and 2.0.
TEST_F(EditorModelTest, ComputerKeyboardCommands) {
    const struct {
        Command command;
        int selected;
        int treatment;
        float strength;
    } steps[] = {
        {Command::kRight, 61, 0, 2.0f},        {Command::kTreatment2, 61, 2, 2.0f},
        {Command::kStrengthUp, 61, 2, 2.1f},   {Command::kStrengthUp, 61, 2, 2.2f},
        {Command::kStrengthDown, 61, 2, 2.1f}, {Command::kClearKey, 61, 0, 2.0f},
        {Command::kLeft, 60, 0, 2.0f},         {Command::kUp, 72, 0, 2.0f},
        {Command::kDown, 60, 0, 2.0f},         {Command::kTreatment4, 60, 4, 2.0f},
    };
    for (const auto& s : steps) {
        model.command(s.command);
        EXPECT_EQ(model.selected(), s.selected) << static_cast<int>(s.command);
        EXPECT_EQ(model.treatment(s.selected), s.treatment) << static_cast<int>(s.command);
        EXPECT_FLOAT_EQ(model.strength(s.selected), s.strength) << static_cast<int>(s.command);
    }
    // Strength stays on the 0.1 grid inside 1.0..5.0 however often it is stepped.
    for (int i = 0; i < 60; ++i) {
        model.command(Command::kStrengthUp);
    }
    EXPECT_FLOAT_EQ(model.strength(60), 5.0f);
    EXPECT_FLOAT_EQ(sink.writes.back().second, 5.0f);
    // The selection stays on the piano's keys.
    for (int i = 0; i < 20; ++i) {
        model.command(Command::kDown);
    }
    EXPECT_EQ(model.selected(), 21);
    model.command(Command::kLeft);
    EXPECT_EQ(model.selected(), 21);
    for (int i = 0; i < 20; ++i) {
        model.command(Command::kUp);
    }
    EXPECT_EQ(model.selected(), 108);
}

// The track maps linearly from 1.0 at its left edge to 5.0 at its right, so the middle gives 3.0.
// A drag past either end clamps to that end. After release, motion no longer changes the value.
TEST_F(EditorModelTest, StrengthControlDragWheelAndDoubleClick) {
    const editor::Rect& track = layout.strengthTrack;
    const double y = track.y + track.h / 2;
    model.press(layout, track.x, y, 100);
    EXPECT_FLOAT_EQ(model.strength(60), 1.0f);
    model.motion(layout, track.right() + 50, y);  // dragged past the end
    EXPECT_FLOAT_EQ(model.strength(60), 5.0f);
    model.motion(layout, track.x + track.w / 2, y);
    EXPECT_FLOAT_EQ(model.strength(60), 3.0f);
    model.release(layout, track.x + track.w / 2, y);
    model.motion(layout, track.x, y);  // no longer dragging
    EXPECT_FLOAT_EQ(model.strength(60), 3.0f);

    // Each wheel step is 0.1: +1 takes 3.0 to 3.1, and −3 then takes it to 2.8.
    model.wheel(layout, track.x + 1, y, +1);
    EXPECT_FLOAT_EQ(model.strength(60), 3.1f);
    model.wheel(layout, track.x + 1, y, -3);
    EXPECT_FLOAT_EQ(model.strength(60), 2.8f);

    // Two presses within the double-click time reset it; two far apart do not.
    model.press(layout, track.right(), y, 5000);
    model.release(layout, track.right(), y);
    EXPECT_FLOAT_EQ(model.strength(60), 5.0f);
    model.press(layout, track.right(), y, 5200);
    model.release(layout, track.right(), y);
    EXPECT_FLOAT_EQ(model.strength(60), 2.0f);
    model.press(layout, track.right(), y, 9000);
    model.press(layout, track.right(), y, 9900);
    EXPECT_FLOAT_EQ(model.strength(60), 5.0f);
    // Every write went to the one strength port and lies on the 0.1 grid.
    for (const auto& [port, value] : sink.writes) {
        EXPECT_EQ(port, strengthPort(60));
        EXPECT_FLOAT_EQ(value, std::round(value * 10) / 10);
    }
}

// Keys off the face, such as note 5, are cleared too.
TEST_F(EditorModelTest, ClearAllWritesOnlyPreparedKeysIncludingThoseOffThePiano) {
    model.portChanged(treatmentPort(60), 2.0f);
    model.portChanged(strengthPort(60), 4.0f);
    model.portChanged(treatmentPort(5), 1.0f);  // below A0: no key on the face
    model.portChanged(strengthPort(120), kNaN);
    click(layout.clearAll);
    // Four port values were set above, and four writes follow. Keys whose ports were never set are
    // not written.
    EXPECT_EQ(sink.writes.size(), 4u);
    for (int note = 0; note < 128; ++note) {
        EXPECT_EQ(model.treatment(note), 0);
        EXPECT_FLOAT_EQ(model.strength(note), 2.0f);
    }
}

TEST_F(EditorModelTest, InstrumentControlsStepWithinTheirRanges) {
    click(layout.program.up);
    click(layout.program.up);
    // A third up from 2 stays at 2, the last named program, though the port itself goes to 128.
    // Unnamed programs are labelled "Program n".
    click(layout.program.up);  // the set names three programs
    EXPECT_EQ(model.program(), 2);
    EXPECT_EQ(model.programName(2), "Harpsichord");
    EXPECT_EQ(model.programName(7), "Program 7");
    click(layout.program.down);
    EXPECT_EQ(model.program(), 1);
    // Eighty clicks would pass the top, and the value stops at 6 dB. A wheel of −100 over the
    // value stops at −70 dB.
    for (int i = 0; i < 80; ++i) {
        click(layout.volume.up);
    }
    EXPECT_FLOAT_EQ(model.volumeDb(), 6.0f);
    model.wheel(layout, layout.volume.value.x + 2, layout.volume.value.y + 2, -100);
    EXPECT_FLOAT_EQ(model.volumeDb(), -70.0f);
    // Bend range starts at its default of 2, so three clicks down reach 0, and 0 is written.
    click(layout.bend.down);
    click(layout.bend.down);
    click(layout.bend.down);
    EXPECT_EQ(model.bendRange(), 0);
    EXPECT_EQ(sink.writes.back(), std::make_pair(lv2ports::kBendRange, 0.0f));
}

// The second row holds every instrument-wide control the first row does not,
// and a click on each writes its port: a stepper's buttons a step from its
// value, a slider's track the value where it lands, a switch's value that
// value.
TEST_F(EditorModelTest, SecondRowSetsEveryOtherInstrumentSettingThroughItsPort) {
    // The second row must list the instrument-group controls except program, volume and bend
    // range, in the order kControls gives them.
    std::vector<controls::Control> shown;
    for (const editor::SettingControl& setting : layout.settings) {
        shown.push_back(setting.control);
    }
    std::vector<controls::Control> expected;
    for (const controls::ControlInfo& info : controls::kControls) {
        if (info.group == controls::Group::kInstrument &&
            info.control != controls::Control::kProgram &&
            info.control != controls::Control::kVolume &&
            info.control != controls::Control::kBendRange) {
            expected.push_back(info.control);
        }
    }
    EXPECT_EQ(shown, expected);

    for (int i = 0; i < static_cast<int>(layout.settings.size()); ++i) {
        const editor::SettingControl& setting = layout.settings[static_cast<std::size_t>(i)];
        const controls::ControlInfo& info = controls::info(setting.control);
        const std::uint32_t port = lv2ports::portOf(setting.control);
        SCOPED_TRACE(info.symbol);
        sink.clear();
        // Pending damage is taken before and after setting the minimum, so the damage checks below
        // see only the clicks.
        model.takeDamage();
        // From the bottom of the range, which every control's default need not be.
        model.portChanged(port, info.minimum);
        model.takeDamage();
        if (setting.toggle) {
            // options[0] stands for the minimum and options[1] for the maximum. A click on the
            // option already shown writes nothing, so the second click on options[1] adds no
            // write. A wheel step up over an option sets the maximum.
            click(setting.options[0]);  // already the lower: nothing to write
            EXPECT_TRUE(sink.writes.empty());
            click(setting.options[1]);
            click(setting.options[1]);
            ASSERT_EQ(sink.writes.size(), 1u);
            EXPECT_EQ(sink.writes[0], std::make_pair(port, info.maximum));
            EXPECT_TRUE(model.takeDamage().controls);
            click(setting.options[0]);
            EXPECT_EQ(sink.writes.back(), std::make_pair(port, info.minimum));
            const editor::Rect& on = setting.options[1];
            model.wheel(layout, on.x + 2, on.y + 2, +1);
            EXPECT_EQ(sink.writes.back(), std::make_pair(port, info.maximum));
        } else if (!setting.slider) {
            // A stepper moves by 1 per click and writes nothing when a click would pass either end
            // of its range.
            click(setting.step.down);  // already at the bottom: nothing to write
            EXPECT_TRUE(sink.writes.empty());
            click(setting.step.up);
            ASSERT_EQ(sink.writes.size(), 1u);
            EXPECT_EQ(sink.writes[0], std::make_pair(port, info.minimum + 1));
            EXPECT_EQ(model.setting(setting.control), info.minimum + 1);
            EXPECT_TRUE(model.takeDamage().controls);
            click(setting.step.down);
            EXPECT_EQ(sink.writes.back(), std::make_pair(port, info.minimum));
            model.portChanged(port, info.maximum);
            click(setting.step.up);  // already at the top: nothing to write
            EXPECT_EQ(sink.writes.size(), 2u);
        } else {
            const editor::Rect& track = setting.track;
            const double y = track.y + track.h / 2;
            // A press at the track's right end writes the maximum, and a drag past its start
            // writes the minimum. A wheel step then adds settingStep. settingX and settingAt
            // convert between value and position and must give the same value back.
            model.press(layout, track.right(), y, 1000);
            ASSERT_EQ(sink.writes.size(), 1u);
            EXPECT_EQ(sink.writes[0], std::make_pair(port, info.maximum));
            model.motion(layout, track.x - 40, y);  // dragged past the start
            EXPECT_EQ(sink.writes.back(), std::make_pair(port, info.minimum));
            model.release(layout, track.x, y);
            model.wheel(layout, track.x, y, +1);
            EXPECT_NEAR(sink.writes.back().second,
                        info.minimum + editor::settingStep(setting.control), 1e-4);
            EXPECT_FLOAT_EQ(layout.settingAt(i, layout.settingX(i, sink.writes.back().second)),
                            sink.writes.back().second);
            EXPECT_FLOAT_EQ(model.setting(setting.control), sink.writes.back().second);
            EXPECT_TRUE(model.takeDamage().controls);
        }
    }
}

// Damage names only what changed: single keys, the panel of the selected key, the controls, the
// status line. Unchanged values, output ports, the notify port and unknown ports mark nothing.
TEST_F(EditorModelTest, DamageFollowsWhatChanged) {
    model.portChanged(treatmentPort(64), 1.0f);
    editor::Damage d = model.takeDamage();
    EXPECT_TRUE(d.keys.test(64));
    EXPECT_EQ(d.keys.count(), 1u);
    // The panel shows only the selected key (60 here), so a change to key 64 does not mark it.
    EXPECT_FALSE(d.panel);  // 64 is not selected
    model.portChanged(treatmentPort(64), 1.0f);
    EXPECT_TRUE(model.takeDamage().empty()) << "an unchanged value needs no redraw";
    model.portChanged(strengthPort(60), 3.0f);
    d = model.takeDamage();
    EXPECT_TRUE(d.keys.test(60) && d.panel);
    model.portChanged(lv2ports::kVolume, -3.0f);
    EXPECT_TRUE(model.takeDamage().controls);
    model.portChanged(lv2ports::kOutLeft, 5.0f);
    model.portChanged(editor::kNotifyPort, 5.0f);
    model.portChanged(100000, 5.0f);
    EXPECT_TRUE(model.takeDamage().empty());

    // Only keys whose sounding state changed are marked: first 60 and 64, then only 60 when it
    // stops.
    std::bitset<128> keys;
    keys.set(60).set(64);
    model.setSounding(keys);
    EXPECT_EQ(model.takeDamage().keys, keys);
    keys.reset(60);
    model.setSounding(keys);
    d = model.takeDamage();
    EXPECT_EQ(d.keys.count(), 1u);
    EXPECT_TRUE(d.keys.test(60));
    EXPECT_FALSE(model.sounding(60));
    EXPECT_TRUE(model.sounding(64));

    const keyboard::KeyShape& e4 = *layout.keys().find(64);
    // Hovering a key marks the status line, which shows that key's label. Key 64 got treatment 1
    // above, shown as screw with the default strength 2.0.
    model.motion(layout, (e4.left + e4.right) / 2, e4.bottom - 2);
    EXPECT_EQ(model.hovered(), 64);
    EXPECT_TRUE(model.takeDamage().status);
    EXPECT_EQ(model.keyLabel(64), "E4 \u2014 screw 2.0");
    model.leave();
    EXPECT_EQ(model.hovered(), -1);
    EXPECT_TRUE(model.takeDamage().status);
}

// Covers the host dialog, the editor's chooser with its list, typed path, Escape and outside
// click, the status-line failure message, and clearing a file.
TEST_F(EditorModelTest, TuningFilesAreChosenInTheHostsDialogOrTheEditorsChooser) {
    using editor::FileKind;
    const std::string folder = ::testing::TempDir() + "editor-model-files/";
    std::filesystem::create_directories(folder);
    // One file in the folder, so the chooser's list has something to filter.
    std::ofstream(folder + "just.scl") << "x\n";
    EXPECT_EQ(model.fileLabel(FileKind::kScale), "none");
    model.fileNamed(FileKind::kScale, folder + "old.scl");
    EXPECT_EQ(model.fileLabel(FileKind::kScale), "old.scl");
    EXPECT_TRUE(model.takeDamage().files);

    // A host with a dialog of its own is asked, and the editor shows nothing.
    sink.hostDialog = true;
    click(layout.files[1].choose);
    EXPECT_EQ(sink.requests, (std::vector<FileKind>{FileKind::kKeymap}));
    EXPECT_FALSE(model.chooser().isOpen());

    // Elsewhere the chooser opens in the folder of the file in play, over
    // the keys: a click there picks from its list, not a key.
    sink.hostDialog = false;
    // The chooser starts with the folder of the scale in play, as text ready to type after. It
    // covers the keys, so opening it marks everything.
    click(layout.files[0].choose);
    ASSERT_TRUE(model.chooser().isOpen());
    EXPECT_EQ(model.chooser().kind(), FileKind::kScale);
    EXPECT_EQ(model.chooser().text(), folder);
    EXPECT_TRUE(model.takeDamage().all);
    // "ju" filters the list down to just.scl.
    model.chooserType("ju");
    EXPECT_TRUE(model.takeDamage().chooser);
    ASSERT_EQ(model.chooser().shown().size(), 1u);
    const editor::Rect& list = layout.chooserList;
    // A press on the list's first row picks that file, closes the chooser and sends no note,
    // though the list lies over the keys.
    model.press(layout, list.x + 20, list.y + layout.chooserRow / 2, 1000);
    EXPECT_FALSE(model.chooser().isOpen());
    EXPECT_TRUE(sink.midi.empty());
    EXPECT_EQ(
        sink.files,
        (std::vector<std::pair<FileKind, std::string>>{{FileKind::kScale, folder + "just.scl"}}));

    // Enter takes a typed path; Escape and a click outside close without one.
    sink.clear();
    click(layout.files[0].choose);
    // The typed name is added after the folder already in the text, so Enter sends the folder plus
    // "typed.scl".
    model.chooserType("typed.scl");
    model.chooserKey(editor::ChooserKey::kAccept);
    click(layout.files[0].choose);
    model.chooserKey(editor::ChooserKey::kClose);
    EXPECT_FALSE(model.chooser().isOpen());
    click(layout.files[0].choose);
    // A click outside the chooser only closes it; the program button under it is not pressed, so
    // nothing is written.
    click(layout.program.up);
    EXPECT_FALSE(model.chooser().isOpen());
    EXPECT_TRUE(sink.writes.empty());  // the click only closed it
    EXPECT_EQ(
        sink.files,
        (std::vector<std::pair<FileKind, std::string>>{{FileKind::kScale, folder + "typed.scl"}}));

    // The instrument's reason shows on the status line until the next choice;
    // clearing sends an empty path.
    model.fileFailed(FileKind::kScale, "typed.scl: cannot open");
    EXPECT_EQ(model.failure(),
              "The scale could not be loaded; the tuning in use stays.  typed.scl: cannot open");
    EXPECT_TRUE(model.takeDamage().status);
    sink.clear();
    // The clear button of the keymap row sends an empty path, which is a new choice, so the
    // failure text is dropped.
    click(layout.files[1].clear);
    EXPECT_EQ(sink.files, (std::vector<std::pair<FileKind, std::string>>{{FileKind::kKeymap, ""}}));
    EXPECT_TRUE(model.failure().empty());
    std::filesystem::remove_all(folder);
}

TEST(EditorModelLanguage, JapaneseTreatmentNamesInLabels) {
    RecordingSink sink;
    // With no program names, program 0 gets the default label in the model's language.
    EditorModel model(sink, Language::kJapanese, {});
    model.portChanged(treatmentPort(60), 2.0f);
    model.portChanged(strengthPort(60), 3.0f);
    EXPECT_EQ(model.keyLabel(60), "C4 \u2014 ボルト 3.0");
    EXPECT_EQ(model.programName(0), "プログラム 0");
    EXPECT_EQ(model.fileLabel(editor::FileKind::kKeymap), "なし");
    model.fileFailed(editor::FileKind::kKeymap, "x.kbm: cannot open");
    EXPECT_EQ(model.failure(),
              "鍵盤マップを読み込めません。使用中のマップのままです。  x.kbm: cannot open");
}

}  // namespace
