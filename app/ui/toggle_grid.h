// The toggle grid: a painted control of up to 10 x 16 named cells, each on or
// off, reporting presses and releases by (row, column) through its signals.
// The grid never changes a cell by itself; the owner decides and calls SetCell.
// One object keeps a table of grids.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <vector>

#include "app/ui/painted_static.h"

class CToggleGrid : public QObject {
    Q_OBJECT
  public:
    static constexpr int kCapacity = 20;
    static constexpr int kMaxRows = 10;
    static constexpr int kMaxColumns = 16;
    static constexpr int kNameRowBytes = 256;  // names table: one row of names
    static constexpr int kNameCellBytes = 16;  // one name: 15 characters and a terminator
    static constexpr QRgb kBackgroundColour = 0xFF96C896;
    static constexpr QRgb kOffColour = 0xFFC8FFC8;
    static constexpr QRgb kOnColour = 0xFF96FF96;

    struct Cell {
        int left = 0, top = 0, right = 0, bottom = 0;  // all four inclusive for the hit test
        QString name;
        int state = 0;
    };

    CToggleGrid() = default;
    // Releases every grid's off-screen image. Thread: UI.
    ~CToggleGrid() override;
    CToggleGrid(const CToggleGrid&) = delete;
    CToggleGrid& operator=(const CToggleGrid&) = delete;

    // More than 10 rows or 16 columns shows the message "error" and builds a
    // 10 x 16 grid. names holds 256 bytes per requested row, 16 per cell; names
    // are read only within the rows the caller asked for, and a null table gives
    // empty names. Sets the control's index to the grid's position, draws the
    // grid and appends it. A full table or a null control adds nothing.
    // Thread: UI.
    void Create(CPaintedStatic* control, PixelRect rect, int rows, int columns, const char* names);

    // Sets a cell's state and redraws the grid into its off-screen image (not
    // presented). Positions outside the grid change nothing. Thread: UI.
    void SetCell(int grid, int row, int column, int state);

    // Presents every grid in table order. Thread: UI.
    void PresentAll();

    // Number of grids; a grid's rows and columns; a cell (nullptr outside).
    // Thread: UI.
    int count() const { return static_cast<int>(grids_.size()); }
    int rows(int grid) const;
    int columns(int grid) const;
    const Cell* cell(int grid, int row, int column) const;

  signals:
    // The cell under a left press or its release; nothing for a point between
    // cells. Every grid of the object reports through these.
    void cellPressed(int row, int column);
    void cellReleased(int row, int column);

  private:
    struct Grid {
        QPointer<CPaintedStatic> control;
        int width = 0, height = 0;
        int rows = 0, columns = 0;
        std::array<Cell, kMaxRows * kMaxColumns> cells;

        Cell& at(int row, int column) { return cells[row * kMaxColumns + column]; }
        const Cell& at(int row, int column) const { return cells[row * kMaxColumns + column]; }
    };
    enum class Edge { Press, Release };

    void handleMouse(int x, int y, int index, Edge edge);

    std::vector<Grid> grids_;
};
