#include "app/ui/toggle_grid.h"

#include <algorithm>
#include <array>
#include <cstring>

#include <QPainter>
#include <QPointer>

#include "app/platform/app_message.h"
#include "app/ui/resource_bitmaps.h"

namespace {

struct Grid {
    QPointer<CPaintedStatic> control;
    int width = 0, height = 0;
    int rows = 0, columns = 0;
    CToggleGrid::Callback onPress = nullptr;
    CToggleGrid::Callback onRelease = nullptr;
    std::array<CToggleGrid::Cell, CToggleGrid::kMaxRows * CToggleGrid::kMaxColumns> cells;

    CToggleGrid::Cell& at(int row, int column) {
        return cells[row * CToggleGrid::kMaxColumns + column];
    }
};

std::array<Grid, CToggleGrid::kCapacity> g_grids;
int g_gridCount = 0;

void drawGrid(Grid& grid) {
    if (!grid.control || grid.control->offscreenImage().isNull()) {
        return;
    }
    QImage& image = grid.control->offscreenImage();
    image.fill(CToggleGrid::kBackgroundColour);
    QPainter painter(&image);
    painter.setFont(OffscreenDefaultFont());
    painter.setPen(Qt::black);
    for (int row = 0; row < grid.rows; ++row) {
        for (int column = 0; column < grid.columns; ++column) {
            const CToggleGrid::Cell& cell = grid.at(row, column);
            const QRect area(cell.left, cell.top, cell.right - cell.left, cell.bottom - cell.top);
            if (!area.isValid()) {
                continue;  // a control too small for its cells: nothing to fill
            }
            painter.fillRect(area, QColor::fromRgb(cell.state == 0 ? CToggleGrid::kOffColour
                                                                   : CToggleGrid::kOnColour));
            if (!cell.name.isEmpty()) {
                painter.setClipRect(area);
                painter.drawText(area, Qt::AlignHCenter | Qt::AlignTop, cell.name);
                painter.setClipping(false);
            }
        }
    }
}

void redrawAll() {
    for (int i = 0; i < g_gridCount; ++i) {
        drawGrid(g_grids[i]);
    }
}

// Bounds are inclusive on all four sides; rows are scanned first.
bool findCell(const Grid& grid, int x, int y, int* row, int* column) {
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const CToggleGrid::Cell& cell = grid.cells[r * CToggleGrid::kMaxColumns + c];
            if (x >= cell.left && x <= cell.right && y >= cell.top && y <= cell.bottom) {
                *row = r;
                *column = c;
                return true;
            }
        }
    }
    return false;
}

enum class Edge { Press, Release };

void handleMouse(int x, int y, int index, Edge edge) {
    redrawAll();
    if (index < 0 || index >= g_gridCount) {
        return;
    }
    const Grid& grid = g_grids[index];
    int row = 0, column = 0;
    if (!findCell(grid, x, y, &row, &column)) {
        return;
    }
    const CToggleGrid::Callback callback = edge == Edge::Press ? grid.onPress : grid.onRelease;
    if (callback != nullptr) {
        callback(row, column);
    }
}

void pressGrid(int x, int y, int index) {
    handleMouse(x, y, index, Edge::Press);
}

void releaseGrid(int x, int y, int index) {
    handleMouse(x, y, index, Edge::Release);
}

// A cell's name holds up to 255 characters.
constexpr size_t kMaxNameLength = 255;

// A name is read up to its terminator but never past the end of its row of the
// table, so an unterminated name cannot run into memory the caller never gave.
QString readName(const char* names, int row, int column) {
    const char* start =
        names + row * CToggleGrid::kNameRowBytes + column * CToggleGrid::kNameCellBytes;
    const size_t room = std::min<size_t>(
        CToggleGrid::kNameRowBytes - column * CToggleGrid::kNameCellBytes, kMaxNameLength);
    return QString::fromUtf8(start, static_cast<qsizetype>(strnlen(start, room)));
}

}  // namespace

CToggleGrid::~CToggleGrid() {
    for (int i = 0; i < g_gridCount; ++i) {
        if (g_grids[i].control) {
            g_grids[i].control->releaseOffscreen();
        }
        g_grids[i] = Grid{};
    }
    g_gridCount = 0;
}

void CToggleGrid::Create(CPaintedStatic* control, PixelRect rect, int rows, int columns,
                         const char* names, Callback onPress, Callback onRelease) {
    const int requestedRows = rows;
    const int requestedColumns = columns;
    if (rows > kMaxRows || columns > kMaxColumns) {
        showAppMessage("error", "KorvaneApp");
        rows = kMaxRows;
        columns = kMaxColumns;
    }
    if (control == nullptr || g_gridCount >= kCapacity) {
        return;
    }
    control->position(rect);
    control->onPress = pressGrid;
    control->onRelease = releaseGrid;

    Grid& grid = g_grids[g_gridCount];
    grid = Grid{};
    grid.control = control;
    grid.width = control->width();
    grid.height = control->height();
    // No rows or no columns is a grid without cells.
    grid.rows = rows > 0 && columns > 0 ? rows : 0;
    grid.columns = rows > 0 && columns > 0 ? columns : 0;

    const double cellWidth = grid.columns > 0 ? (grid.width - 2.0) / grid.columns : 0.0;
    const double cellHeight = grid.rows > 0 ? (grid.height - 2.0) / grid.rows : 0.0;
    for (int i = 0; i < grid.rows; ++i) {
        for (int j = 0; j < grid.columns; ++j) {
            Cell& cell = grid.at(i, j);
            // The right and bottom follow from the left and top already cut toward
            // zero, so every cell of a grid has the same size and neighbours never
            // overlap, whatever the fractions of the cell size.
            cell.top = static_cast<int>(i * cellHeight + 2);
            cell.bottom = static_cast<int>(cell.top + cellHeight - 2);
            cell.left = static_cast<int>(j * cellWidth + 2);
            cell.right = static_cast<int>(cell.left + cellWidth - 2);
            // Names beyond the rows and columns the caller asked for are not in its
            // table (a grid over the limits is built larger than requested).
            if (names != nullptr && i < requestedRows && j < requestedColumns) {
                cell.name = readName(names, i, j);
            }
            cell.state = 0;
        }
    }
    grid.onPress = onPress;
    grid.onRelease = onRelease;
    control->index = g_gridCount;
    ++g_gridCount;
    drawGrid(grid);
}

void CToggleGrid::SetCell(int grid, int row, int column, int state) {
    if (grid < 0 || grid >= g_gridCount) {
        return;
    }
    Grid& g = g_grids[grid];
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) {
        return;
    }
    g.at(row, column).state = state;
    drawGrid(g);
}

void CToggleGrid::PresentAll() {
    for (int i = 0; i < g_gridCount; ++i) {
        if (g_grids[i].control) {
            g_grids[i].control->Present();
        }
    }
}

int CToggleGrid::count() {
    return g_gridCount;
}

int CToggleGrid::rows(int grid) {
    return grid >= 0 && grid < g_gridCount ? g_grids[grid].rows : 0;
}

int CToggleGrid::columns(int grid) {
    return grid >= 0 && grid < g_gridCount ? g_grids[grid].columns : 0;
}

const CToggleGrid::Cell* CToggleGrid::cell(int grid, int row, int column) {
    if (grid < 0 || grid >= g_gridCount || row < 0 || row >= g_grids[grid].rows || column < 0 ||
        column >= g_grids[grid].columns) {
        return nullptr;
    }
    return &g_grids[grid].at(row, column);
}
