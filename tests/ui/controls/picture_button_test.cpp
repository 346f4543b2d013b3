/*
 * Tests CPictureButton, which draws a face from a bitmap resource into each control passed to
 * AddButton, with an optional label, and answers mouse input on those controls. A left press
 * presents the pressed face and then emits pressed(index); the release emits released(index) and
 * presents the released face again. The tests cover the faces pixel for pixel, the order of face
 * and command, dragging off a button, SetLabel, controls with no index, and controls larger than
 * the face.
 */
#include <vector>

#include "app/ui/picture_button.h"
#include "tests/ui/controls/controls_test_support.h"

namespace {

// Colours of pixel (1, 1) on the released and on the pressed face, and the colour the label is
// drawn in.
constexpr QRgb kReleasedBand = qRgb(88, 73, 255), kPressedBand = qRgb(8, 0, 255);
constexpr QRgb kLabel = qRgb(0, 100, 0);

// ('p' or 'r', index) pairs in call order; g_bandWhileRunning holds the presented pixel (1, 1) as
// seen inside the press callback.
std::vector<std::pair<char, int>> g_calls;  // ('p' or 'r', index)
QRgb g_bandWhileRunning = 0;
CPaintedStatic* g_button = nullptr;

void onPress(int index) {
    g_calls.push_back({'p', index});
    if (g_button != nullptr) {
        g_bandWhileRunning = pixel(g_button->presentedImage(), 1, 1);
    }
}

void onRelease(int index) {
    g_calls.push_back({'r', index});
}

class PictureButtonTest : public ControlsTest {
  protected:
    PictureButtonTest() {
        g_calls.clear();
        g_button = nullptr;
        first_ = makeControl(1006);
        second_ = makeControl(1007);
        QObject::connect(&buttons_, &CPictureButton::pressed, onPress);
        QObject::connect(&buttons_, &CPictureButton::released, onRelease);
        // Rectangles are left, top, right, bottom, giving 80 x 30 buttons. The numbers are the
        // released and pressed face resources and then the button index; only the first button has
        // a label.
        buttons_.AddButton(first_, {10, 160, 90, 190}, QString::fromUtf8("　 電源"), 130, 131, 0);
        buttons_.AddButton(second_, {125, 160, 205, 190}, QString(), 130, 131, 1);
    }

    CPaintedStatic* first_ = nullptr;
    CPaintedStatic* second_ = nullptr;
    CPictureButton buttons_;
};

TEST_F(PictureButtonTest, FacesPixelForPixelExceptTheLabel) {
    // Without a label the offscreen image must equal the released face exactly. With a label, only
    // label-coloured pixels may differ, and they must lie at x from 2 and y from 2 to 27.
    const QImage released = LoadBitmapResource(130);
    EXPECT_EQ(second_->offscreenImage(), released) << "no label: exactly the face";

    const QImage& labelled = first_->offscreenImage();
    int labelPixels = 0;
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 80; ++x) {
            const QRgb p = pixel(labelled, x, y);
            if (p == kLabel) {
                ++labelPixels;
                EXPECT_TRUE(x >= 2 && y >= 2 && y < 28) << x << "," << y;
            } else {
                EXPECT_EQ(p, pixel(released, x, y)) << x << "," << y;
            }
        }
    }
    EXPECT_GT(labelPixels, 20);
    // The ideographic space and the space indent the text.
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 18; ++x) {
            EXPECT_NE(pixel(labelled, x, y), kLabel) << x << "," << y;
        }
    }
}

// The band seen inside the callback proves that the pressed face was presented before the command
// ran.
TEST_F(PictureButtonTest, CommandRunsWhileThePressedFaceShows) {
    g_button = first_;
    QTest::mousePress(first_, Qt::LeftButton, {}, QPoint(40, 15));
    ASSERT_EQ(g_calls, (std::vector<std::pair<char, int>>{{'p', 0}}));
    EXPECT_EQ(g_bandWhileRunning, kPressedBand);

    QTest::mouseRelease(first_, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, int>>{{'p', 0}, {'r', 0}}));
    EXPECT_EQ(pixel(first_->presentedImage(), 1, 1), kReleasedBand);
}

TEST_F(PictureButtonTest, DraggingOffShowsTheReleasedFaceOnce) {
    QTest::mousePress(second_, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_EQ(pixel(second_->presentedImage(), 1, 1), kPressedBand);
    // x 90 is outside the 80-pixel button, so the move counts as the release: the released face is
    // presented, and the later button-up adds no second 'r'.
    QTest::mouseMove(second_, QPoint(90, 15));
    EXPECT_EQ(pixel(second_->presentedImage(), 1, 1), kReleasedBand);
    QTest::mouseRelease(second_, Qt::LeftButton, {}, QPoint(90, 15));
    EXPECT_EQ(g_calls, (std::vector<std::pair<char, int>>{{'p', 1}, {'r', 1}}));
}

TEST_F(PictureButtonTest, SetLabelDrawsOffscreenOnlyAndIgnoresUnknownIndices) {
    buttons_.PresentAll();
    const QImage firstBefore = first_->offscreenImage().copy();
    const QImage before = second_->offscreenImage().copy();
    // Only indices 0 and 1 exist, so these calls change neither image nor label.
    for (int index : {-1, 2, 64}) {
        buttons_.SetLabel(index, QStringLiteral("X"));
    }
    EXPECT_EQ(first_->offscreenImage(), firstBefore);
    EXPECT_EQ(second_->offscreenImage(), before);
    EXPECT_EQ(buttons_.label(1), QString());

    // A valid SetLabel redraws offscreen only; the presented image keeps the copy made by the
    // earlier PresentAll until the next one.
    buttons_.SetLabel(1, QString::fromUtf8(" MIDI停止"));
    EXPECT_EQ(buttons_.label(1), QString::fromUtf8(" MIDI停止"));
    EXPECT_NE(second_->offscreenImage(), before);
    EXPECT_EQ(second_->presentedImage(), before) << "shown only at the next presentation";
    buttons_.PresentAll();
    EXPECT_EQ(second_->presentedImage(), second_->offscreenImage());
}

TEST_F(PictureButtonTest, AControlWithoutAnIndexDoesNothing) {
    // With index -1 a click calls nothing and presents nothing, so the presented image stays null.
    second_->index = -1;
    QTest::mouseClick(second_, Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_TRUE(g_calls.empty());
    EXPECT_TRUE(second_->presentedImage().isNull());
}

TEST_F(PictureButtonTest, ALargerControlIsWhiteBeyondTheFace) {
    auto* wide = makeControl(1010);
    // A 100 x 40 control holds the 80 x 30 face at its top-left: (79, 29) is still face, while
    // column 80 and row 30 are white.
    buttons_.AddButton(wide, {0, 0, 100, 40}, QString(), 130, 131, 2);
    EXPECT_EQ(pixel(wide->offscreenImage(), 79, 29), kReleasedBand);
    EXPECT_EQ(pixel(wide->offscreenImage(), 80, 0), qRgb(255, 255, 255));
    EXPECT_EQ(pixel(wide->offscreenImage(), 0, 30), qRgb(255, 255, 255));
    EXPECT_EQ(buttons_.count(), 3);
}

}  // namespace
