#include "app/ui/toggle_grid.h"

#include <algorithm>
#include <cstring>

#include <QPainter>

#include "app/platform/app_message.h"
#include "app/ui/resource_bitmaps.h"

namespace {

template <typename Grid>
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

// Bounds are inclusive on all four sides; rows are scanned first.
template <typename Grid>
bool findCell(const Grid& grid, int x, int y, int* row, int* column) {
    for (int r = 0; r < grid.rows; ++r) {
        for (int c = 0; c < grid.columns; ++c) {
            const CToggleGrid::Cell& cell = grid.at(r, c);
            if (x >= cell.left && x <= cell.right && y >= cell.top && y <= cell.bottom) {
                *row = r;
                *column = c;
                return true;
            }
        }
    }
    return false;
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
    for (Grid& grid : grids_) {
        if (grid.control) {
            grid.control->releaseOffscreen();
        }
    }
}

void CToggleGrid::handleMouse(int x, int y, int index, Edge edge) {
    for (Grid& grid : grids_) {
        drawGrid(grid);
    }
    if (index < 0 || index >= count()) {
        return;
    }
    int row = 0, column = 0;
    if (!findCell(grids_[static_cast<std::size_t>(index)], x, y, &row, &column)) {
        return;
    }
    if (edge == Edge::Press) {
        emit cellPressed(row, column);
    } else {
        emit cellReleased(row, column);
    }
}

void CToggleGrid::Create(CPaintedStatic* control, PixelRect rect, int rows, int columns,
                         const char* names) {
    const int requestedRows = rows;
    const int requestedColumns = columns;
    if (rows > kMaxRows || columns > kMaxColumns) {
        showAppMessage("error", "KorvaneApp");
        rows = kMaxRows;
        columns = kMaxColumns;
    }
    if (control == nullptr || count() >= kCapacity) {
        return;
    }
    control->position(rect);
    control->releaseMouse();
    connect(control, &CPaintedStatic::mousePressed, this,
            [this](int x, int y, int index) { handleMouse(x, y, index, Edge::Press); });
    connect(control, &CPaintedStatic::mouseReleased, this,
            [this](int x, int y, int index) { handleMouse(x, y, index, Edge::Release); });

    const int position = count();
    Grid& grid = grids_.emplace_back();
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
    control->index = position;
    drawGrid(grid);
}

void CToggleGrid::SetCell(int grid, int row, int column, int state) {
    if (grid < 0 || grid >= count()) {
        return;
    }
    Grid& g = grids_[static_cast<std::size_t>(grid)];
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) {
        return;
    }
    g.at(row, column).state = state;
    drawGrid(g);
}

void CToggleGrid::PresentAll() {
    for (Grid& grid : grids_) {
        if (grid.control) {
            grid.control->Present();
        }
    }
}

int CToggleGrid::rows(int grid) const {
    return grid >= 0 && grid < count() ? grids_[static_cast<std::size_t>(grid)].rows : 0;
}

int CToggleGrid::columns(int grid) const {
    return grid >= 0 && grid < count() ? grids_[static_cast<std::size_t>(grid)].columns : 0;
}

const CToggleGrid::Cell* CToggleGrid::cell(int grid, int row, int column) const {
    if (grid < 0 || grid >= count()) {
        return nullptr;
    }
    const Grid& g = grids_[static_cast<std::size_t>(grid)];
    if (row < 0 || row >= g.rows || column < 0 || column >= g.columns) {
        return nullptr;
    }
    return &g.at(row, column);
}
