/*
 * Tests MainControls, whose Create builds ten painted controls on the dialog with ids 1005 to
 * 1014: a background, seven buttons, the keyboard and the grid. Create also takes three plain
 * callbacks, in the order button, key, cell. The tests check each control's geometry, index and
 * label, that mouse clicks on the buttons, the keyboard and the grid reach those callbacks, that
 * PresentAll makes the dialog's repaint show every drawing, and that Destroy leaves no views and
 * no reactions behind.
 */
#include <vector>

#include "app/ui/main_controls.h"
#include "tests/ui/controls/controls_test_support.h"

namespace {

// Collect what each callback receives; the fixture clears them before building the controls.
std::vector<int> g_buttons, g_keys;
std::vector<std::pair<int, int>> g_cells;

void onButton(int index) {
    g_buttons.push_back(index);
}
void onKey(int note) {
    g_keys.push_back(note);
}
void onCell(int row, int column) {
    g_cells.push_back({row, column});
}

class MainControlsTest : public ControlsTest {
  protected:
    MainControlsTest() {
        g_buttons.clear();
        g_keys.clear();
        g_cells.clear();
        controls_.Create(dialog(), {onButton, onKey, onCell});
    }
    MainControls controls_;
};

TEST_F(MainControlsTest, LayoutOfTheTenControls) {
    struct Expected {
        int id;
        QRect geometry;
        int index;
        const char* label;
    };
    // Geometry here is x, y, width, height, unlike the left, top, right, bottom rectangles passed
    // to Create. The background has index -1 and no label. The buttons take indices 0..6 in id
    // order, and the keyboard and the grid are each view 0 of their own kind.
    const Expected cases[] = {
        {1005, {0, 0, 724, 200}, -1, nullptr},        {1006, {10, 160, 80, 30}, 0, "\u3000 電源"},
        {1007, {125, 160, 80, 30}, 1, " MIDI再生"},   {1010, {210, 160, 80, 30}, 2, " 設定保存"},
        {1011, {295, 160, 80, 30}, 3, " 設定読込"},   {1012, {410, 160, 80, 30}, 4, "\u3000 ﾘｾｯﾄ"},
        {1013, {495, 160, 80, 30}, 5, "\u3000 自動"}, {1014, {630, 160, 80, 30}, 6, "\u3000 ﾍﾙﾌﾟ"},
        {1008, {10, 10, 704, 90}, 0, nullptr},        {1009, {10, 120, 704, 20}, 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CPaintedStatic* control = controls_.control(c.id);
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(control->controlId(), c.id);
        EXPECT_EQ(control->parentWidget(), dialog());
        EXPECT_EQ(control->geometry(), c.geometry);
        EXPECT_EQ(control->offscreenImage().size(), c.geometry.size());
        EXPECT_EQ(control->index, c.index);
        if (c.label != nullptr) {
            EXPECT_EQ(controls_.buttons().label(c.index), QString::fromUtf8(c.label));
        }
    }
    // Ids just outside 1005..1014 have no control.
    EXPECT_EQ(controls_.control(1004), nullptr);
    EXPECT_EQ(controls_.control(1015), nullptr);
    EXPECT_EQ(controls_.grid().cell(0, 0, 15)->name, QStringLiteral("CH16"));
    int keys = 0;
    // The keyboard covers the same 21..108 range as the keyboard tests' application view, so it
    // has 88 keys.
    controls_.keyboard().keys(0, &keys);
    EXPECT_EQ(keys, 88);
    // The background lies beneath every other control and never takes the mouse.
    EXPECT_EQ(dialog()->childAt(5, 5), nullptr);
    EXPECT_EQ(dialog()->childAt(50, 175), controls_.control(1006));
    EXPECT_EQ(dialog()->childAt(100, 130), controls_.control(1009));
}

// Button 1010 has index 2; the keyboard point (5, 80) lies on white key 21 below the black keys;
// the grid point gives row 0, column 1.
TEST_F(MainControlsTest, MouseReachesTheOwnersCallbacks) {
    QTest::mouseClick(controls_.control(1010), Qt::LeftButton, {}, QPoint(40, 15));
    QTest::mouseClick(controls_.control(1008), Qt::LeftButton, {}, QPoint(5, 80));
    QTest::mouseClick(controls_.control(1009), Qt::LeftButton, {}, QPoint(50, 10));
    EXPECT_EQ(g_buttons, std::vector<int>{BTN_SAVE});
    EXPECT_EQ(g_keys, std::vector<int>{21});
    EXPECT_EQ(g_cells, (std::vector<std::pair<int, int>>{{0, 1}}));
}

TEST_F(MainControlsTest, PresentAllShowsEveryDrawingAndDestroyReleasesIt) {
    controls_.PresentAll();
    for (int id = 1005; id <= 1014; ++id) {
        EXPECT_EQ(controls_.control(id)->presentedImage(), controls_.control(id)->offscreenImage())
            << id;
    }
    // The dialog's repaint is the presented images, stacked.
    QImage screen(724, 200, QImage::Format_RGB32);
    // (0, 0) shows the background bitmap's own top-left pixel; (11, 161) is pixel (1, 1) of button
    // 1006, which holds the released face's band colour; (15, 90) is the keyboard's (5, 80), white
    // key 21.
    dialog()->render(&screen);
    EXPECT_EQ(pixel(screen, 0, 0), pixel(LoadBitmapResource(129), 0, 0));
    EXPECT_EQ(pixel(screen, 11, 161), qRgb(88, 73, 255));
    EXPECT_EQ(pixel(screen, 15, 90), qRgb(255, 255, 255));

    // After Destroy every offscreen image is null and every kind counts no views, so PresentAll
    // has nothing to show and a button click reaches no callback.
    controls_.Destroy();
    for (int id = 1005; id <= 1014; ++id) {
        EXPECT_TRUE(controls_.control(id)->offscreenImage().isNull()) << id;
    }
    EXPECT_EQ(controls_.background().count() + controls_.buttons().count() +
                  controls_.keyboard().count() + controls_.grid().count(),
              0);
    controls_.PresentAll();  // nothing left to present, nothing breaks
    QTest::mouseClick(controls_.control(1006), Qt::LeftButton, {}, QPoint(40, 15));
    EXPECT_TRUE(g_buttons.empty());
}

}  // namespace
