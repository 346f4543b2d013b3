/*
 * Tests CToggleGrid, which lays a grid of named cells over a control. Names come from a flat table
 * of 16-byte slots, with 256 bytes per row. A click is hit-tested against cell bounds that include
 * their edges, and a hit emits cellPressed and cellReleased, which free functions record in
 * g_cells. Cell states are drawn into the offscreen image at once but reach the screen only on
 * PresentAll. A request above 10 rows or 16 columns logs "error" and builds a 10 x 16 grid. A grid
 * of zero rows is allowed.
 */
#include <cstdio>
#include <vector>

#include "app/ui/toggle_grid.h"
#include "tests/ui/controls/controls_test_support.h"

namespace {

constexpr QRgb kBackground = qRgb(150, 200, 150), kOff = qRgb(200, 255, 200),
               kOn = qRgb(150, 255, 150);

// Global because the signals connect to free functions; the fixture clears it so each test starts
// empty.
std::vector<std::vector<int>> g_cells;  // {edge (0 press, 1 release), row, column}

void onPress(int row, int column) {
    g_cells.push_back({0, row, column});
}

void onRelease(int row, int column) {
    g_cells.push_back({1, row, column});
}

class ToggleGridTest : public ControlsTest {
  protected:
    ToggleGridTest() {
        g_cells.clear();
        QObject::connect(&grids_, &CToggleGrid::cellPressed, onPress);
        QObject::connect(&grids_, &CToggleGrid::cellReleased, onRelease);
    }

    // The application's channel grid: 704 x 20, one row of CH1..CH16.
    CPaintedStatic* channelGrid() {
        // Room for 10 rows of 16 slots of 16 bytes; snprintf with size 16 keeps each name
        // terminated inside its own slot.
        char names[2560] = {};
        for (int i = 0; i < 16; ++i) {
            std::snprintf(names + i * 16, 16, "CH%d", i + 1);
        }
        auto* control = makeControl(1009);
        // The first Create in a test makes grid index 0; the rectangle is 704 x 20, matching the
        // control's image.
        grids_.Create(control, {10, 120, 714, 140}, 1, 16, names);
        return control;
    }

    CToggleGrid grids_;
};

TEST_F(ToggleGridTest, ChannelGridCellsAndNames) {
    auto* control = channelGrid();
    EXPECT_EQ(control->index, 0);
    ASSERT_EQ(grids_.rows(0), 1);
    ASSERT_EQ(grids_.columns(0), 16);
    struct Expected {
        int column, left, right;
    };
    // Each expected cell is 41 pixels wide from left to right and sits 2 pixels below the top,
    // ending at 18.
    for (const auto& c : {Expected{0, 2, 43}, Expected{1, 45, 86}, Expected{15, 660, 701}}) {
        const auto* cell = grids_.cell(0, 0, c.column);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->left, c.left);
        EXPECT_EQ(cell->right, c.right);
        EXPECT_EQ(cell->top, 2);
        EXPECT_EQ(cell->bottom, 18);
        EXPECT_EQ(cell->name, QStringLiteral("CH%1").arg(c.column + 1));
        EXPECT_EQ(cell->state, 0);
    }
    // A row or column past the grid gives nullptr rather than a cell.
    EXPECT_EQ(grids_.cell(0, 1, 0), nullptr);
    EXPECT_EQ(grids_.cell(0, 0, 16), nullptr);
}

TEST_F(ToggleGridTest, ClicksFindCellsWithInclusiveBounds) {
    auto* control = channelGrid();
    struct Case {
        int x, y, column;  // -1: no cell
    };
    // Edges count as inside: x 43 still hits column 0, x 44 falls in the gap before column 1, and
    // y 1 and 19 lie just above and below every cell.
    const Case cases[] = {
        {2, 2, 0},   {43, 18, 0},   {44, 10, -1},  {45, 10, 1}, {86, 2, 1},
        {1, 10, -1}, {701, 18, 15}, {702, 10, -1}, {30, 1, -1}, {30, 19, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "(" << c.x << ", " << c.y << ")");
        g_cells.clear();
        QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(c.x, c.y));
        if (c.column < 0) {
            EXPECT_TRUE(g_cells.empty());
        } else {
            // One click on a cell yields a press followed by a release for that same cell.
            EXPECT_EQ(g_cells, (std::vector<std::vector<int>>{{0, 0, c.column}, {1, 0, c.column}}));
        }
    }
    // Clicks only report; the cell's state changes only when the owner calls SetCell.
    EXPECT_EQ(grids_.cell(0, 0, 0)->state, 0) << "the owner decides, not the grid";
}

TEST_F(ToggleGridTest, StateColoursDrawnButNotPresented) {
    auto* control = channelGrid();
    grids_.PresentAll();
    const QImage& image = control->offscreenImage();
    EXPECT_EQ(pixel(image, 0, 0), kBackground);
    EXPECT_EQ(pixel(image, 44, 10), kBackground);
    // The fill covers left..right-1 and top..bottom-1, so column 0 is coloured up to x 42 and y 17
    // only.
    EXPECT_EQ(pixel(image, 43, 10), kBackground) << "right edge is not filled";
    EXPECT_EQ(pixel(image, 42, 17), kOff);
    EXPECT_EQ(pixel(image, 42, 18), kBackground) << "bottom edge is not filled";

    // Sets grid 0, row 0, column 1 to state 1: the offscreen image changes at once while the
    // presented image keeps the old colour.
    grids_.SetCell(0, 0, 1, 1);
    EXPECT_EQ(pixel(image, 46, 17), kOn);
    EXPECT_EQ(pixel(image, 42, 17), kOff);
    EXPECT_EQ(pixel(control->presentedImage(), 46, 17), kOff);
    grids_.PresentAll();
    EXPECT_EQ(pixel(control->presentedImage(), 46, 17), kOn);

    // Names are drawn in black, inside their own cell.
    int black = 0;
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 704; ++x) {
            const QRgb p = pixel(image, x, y);
            if (p == qRgb(0, 0, 0)) {
                ++black;
            } else {
                EXPECT_TRUE(p == kBackground || p == kOff || p == kOn) << x << "," << y;
            }
        }
    }
    // More than 10 black pixels per name on average shows that all 16 names were drawn.
    EXPECT_GT(black, 16 * 10);

    // Each triple is (grid, row, column): an unknown grid, a second row, and columns 16 and -1 are
    // all out of range; cell (0, 0, 0) must keep its off colour.
    for (const auto& bad :
         {std::vector<int>{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, 0, 16}, {0, 0, -1}}) {
        grids_.SetCell(bad[0], bad[1], bad[2], 1);
    }
    EXPECT_EQ(pixel(image, 2, 2), kOff);
}

TEST_F(ToggleGridTest, OverTheLimitsShowsErrorAndBuildsTenBySixteen) {
    struct Case {
        int rows, columns, namedRows, namedColumns;
    };
    const Case cases[] = {{11, 16, 10, 16}, {1, 17, 1, 16}, {12, 20, 10, 16}};
    // Each Create appends a new grid, so the index follows the loop.
    int grid = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rows << " x " << c.columns);
        // Exactly the table the caller asked for: a name outside it is never read.
        std::vector<char> names(static_cast<size_t>(c.rows) * 256, 'n');
        for (size_t i = 15; i < names.size(); i += 16) {
            names[i] = '\0';
        }
        const size_t before = messages_.texts().size();
        grids_.Create(makeControl(1009), {0, 0, 322, 202}, c.rows, c.columns, names.data());
        ASSERT_EQ(messages_.texts().size(), before + 1);
        EXPECT_EQ(messages_.texts().back(), "error");
        EXPECT_EQ(grids_.rows(grid), 10);
        EXPECT_EQ(grids_.columns(grid), 16);
        for (int row = 0; row < 10; ++row) {
            for (int column = 0; column < 16; ++column) {
                // Only cells inside both the request and the 10 x 16 limit get names; for 1 x 17
                // the first row alone is named, and only its first 16 columns.
                const bool named = row < c.namedRows && column < c.namedColumns;
                EXPECT_EQ(grids_.cell(grid, row, column)->name.size(), named ? 15 : 0);
            }
        }
        // 320 / 16 = 20 wide, 200 / 10 = 20 high.
        const auto* last = grids_.cell(grid, 9, 15);
        // The last cell starts 2 pixels into its 20-pixel slot, at 15 * 20 + 2 and 9 * 20 + 2, and
        // ends on the slot's far edge at 320 and 200.
        EXPECT_EQ(last->left, 302);
        EXPECT_EQ(last->right, 320);
        EXPECT_EQ(last->top, 182);
        EXPECT_EQ(last->bottom, 200);
        ++grid;
    }
}

TEST_F(ToggleGridTest, UnterminatedNamesStopAtTheirRow) {
    // A single row of 256 bytes with no terminator anywhere.
    std::vector<char> names(256, 'x');  // no terminator anywhere
    grids_.Create(makeControl(1009), {0, 0, 704, 20}, 1, 16, names.data());
    // A name is never read past its row: the last column, at offset 15 * 16 = 240, gets the final
    // 16 bytes, and the first gets 255.
    EXPECT_EQ(grids_.cell(0, 0, 0)->name.size(), 255);
    EXPECT_EQ(grids_.cell(0, 0, 15)->name.size(), 16);
    EXPECT_TRUE(messages_.texts().empty());
}

TEST_F(ToggleGridTest, NoRowsOrColumnsIsAnEmptyGrid) {
    auto* control = makeControl(1009);
    // Zero rows with a null name table builds an empty grid: the control still shows the
    // background, no message is logged, and clicks find no cell.
    grids_.Create(control, {0, 0, 100, 20}, 0, 16, nullptr);
    EXPECT_EQ(grids_.rows(0), 0);
    EXPECT_EQ(pixel(control->offscreenImage(), 5, 5), kBackground);
    QTest::mouseClick(control, Qt::LeftButton, {}, QPoint(5, 5));
    EXPECT_TRUE(g_cells.empty());
    EXPECT_TRUE(messages_.texts().empty());
}

}  // namespace
