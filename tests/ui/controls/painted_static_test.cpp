/*
 * Tests CPaintedStatic, a child widget whose owner draws into an offscreen image and whose repaint
 * shows only the image last copied by Present. On left-button presses and releases it emits
 * mousePressed and mouseReleased with x, y and its index, and it tracks a pressed flag. Leaving
 * the rectangle while pressed is reported once, as a release at (-1, -1). The fixture places one
 * 80 x 30 control with index 3 and records both signals as text, so each case can compare the
 * whole sequence of events.
 */
#include <string>
#include <vector>

#include <QPainter>

#include "tests/ui/controls/controls_test_support.h"

namespace {

std::vector<std::string> g_events;

// Text such as "press 5 6 3" lets a case list its expected events as plain strings.
void recordPress(int x, int y, int index) {
    g_events.push_back("press " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(index));
}

void recordRelease(int x, int y, int index) {
    g_events.push_back("release " + std::to_string(x) + " " + std::to_string(y) + " " +
                       std::to_string(index));
}

class PaintedStaticTest : public ControlsTest {
  protected:
    PaintedStaticTest() {
        g_events.clear();
        control_ = makeControl();
        // position takes left, top, right, bottom, so x 0..79 and y 0..29 are inside; index 3 is
        // the last number of every event.
        control_->position({10, 20, 90, 50});  // 80 x 30
        control_->index = 3;
        QObject::connect(control_, &CPaintedStatic::mousePressed, recordPress);
        QObject::connect(control_, &CPaintedStatic::mouseReleased, recordRelease);
    }
    CPaintedStatic* control_ = nullptr;
};

// One mouse action of a case; the Right steps check that other buttons are ignored.
enum class Step { Press, Move, Release, RightPress, RightRelease };

// A scripted case: the steps run in order, then the recorded events and the pressed flag must
// equal expected and pressedAfter.
struct MouseCase {
    const char* name;
    bool withPressCallback;
    std::vector<std::pair<Step, QPoint>> steps;
    std::vector<std::string> expected;
    int pressedAfter;
};

TEST_F(PaintedStaticTest, ReportsLeftButtonAndTheFirstLeaveWhilePressed) {
    // x 80 and y 30 are the first column and row outside. The first leave while pressed is
    // reported as release -1 -1; later moves and the button-up outside are not. Coming back inside
    // reports the button-up again. With no press slot connected nothing is recorded, not even the
    // release.
    const std::vector<MouseCase> cases = {
        {"click",
         true,
         {{Step::Press, {5, 6}}, {Step::Release, {7, 8}}},
         {"press 5 6 3", "release 7 8 3"},
         0},
        {"right button is not ours",
         true,
         {{Step::RightPress, {5, 6}}, {Step::RightRelease, {5, 6}}},
         {},
         0},
        {"moves inside change nothing",
         true,
         {{Step::Press, {5, 6}}, {Step::Move, {70, 20}}, {Step::Release, {79, 29}}},
         {"press 5 6 3", "release 79 29 3"},
         0},
        {"leaving is the release; the later button-up is someone else's",
         true,
         {{Step::Press, {5, 6}},
          {Step::Move, {80, 6}},
          {Step::Move, {120, 6}},
          {Step::Release, {120, 6}}},
         {"press 5 6 3", "release -1 -1 3"},
         0},
        {"button-up outside without a move first",
         true,
         {{Step::Press, {5, 6}}, {Step::Release, {-1, 6}}},
         {"press 5 6 3", "release -1 -1 3"},
         0},
        {"back inside after leaving, the button-up is reported again",
         true,
         {{Step::Press, {5, 6}},
          {Step::Move, {5, 30}},
          {Step::Move, {5, 6}},
          {Step::Release, {5, 6}}},
         {"press 5 6 3", "release -1 -1 3", "release 5 6 3"},
         0},
        {"without a press callback nobody asked to hear the leave",
         false,
         {{Step::Press, {5, 6}}, {Step::Move, {200, 6}}, {Step::Release, {200, 6}}},
         {},
         0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_events.clear();
        // Removes every press slot so each case chooses for itself; the release slot from the
        // fixture stays connected.
        QObject::disconnect(control_, &CPaintedStatic::mousePressed, nullptr, nullptr);
        if (c.withPressCallback) {
            QObject::connect(control_, &CPaintedStatic::mousePressed, recordPress);
        }
        for (const auto& [step, point] : c.steps) {
            switch (step) {
                case Step::Press:
                    QTest::mousePress(control_, Qt::LeftButton, {}, point);
                    // A left press sets pressed to 1, while a right press leaves it at 0.
                    EXPECT_EQ(control_->pressed, 1);
                    break;
                case Step::Move:
                    QTest::mouseMove(control_, point);
                    break;
                case Step::Release:
                    QTest::mouseRelease(control_, Qt::LeftButton, {}, point);
                    break;
                case Step::RightPress:
                    QTest::mousePress(control_, Qt::RightButton, {}, point);
                    EXPECT_EQ(control_->pressed, 0);
                    break;
                case Step::RightRelease:
                    QTest::mouseRelease(control_, Qt::RightButton, {}, point);
                    break;
            }
        }
        EXPECT_EQ(g_events, c.expected);
        EXPECT_EQ(control_->pressed, c.pressedAfter);
    }
}

// A control with the background id passes the mouse through, so childAt finds nothing over it.
// raise puts control_ above the background made after it.
TEST_F(PaintedStaticTest, BackgroundControlLetsTheMouseThrough) {
    auto* background = makeControl(CPaintedStatic::kBackgroundControlId);
    background->position({0, 0, 724, 200});
    control_->raise();
    EXPECT_EQ(dialog()->childAt(5, 5), nullptr);
    EXPECT_EQ(dialog()->childAt(15, 25), control_);
}

// Positioning gives a black offscreen image of the rectangle's size, and nothing is presented
// until Present.
TEST_F(PaintedStaticTest, PositioningGivesABlackOffscreenImageOfTheRectangle) {
    EXPECT_EQ(control_->geometry(), QRect(10, 20, 80, 30));
    ASSERT_EQ(control_->offscreenImage().size(), QSize(80, 30));
    EXPECT_EQ(pixel(control_->offscreenImage(), 79, 29), qRgb(0, 0, 0));
    EXPECT_TRUE(control_->presentedImage().isNull());

    // Right and bottom less than left and top give a zero-sized control with a null image; Present
    // then leaves the presented image null.
    control_->position({50, 50, 40, 40});  // inverted: empty, never a crash
    EXPECT_EQ(control_->size(), QSize(0, 0));
    EXPECT_TRUE(control_->offscreenImage().isNull());
    control_->Present();
    EXPECT_TRUE(control_->presentedImage().isNull());
}

// Present copies the offscreen image into the presented one; drawing afterwards does not reach the
// screen until the next Present.
TEST_F(PaintedStaticTest, DrawingShowsOnlyAfterPresent) {
    control_->offscreenImage().fill(qRgb(1, 2, 3));
    control_->Present();
    EXPECT_EQ(pixel(control_->presentedImage(), 40, 15), qRgb(1, 2, 3));

    // Drawn but not presented: the screen keeps the last presented picture.
    {
        QPainter painter(&control_->offscreenImage());
        painter.fillRect(0, 0, 80, 30, QColor(9, 9, 9));
    }
    EXPECT_EQ(pixel(control_->presentedImage(), 40, 15), qRgb(1, 2, 3));

    // A repaint shows exactly the presented image.
    QImage screen(control_->size(), QImage::Format_RGB32);
    // The magenta fill would show through wherever the repaint left a pixel unpainted.
    screen.fill(Qt::magenta);
    control_->render(&screen);
    EXPECT_EQ(screen, control_->presentedImage().convertToFormat(QImage::Format_RGB32));

    control_->Present();
    EXPECT_EQ(pixel(control_->presentedImage(), 40, 15), qRgb(9, 9, 9));
}

}  // namespace
