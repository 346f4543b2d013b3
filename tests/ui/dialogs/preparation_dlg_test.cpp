/*
 * Checks the preparation dialog against a running engine that hosts the instrument from fakePlugin
 * in slot 0. The fixture loads that instrument, starts the engine on the caller's drive, renders a
 * while and only then starts recording parameter calls, so later counts cover only what the dialog
 * sends. open() fills the dialog's public fields the way its opener does and calls OnInitDialog.
 * Each test then drives the combo box, the slider or OnInstall and reads back the parameters sent,
 * the MIDI events received and the method and range written into the dialog.
 */
#include "app/ui/preparation_dlg.h"

#include <QComboBox>
#include <QPushButton>
#include <QSlider>
#include <QTest>
#include <cmath>
#include <limits>

#include "app/session/engine_setup.h"
#include "tests/ui/dialogs/dialog_test_support.h"

namespace {

// Every dialog is opened for this key; the install test expects it as parameter 3's value and as
// the note number of both events.
constexpr int kNote = 60;

class PreparationDialogTest : public ::testing::Test {
  protected:
    // The order matters: the application must exist before any widget, loading must report 1
    // before start, and recording begins after the settling run.
    PreparationDialogTest() {
        testApplication();
        EXPECT_EQ(LoadInstrument(*rig.engine, fakePlugin("fake_instrument"), 0), 1);
        EXPECT_TRUE(rig.engine->start(RenderDrive::caller));
        // 8820 frames is a fifth of the 44100 frames the install test treats as one second.
        rig.run(8820);  // the ring is full and the device plays steadily
        recordParametersOf(rig.engine->plugin(0)->effect());
    }
    // The destructor body runs before the members are destroyed, so the engine is stopped while
    // the rig that owns it is still whole.
    ~PreparationDialogTest() override { rig.engine->stop(); }

    // Dereferences the state of slot 0's plugin, so it may only be called while an instrument is
    // loaded there; the empty-slot test never calls it.
    FakeInstrumentState& fake() { return *fakeState(rig.engine->plugin(0)->effect()); }

    // A dialog as the main dialog opens it, initialised but not run.
    std::unique_ptr<CPreparationDlg> open(int method, float range) {
        auto dialog = std::make_unique<CPreparationDlg>();
        dialog->note = kNote;
        dialog->method = method;
        dialog->range = range;
        dialog->host = rig.engine.get();
        // The fields must be set before OnInitDialog, which builds the controls from them; the
        // tests read the selection and slider position straight after this call.
        dialog->OnInitDialog();
        return dialog;
    }

    // Members are built in this order, so the wait helper that takes the rig is constructed after
    // it and destroyed before it.
    ManualRig rig;
    MessageRecorder messages;
    VirtualUiWait wait{rig};
};

// Method 0 with range 2.0 selects the first of the five entries and puts the slider at 20, ten
// times the range, on a 10 to 50 scale without ticks.
TEST_F(PreparationDialogTest, UnpreparedKeyShowsNoTreatmentAtTwenty) {
    auto dialog = open(0, 2.0f);
    EXPECT_EQ(dialog->treatmentList()->count(), 5);
    const char* entries[] = {"無変更", "ねじ", "ボルト", "ゴム", "リバース"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(dialog->treatmentList()->itemText(i).toStdString(), entries[i]);
    }
    EXPECT_EQ(dialog->treatmentList()->currentText().toStdString(), "無変更");
    EXPECT_EQ(dialog->rangeSlider()->minimum(), 10);
    EXPECT_EQ(dialog->rangeSlider()->maximum(), 50);
    EXPECT_EQ(dialog->rangeSlider()->value(), 20);
    EXPECT_EQ(dialog->rangeSlider()->tickPosition(), QSlider::NoTicks);
    EXPECT_EQ(dialog->windowTitle().toStdString(), "仕掛け");
}

// Index 2 at position 30 must send three calls in order (parameter 2 gets the method, 3 the note,
// 4 the range 30 × 0.1 = 3.0), then a note-on and a note-off, both at velocity 64.
TEST_F(PreparationDialogTest, InstallSendsParametersThenPlaysTheKeyForOneSecond) {
    auto dialog = open(0, 2.0f);
    dialog->treatmentList()->setCurrentIndex(2);  // "ボルト"
    dialog->rangeSlider()->setValue(30);
    QTest::mouseClick(dialog->installButton(), Qt::LeftButton);
    // These extra frames are rendered so that the note-off has been delivered before the events
    // are read.
    rig.run(441 * 20);  // the note off reaches the instrument

    const std::vector<ParameterCall> expected = {
        {2, 2.0f, 0}, {3, static_cast<float>(kNote), 0}, {4, 3.0f, 0}};
    ASSERT_EQ(parameterCalls().size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(std::get<0>(parameterCalls()[i]), std::get<0>(expected[i]));
        EXPECT_EQ(std::get<1>(parameterCalls()[i]), std::get<1>(expected[i]));
    }
    const auto events = receivedEvents(fake());
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(
        std::make_tuple(std::get<0>(events[0]), std::get<1>(events[0]), std::get<2>(events[0])),
        std::make_tuple(0x90, kNote, 64));
    EXPECT_EQ(
        std::make_tuple(std::get<0>(events[1]), std::get<1>(events[1]), std::get<2>(events[1])),
        std::make_tuple(0x80, kNote, 64));
    // The parameters were all set before the note sounded.
    for (const ParameterCall& call : parameterCalls()) {
        // The fourth element of a call and of an event is a time on the same engine clock, so each
        // parameter must be stamped no later than the note-on.
        EXPECT_LE(std::get<2>(call), std::get<3>(events[0]));
    }
    const long long held = std::get<3>(events[1]) - std::get<3>(events[0]);
    // The tolerance of 441 frames is one hundredth of the expected 44100.
    EXPECT_NEAR(held, 44100, 441) << "the preview lasts one second on the engine's clock";
    // Install writes back the selected index and the slider position times 0.1.
    EXPECT_EQ(dialog->method, 2);
    EXPECT_EQ(dialog->range, 3.0f);
}

TEST_F(PreparationDialogTest, StoredRangeReappearsAtTheTruncatedPosition) {
    // A range stored as position * 0.1f can fall just below the position it
    // came from; the dialog truncates, so these come back one step lower.
    const struct {
        int installed, reopened;
    } cases[] = {{14, 13}, {19, 18}, {23, 22}, {28, 27}, {33, 32}, {38, 37},
                 {41, 40}, {46, 45}, {10, 10}, {20, 20}, {30, 30}, {50, 50}};
    // Each case installs from a fresh dialog and reopens with exactly the method and range the
    // first one wrote back, as they would be stored.
    for (const auto& c : cases) {
        auto first = open(1, 2.0f);
        first->rangeSlider()->setValue(c.installed);
        // Called directly rather than by a click, so no key is waited for before reopening.
        first->OnInstall();
        auto again = open(first->method, first->range);
        EXPECT_EQ(again->rangeSlider()->value(), c.reopened) << "installed at " << c.installed;
    }
}

// Expected results: a method outside 0 to 4 selects nothing (index −1), while 4 selects the last
// entry; ranges map to positions clamped to 10 to 50, so 0.5, −3 and NaN give 10 and 9.0, infinity
// and 1e30 give 50.
TEST_F(PreparationDialogTest, StoredValuesOutsideTheirRangesOpenSafely) {
    const struct {
        int method;
        float range;
        int selection, position;
    } cases[] = {
        {7, 2.0f, -1, 20},
        {-1, 0.5f, -1, 10},
        {4, 9.0f, 4, 50},
        {0, -3.0f, 0, 10},
        {0, std::numeric_limits<float>::quiet_NaN(), 0, 10},
        {0, std::numeric_limits<float>::infinity(), 0, 50},
        {0, 1e30f, 0, 50},
    };
    for (const auto& c : cases) {
        auto dialog = open(c.method, c.range);
        EXPECT_EQ(dialog->treatmentList()->currentIndex(), c.selection) << c.method;
        EXPECT_EQ(dialog->rangeSlider()->value(), c.position) << c.range;
    }
}

// Method 9 leaves nothing selected, so install sends −1 as the first parameter's value and stores
// −1 as the method.
TEST_F(PreparationDialogTest, InstallWithoutSelectionSendsMinusOne) {
    auto dialog = open(9, 2.0f);
    dialog->OnInstall();
    ASSERT_FALSE(parameterCalls().empty());
    EXPECT_EQ(std::get<1>(parameterCalls()[0]), -1.0f);
    EXPECT_EQ(dialog->method, -1);
}

// reject() keeps the values from the last install: unsent moves of the controls are dropped, and
// with no install nothing is sent at all.
TEST_F(PreparationDialogTest, ClosingKeepsTheLastInstalledValues) {
    auto untouched = open(3, 4.2f);
    untouched->treatmentList()->setCurrentIndex(1);
    untouched->rangeSlider()->setValue(45);
    untouched->reject();
    EXPECT_EQ(untouched->method, 3);
    EXPECT_EQ(untouched->range, 4.2f);
    EXPECT_TRUE(parameterCalls().empty());

    auto twice = open(0, 2.0f);
    twice->treatmentList()->setCurrentIndex(1);
    twice->rangeSlider()->setValue(15);
    twice->OnInstall();
    twice->treatmentList()->setCurrentIndex(4);
    twice->rangeSlider()->setValue(35);
    twice->OnInstall();
    twice->treatmentList()->setCurrentIndex(2);  // moved but not installed
    twice->reject();
    EXPECT_EQ(twice->method, 4);
    // Compared with the same float expression the dialog uses for position 35, so exact equality
    // holds.
    EXPECT_EQ(twice->range, 35 * 0.1f);
    EXPECT_EQ(parameterCalls().size(), 6u);
    rig.run(441 * 20);
    EXPECT_EQ(receivedEvents(fake()).size(), 4u) << "each install plays the key";
}

// With slot 0 unloaded, install still records the selection and shows no message; fake() must not
// be called here.
TEST_F(PreparationDialogTest, EmptySlotOnlyWaits) {
    rig.engine->unloadPlugin(0);
    auto dialog = open(0, 2.0f);
    dialog->treatmentList()->setCurrentIndex(1);
    dialog->OnInstall();  // nothing to crash into, nothing reported
    EXPECT_TRUE(messages.texts().empty());
    EXPECT_EQ(dialog->method, 1);
}

}  // namespace
