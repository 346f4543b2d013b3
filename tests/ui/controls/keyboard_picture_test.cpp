/*
 * Tests CKeyboardPicture, which keeps a key table per view for each painted control passed to
 * Create, paints those keys into the control's offscreen image and turns left-button presses on a
 * control into keyPressed notes. Each test builds views on controls from ControlsTest, reads a
 * view's table through keys(view, &count), and compares pixels of offscreenImage with
 * presentedImage to tell drawing apart from presenting. Notes reach a plain function, recordKey,
 * through globals. That function can also sample a watched pixel while the signal runs, so a test
 * can check whether the red of a pressed key is painted before or after the callback. The fixture
 * clears these globals before each test because they outlive it.
 */
#include <vector>

#include "app/ui/keyboard_picture.h"
#include "tests/ui/controls/controls_test_support.h"

namespace {

// Globals, because keyPressed is connected to a free function; g_seenDuringCallback means
// something only after a callback that ran while g_watched was set.
std::vector<int> g_notes;
QRgb g_seenDuringCallback = 0;
CPaintedStatic* g_watched = nullptr;
QPoint g_watchedPoint;

// Samples the watched pixel at the moment keyPressed fires, so a test can see what the offscreen
// image held before the keyboard painted the pressed key.
void recordKey(int note) {
    g_notes.push_back(note);
    if (g_watched != nullptr) {
        g_seenDuringCallback =
            pixel(g_watched->offscreenImage(), g_watchedPoint.x(), g_watchedPoint.y());
    }
}

// Exact RGB values: a key's default fill, the pressed-key red, and the two mark greens, with
// kDarkGreen being what a mark shows on a black key.
constexpr QRgb kWhite = qRgb(255, 255, 255), kBlack = qRgb(0, 0, 0);
constexpr QRgb kRed = qRgb(255, 0, 0), kGreen = qRgb(0, 255, 0), kDarkGreen = qRgb(0, 127, 0);

class KeyboardPictureTest : public ControlsTest {
  protected:
    // Resetting g_watched keeps a later test from sampling a control that belonged to an earlier
    // test's dialog.
    KeyboardPictureTest() {
        g_notes.clear();
        g_watched = nullptr;
        QObject::connect(&keyboard_, &CKeyboardPicture::keyPressed, recordKey);
    }

    // The application's view: notes 21..108 in 704 x 90, control index 0.
    CPaintedStatic* appView() {
        // The rectangle is left, top, right, bottom, so the control is 704 x 90 at (10, 10); this
        // is the first Create on keyboard_, so it becomes view 0, and index 0 makes the control's
        // mouse events name that view.
        auto* control = makeControl(1008);
        keyboard_.Create(control, {10, 10, 714, 100}, 21, 108);
        control->index = 0;
        return control;
    }

    // Linear search of one view's table; a missing note records a non-fatal failure and returns a
    // value-initialised Key, so the test goes on with zeros.
    CKeyboardPicture::Key key(int view, int note) {
        int count = 0;
        const CKeyboardPicture::Key* keys = keyboard_.keys(view, &count);
        for (int i = 0; i < count; ++i) {
            if (keys[i].note == note) {
                return keys[i];
            }
        }
        ADD_FAILURE() << "no key " << note;
        return {};
    }

    // A point inside the key that no other key covers.
    static QPoint inside(const CKeyboardPicture::Key& k) {
        // Kind 1 is the black key (ApplicationViewKeyTable checks its colour). A black key is
        // sampled at half its own height; a white key is sampled three rows above its bottom,
        // below the black keys, which stop at half the view's height.
        return k.kind == 1 ? QPoint((k.left + k.right) / 2, k.bottom / 2)
                           : QPoint((k.left + k.right) / 2, k.bottom - 3);
    }

    CKeyboardPicture keyboard_;
};

// 88 keys from 21 to 108, 52 of them white, so a white key is 704 / 52, about 13.54 pixels. Key 21
// spans 0..13, key 23 follows from 13 to 27, which is about 2 x 13.54, and black key 22 straddles
// their boundary from 6 to 20, stopping at row 45 of 90. Key 108 ends exactly at 704.
TEST_F(KeyboardPictureTest, ApplicationViewKeyTable) {
    appView();
    int count = 0;
    keyboard_.keys(0, &count);
    EXPECT_EQ(count, 88);
    EXPECT_DOUBLE_EQ(keyboard_.whiteKeyWidth(0), 704.0 / 52);
    struct Expected {
        int note, kind, left, right, bottom;
    };
    const Expected cases[] = {
        {21, 0, 0, 13, 90},
        {22, 1, 6, 20, 45},
        {23, 0, 13, 27, 90},
        {108, 0, 690, 704, 90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.note);
        const auto k = key(0, c.note);
        EXPECT_EQ(k.kind, c.kind);
        EXPECT_EQ(k.left, c.left);
        EXPECT_EQ(k.right, c.right);
        EXPECT_EQ(k.top, 0);
        EXPECT_EQ(k.bottom, c.bottom);
        // The alpha byte is forced to opaque so that only the stored RGB is compared.
        EXPECT_EQ(k.colour | 0xFF000000u, c.kind == 1 ? kBlack : kWhite);
    }
}

// A black key at either end takes half a white slot: 22..23 and 21..22 in 30
// pixels have 1.5 units, so a white key is 20 wide.
TEST_F(KeyboardPictureTest, RangeBeginningOrEndingOnABlackKey) {
    auto* starts = makeControl(1006);
    keyboard_.Create(starts, {0, 0, 30, 40}, 22, 23);
    auto* ends = makeControl(1007);
    keyboard_.Create(ends, {0, 0, 30, 40}, 21, 22);

    // View 0 holds 22..23: black key 22 centred on the left edge of 23, so key 23 spans 10..30 and
    // key 22 spans 0..20.
    EXPECT_DOUBLE_EQ(keyboard_.whiteKeyWidth(0), 20.0);
    EXPECT_EQ(key(0, 22).left, 0);
    EXPECT_EQ(key(0, 22).right, 20);
    EXPECT_EQ(key(0, 23).left, 10);
    EXPECT_EQ(key(0, 23).right, 30);
    EXPECT_EQ(key(1, 21).right, 20);
    EXPECT_EQ(key(1, 22).left, 20);
    EXPECT_EQ(key(1, 22).right, 40);  // centred on the right edge, its slot is the visible half

    // In the first image the black key fills columns 0..19 and rows 0..19, half of the 40-pixel
    // height; column 20 is its white separator, and everything right of and below it belongs to
    // key 23.
    const QImage& first = starts->offscreenImage();
    EXPECT_EQ(pixel(first, 0, 0), kBlack);
    EXPECT_EQ(pixel(first, 19, 19), kBlack);
    EXPECT_EQ(pixel(first, 20, 0), kWhite);  // white separator of the black key
    EXPECT_EQ(pixel(first, 25, 10), kWhite);
    EXPECT_EQ(pixel(first, 15, 20), kWhite);  // below the black key: key 23
    // In the second image key 21 is white, and black key 22 is visible from column 20 to the last
    // column, 29, down to row 19.
    const QImage& last = ends->offscreenImage();
    EXPECT_EQ(pixel(last, 10, 5), kWhite);
    EXPECT_EQ(pixel(last, 20, 5), kBlack);
    EXPECT_EQ(pixel(last, 29, 19), kBlack);
}

// Fills are half-open: a white key covers [left, right), and its right edge column is a black
// separator down to row 89. Black key 22 covers columns 6..19 and rows 0..44, and column 20 beside
// it is a white separator.
TEST_F(KeyboardPictureTest, SeparatorsAndHalfOpenFills) {
    auto* control = appView();
    const QImage& image = control->offscreenImage();
    struct Case {
        int x, y;
        QRgb colour;
        const char* what;
    };
    const Case cases[] = {
        {5, 80, kWhite, "key 21"},
        {13, 60, kBlack, "separator 21|23"},
        {13, 89, kBlack, "separator reaches the last row"},
        {12, 60, kWhite, "key 21 stops before its separator"},
        {10, 44, kBlack, "black key 22, last row"},
        {10, 45, kWhite, "black key 22 ends at half height"},
        {6, 0, kBlack, "black key 22, first column"},
        {20, 0, kWhite, "white separator right of key 22"},
        {20, 44, kWhite, "white separator, last row"},
        {19, 44, kBlack, "black key 22, last column"},
        {703, 50, kWhite, "key 108 up to the right edge"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pixel(image, c.x, c.y), c.colour) << c.what;
    }
}

// SetKeyColour only records a treatment, and Redraw paints it offscreen without presenting.
// AddMark paints green on a white key and dark green on a black key into both images. ClearMarks
// brings back the treatment colours on screen, and ResetKeyColour followed by Redraw restores the
// default white and black.
TEST_F(KeyboardPictureTest, MarksAndTreatmentColours) {
    auto* control = appView();
    const QRgb treatmentA = qRgb(100, 150, 150), treatmentB = qRgb(150, 100, 100);
    keyboard_.SetKeyColour(0, 60, QColor(treatmentA));
    keyboard_.SetKeyColour(0, 61, QColor(treatmentB));
    const QPoint c4 = inside(key(0, 60)), cs4 = inside(key(0, 61));
    EXPECT_EQ(pixel(control->offscreenImage(), c4.x(), c4.y()), kWhite) << "nothing redrawn yet";

    keyboard_.Redraw(0);
    EXPECT_EQ(pixel(control->offscreenImage(), c4.x(), c4.y()), treatmentA);
    EXPECT_EQ(pixel(control->offscreenImage(), cs4.x(), cs4.y()), treatmentB);
    // Presented stays null because nothing in this test presented before Redraw.
    EXPECT_TRUE(control->presentedImage().isNull()) << "Redraw does not present";

    keyboard_.AddMark(60, 0);
    keyboard_.AddMark(61, 0);
    for (const QImage* image :
         {static_cast<const QImage*>(&control->offscreenImage()), &control->presentedImage()}) {
        EXPECT_EQ(pixel(*image, c4.x(), c4.y()), kGreen);
        EXPECT_EQ(pixel(*image, cs4.x(), cs4.y()), kDarkGreen);
    }

    keyboard_.ClearMarks(0);
    EXPECT_EQ(pixel(control->presentedImage(), c4.x(), c4.y()), treatmentA);
    EXPECT_EQ(pixel(control->presentedImage(), cs4.x(), cs4.y()), treatmentB);

    keyboard_.ResetKeyColour(0, 60);
    keyboard_.ResetKeyColour(0, 61);
    keyboard_.Redraw(0);
    EXPECT_EQ(pixel(control->offscreenImage(), c4.x(), c4.y()), kWhite);
    EXPECT_EQ(pixel(control->offscreenImage(), cs4.x(), cs4.y()), kBlack);
}

// Notes 20 and 109 lie just outside view 0's range 21..108, and views -1, 1 and 20 do not exist
// because only one Create ran; every call must leave the image and the table as they were.
TEST_F(KeyboardPictureTest, CallsOutsideTheViewsChangeNothing) {
    auto* control = appView();
    const QImage before = control->offscreenImage().copy();
    keyboard_.SetKeyColour(0, 20, Qt::red);   // below the range
    keyboard_.SetKeyColour(0, 109, Qt::red);  // above it
    for (int view : {-1, 1, 20}) {
        keyboard_.SetKeyColour(view, 60, Qt::red);
        keyboard_.ResetKeyColour(view, 60);
        keyboard_.AddMark(60, view);
        keyboard_.ClearMarks(view);
        keyboard_.Redraw(view);
        keyboard_.Present(view);
    }
    // More marks than the list holds are dropped, never written past it.
    for (int i = 0; i < 200; ++i) {
        // Notes 200 to 399 are all outside the view, so the redrawn image and the table must still
        // match the defaults.
        keyboard_.AddMark(200 + i, 0);
    }
    keyboard_.Redraw(0);
    EXPECT_EQ(control->offscreenImage(), before);
    int count = 0;
    const auto* keys = keyboard_.keys(0, &count);
    for (int i = 0; i < count; ++i) {
        EXPECT_EQ(keys[i].colour | 0xFF000000u, keys[i].kind == 1 ? kBlack : kWhite);
    }
}

// The signals are emitted directly with the control's index, bypassing QTest. A release follows
// each press so that no case inherits the previous one's pressed key.
TEST_F(KeyboardPictureTest, PressHitTest) {
    auto* control = appView();
    struct Case {
        int x, y, note;
        const char* what;
    };
    // Hit bounds are inclusive, unlike the half-open fills: x 13 goes to the lower key 21, row 90
    // still hits, and black key 22 answers for x 6..20 and y 0..45. The leave point (-1, -1) hits
    // nothing.
    const Case cases[] = {
        {13, 70, 21, "boundary of two white keys: the lower note"},
        {27, 89, 23, "boundary 23|24, bottom row"},
        {0, 90, 21, "bottom edge is inclusive"},
        {13, 20, 22, "upper half over a black key: the black key"},
        {10, 45, 22, "black key's bottom row is inclusive"},
        {10, 46, 21, "just below the black key"},
        {20, 30, 22, "black key's right edge is inclusive"},
        {704, 50, 108, "right edge of the view"},
        {705, 50, -1, "right of every key"},
        {100, 91, -1, "below every key"},
        {-1, -1, -1, "the leave point"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_notes.clear();
        emit control->mousePressed(c.x, c.y, control->index);
        emit control->mouseReleased(c.x, c.y, control->index);
        EXPECT_EQ(g_notes, c.note < 0 ? std::vector<int>{} : std::vector<int>{c.note});
    }
}

// PresentAll first gives a non-null, white presented image. Point (20, 70) lies on key 23 below
// the black keys. The callback must still see white, and afterwards columns 13..26 are red
// offscreen, with column 27 kept as the black separator. The red is never presented.
TEST_F(KeyboardPictureTest, PressPaintsRedOffscreenAfterTheCallbackAndReleaseRemovesIt) {
    auto* control = appView();
    keyboard_.PresentAll();
    const QPoint point(20, 70);  // key 23 below the black keys
    g_watched = control;
    g_watchedPoint = point;

    QTest::mousePress(control, Qt::LeftButton, {}, point);
    ASSERT_EQ(g_notes, std::vector<int>{23});
    EXPECT_EQ(g_seenDuringCallback, kWhite) << "red comes after the callback";
    EXPECT_EQ(pixel(control->offscreenImage(), point.x(), point.y()), kRed);
    EXPECT_EQ(pixel(control->offscreenImage(), 14, 70), kRed) << "the whole key";
    EXPECT_EQ(pixel(control->offscreenImage(), 13, 70), kRed) << "half-open: from the left edge";
    EXPECT_EQ(pixel(control->offscreenImage(), 27, 70), kBlack) << "to before the right edge";
    EXPECT_EQ(pixel(control->presentedImage(), point.x(), point.y()), kWhite);

    // Release repaints the key white offscreen, and nothing is logged.
    QTest::mouseRelease(control, Qt::LeftButton, {}, point);
    EXPECT_EQ(pixel(control->offscreenImage(), point.x(), point.y()), kWhite);
    EXPECT_EQ(pixel(control->presentedImage(), point.x(), point.y()), kWhite);
    EXPECT_TRUE(messages_.texts().empty());
}

// An unindexed control reports each release: the error says how often the
// release ran.
TEST_F(KeyboardPictureTest, DragOutOfTheViewIsOneReleaseAndAnUnsetIndexIsReported) {
    // With index -1 the press still yields note 23 and paints red.
    auto* control = appView();
    control->index = -1;
    const QPoint point(20, 70);
    QTest::mousePress(control, Qt::LeftButton, {}, point);
    EXPECT_EQ(g_notes, std::vector<int>{23});
    EXPECT_EQ(pixel(control->offscreenImage(), point.x(), point.y()), kRed);

    // Row 95 is outside the 90-pixel control, so the leave counts as the release: one error is
    // logged, the key is repainted anyway, and the later move and button-up add nothing.
    QTest::mouseMove(control, QPoint(300, 95));
    EXPECT_EQ(messages_.texts(), std::vector<std::string>{"CKeyboardPicture error"});
    EXPECT_EQ(pixel(control->offscreenImage(), point.x(), point.y()), kWhite) << "redrawn anyway";
    QTest::mouseMove(control, QPoint(300, 120));
    QTest::mouseRelease(control, Qt::LeftButton, {}, QPoint(300, 120));
    EXPECT_EQ(messages_.texts().size(), 1u);
}

// The second Create makes view 1 with range 48..72. Each click's note comes from the view of the
// control that was clicked: 60 from the upper one, 61 from the lower one.
TEST_F(KeyboardPictureTest, EachIndexedControlReportsItsOwnView) {
    auto* lower = appView();
    auto* upper = makeControl(1009);
    keyboard_.Create(upper, {10, 110, 714, 200}, 48, 72);
    upper->index = 1;
    QTest::mouseClick(upper, Qt::LeftButton, {}, inside(key(1, 60)));
    EXPECT_EQ(g_notes, std::vector<int>{60});
    QTest::mouseClick(lower, Qt::LeftButton, {}, inside(key(0, 61)));
    EXPECT_EQ(g_notes, (std::vector<int>{60, 61}));
}

TEST_F(KeyboardPictureTest, EmptyRangeHasNoKeys) {
    auto* control = makeControl(1008);
    // A range whose low note is above its high note gives a null table, a count of 0 and no notes
    // from clicks.
    keyboard_.Create(control, {0, 0, 100, 50}, 60, 59);
    control->index = 0;
    int count = -1;
    EXPECT_EQ(keyboard_.keys(0, &count), nullptr);
    EXPECT_EQ(count, 0);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(g_notes.empty());
    // This becomes view 1; a range of -5..200 ends up with 128 keys.
    keyboard_.Create(makeControl(1009), {0, 0, 100, 50}, -5, 200);
    keyboard_.keys(1, &count);
    EXPECT_EQ(count, 128);
}

// Destroying a separate CKeyboardPicture nulls its control's offscreen image, and a click on that
// control, even with index 0, reaches no recordKey.
TEST_F(KeyboardPictureTest, DestroyingTheKindReleasesEveryView) {
    auto* control = makeControl(1008);
    {
        CKeyboardPicture other;
        QObject::connect(&other, &CKeyboardPicture::keyPressed, recordKey);
        other.Create(control, {0, 0, 100, 50}, 21, 40);
        EXPECT_EQ(other.count(), 1);
    }
    EXPECT_TRUE(control->offscreenImage().isNull());
    control->index = 0;
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(10, 10));  // no view hears it now
    EXPECT_TRUE(g_notes.empty());
}

}  // namespace
