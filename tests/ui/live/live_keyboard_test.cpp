/*
 * Checks LiveKeyboard, which watches a window's key events, turns note keys into MIDI messages for
 * the engine and lets other keys through to the window. KeyboardRig sets up the application, a
 * session rig, channel switches and a KeyWindow in that order, then has the keyboard watch the
 * window. send() delivers a synthetic QKeyEvent with an X11 scan code, and receivedAfterPass()
 * returns what reached the engine. The tests cover mapping keys or scan codes to notes, when a
 * pressed key first sounds inside an audio block, auto-repeat, losing the focus and following the
 * channel 1 switch.
 */
#include "app/ui/live_keyboard.h"
#include "tests/ui/ui_test_application.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QTest>
#include <QWidget>
#include <algorithm>
#include <memory>
#include <vector>

#include "tests/session/session_test_support.h"

namespace {

using Messages = std::vector<std::vector<int>>;

// Stands in for the main dialog: records the keys that reach it.
class KeyWindow : public QWidget {
  public:
    // The keys the keyboard let through, in the order they arrived.
    std::vector<int> keys;

  protected:
    void keyPressEvent(QKeyEvent* event) override { keys.push_back(event->key()); }
};

// Listed as the first base so testApplication() runs before SessionRig and the window are built,
// since bases are constructed in declaration order before members.
struct WithApplication {
    WithApplication() { testApplication(); }
};

struct KeyboardRig : WithApplication, SessionRig {
    ChannelSwitches channels;
    KeyWindow window;
    // Declared last, so it is destroyed first, while the engine, channels and window it points to
    // still exist.
    std::unique_ptr<LiveKeyboard> keyboard;

    explicit KeyboardRig(LiveKeyboard::KeyIdentity identity = LiveKeyboard::KeyIdentity::keyCode,
                         RenderDrive drive = RenderDrive::caller)
        : SessionRig(drive) {
        keyboard = std::make_unique<LiveKeyboard>(engine.get(), &channels, identity);
        keyboard->watch(&window);
    }

    // A key event as X11 delivers it, scan code included.
    void send(QEvent::Type type, int key, quint32 scanCode, bool autoRepeat = false,
              Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The two zeros are the native virtual key and native modifiers; only the scan code
        // matters to the scanCode identity.
        QKeyEvent event(type, key, modifiers, scanCode, 0, 0, QString(), autoRepeat);
        // sendEvent delivers the event synchronously, so the keyboard has reacted by the time send
        // returns.
        QApplication::sendEvent(&window, &event);
    }
    void press(int key, quint32 scan = 0) { send(QEvent::KeyPress, key, scan); }
    void release(int key, quint32 scan = 0) { send(QEvent::KeyRelease, key, scan); }
};

TEST(LiveKeyboard, TwoRowsPlayTwoOctavesChromaticallyFromC3) {
    // The lower row is twelve keys from C3 (48) to B3 (59) and the upper row thirteen from C4 (60)
    // to C5 (72), with S, D, G, H, J and 2, 3, 5, 6, 7 as the sharps.
    const int lower[] = {Qt::Key_Z, Qt::Key_S, Qt::Key_X, Qt::Key_D, Qt::Key_C, Qt::Key_V,
                         Qt::Key_G, Qt::Key_B, Qt::Key_H, Qt::Key_N, Qt::Key_J, Qt::Key_M};
    const int upper[] = {Qt::Key_Q, Qt::Key_2, Qt::Key_W, Qt::Key_3, Qt::Key_E,
                         Qt::Key_R, Qt::Key_5, Qt::Key_T, Qt::Key_6, Qt::Key_Y,
                         Qt::Key_7, Qt::Key_U, Qt::Key_I};
    // X11 key codes of the same physical keys on a US keyboard.
    const quint32 lowerScan[] = {52, 39, 53, 40, 54, 55, 42, 56, 43, 57, 44, 58};
    const quint32 upperScan[] = {24, 11, 25, 12, 26, 27, 14, 28, 15, 29, 16, 30, 31};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(LiveKeyboard::noteForKey(lower[i]), 48 + i) << i;
        EXPECT_EQ(LiveKeyboard::noteForScanCode(lowerScan[i]), 48 + i) << i;
    }
    for (int i = 0; i < 13; ++i) {
        EXPECT_EQ(LiveKeyboard::noteForKey(upper[i]), 60 + i) << i;
        EXPECT_EQ(LiveKeyboard::noteForScanCode(upperScan[i]), 60 + i) << i;
    }
    // Keys outside both rows map to −1, including letters and digits next to them.
    for (int key : {Qt::Key_A, Qt::Key_1, Qt::Key_4, Qt::Key_O, Qt::Key_Escape, Qt::Key_Space}) {
        EXPECT_EQ(LiveKeyboard::noteForKey(key), -1) << key;
    }
}

TEST(LiveKeyboard, AKeyPressedBetweenCallbacksSoundsFromTheNextBlocksFirstFrame) {
    for (uint32_t frames : {64U, 128U, 256U}) {
        SCOPED_TRACE(frames);
        // With the device drive, each callback renders one block of the given size.
        KeyboardRig rig(LiveKeyboard::KeyIdentity::keyCode, RenderDrive::device);
        const auto silent = [](int16_t v) { return v == 0; };
        const std::vector<int16_t> before = rig.callback(frames);
        EXPECT_TRUE(std::all_of(before.begin(), before.end(), silent));
        rig.press(Qt::Key_Z);
        // The keyboard plays at a fixed velocity: the first frame already sounds,
        // and at the same level as the last.
        const std::vector<int16_t> on = rig.callback(frames);
        // A press between two callbacks must sound from the first frame of the next block, and at
        // the same level throughout it.
        EXPECT_NE(on.front(), 0);
        EXPECT_TRUE(std::all_of(on.begin(), on.end(), [&](int16_t v) { return v == on.front(); }));
        rig.release(Qt::Key_Z);
        const std::vector<int16_t> off = rig.callback(frames);
        // After the release, the whole next block is silent.
        EXPECT_TRUE(std::all_of(off.begin(), off.end(), silent));
    }
}

TEST(LiveKeyboard, PressPlaysReleaseEndsAndOtherKeysKeepTheirMeaning) {
    KeyboardRig rig;
    rig.press(Qt::Key_Z);
    rig.press(Qt::Key_I);
    rig.release(Qt::Key_Z);
    rig.press(Qt::Key_Escape);
    rig.press(Qt::Key_A);
    // With Ctrl held, X is not played, although it maps to note 50 on its own, and goes to the
    // window like Escape and A.
    rig.send(QEvent::KeyPress, Qt::Key_X, 0, false, Qt::ControlModifier);
    rig.release(Qt::Key_I);
    EXPECT_EQ(rig.receivedAfterPass(),
              (Messages{{0x90, 48, 100}, {0x90, 72, 100}, {0x80, 48, 0}, {0x80, 72, 0}}));
    EXPECT_EQ(rig.window.keys, (std::vector<int>{Qt::Key_Escape, Qt::Key_A, Qt::Key_X}));
}

TEST(LiveKeyboard, ScanCodesFollowThePhysicalKeyWhateverTheLayout) {
    // With scanCode identity the key code is ignored: 24 plays 60, 52 plays 48 and 11 plays 61,
    // whatever Qt reports.
    KeyboardRig rig(LiveKeyboard::KeyIdentity::scanCode);
    // AZERTY: A sits where QWERTY has Q, and W where it has Z.
    rig.press(Qt::Key_A, 24);
    rig.press(Qt::Key_W, 52);
    // Shift turns the 2 key into another symbol before its release.
    rig.press(Qt::Key_2, 11);
    // The release is matched by scan code, so it ends note 61 even though its key code has
    // changed.
    rig.release(Qt::Key_At, 11);
    rig.release(Qt::Key_A, 24);
    rig.release(Qt::Key_W, 52);
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 60, 100},
                                                 {0x90, 48, 100},
                                                 {0x90, 61, 100},
                                                 {0x80, 61, 0},
                                                 {0x80, 60, 0},
                                                 {0x80, 48, 0}}));
}

TEST(LiveKeyboard, AutoRepeatStrikesOnce) {
    KeyboardRig rig(LiveKeyboard::KeyIdentity::scanCode);
    rig.send(QEvent::KeyPress, Qt::Key_Q, 24);
    // Repeats are flagged autoRepeat; they must neither start a second note nor reach the window.
    for (int i = 0; i < 5; ++i) {  // X11 repeats as release-press pairs
        rig.send(QEvent::KeyRelease, Qt::Key_Q, 24, true);
        rig.send(QEvent::KeyPress, Qt::Key_Q, 24, true);
    }
    EXPECT_EQ(rig.keyboard->heldCount(), 1);
    rig.send(QEvent::KeyRelease, Qt::Key_Q, 24);
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 60, 100}, {0x80, 60, 0}}));
    EXPECT_TRUE(rig.window.keys.empty());
}

TEST(LiveKeyboard, LosingTheFocusToADialogReleasesEveryHeldNote) {
    KeyboardRig rig;
    rig.window.show();
    rig.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&rig.window));
    rig.press(Qt::Key_Z);
    rig.press(Qt::Key_E);
    QDialog dialog;
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    // Focus moving to another window ends every held note at once.
    EXPECT_EQ(rig.keyboard->heldCount(), 0);
    // These releases find nothing held, so no second note-off is sent for 48 or 64.
    rig.release(Qt::Key_Z);  // arrives late: ends nothing twice
    rig.release(Qt::Key_E);
    EXPECT_EQ(rig.receivedAfterPass(),
              (Messages{{0x90, 48, 100}, {0x90, 64, 100}, {0x80, 48, 0}, {0x80, 64, 0}}));
}

TEST(LiveKeyboard, FollowsChannelOneButAHeldNoteStillEnds) {
    KeyboardRig rig;
    rig.press(Qt::Key_C);
    // Channel 1 is index 0; switching it off stops new notes, but the C pressed before still gets
    // its note-off.
    rig.channels.set(0, false);
    rig.press(Qt::Key_V);  // not heard
    rig.release(Qt::Key_C);
    rig.release(Qt::Key_V);
    EXPECT_EQ(rig.receivedAfterPass(), (Messages{{0x90, 52, 100}, {0x80, 52, 0}}));
}

}  // namespace
