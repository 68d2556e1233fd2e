// The fewest bytes an xterm needs to turn one screen into another: the yardstick
// that the bytes a program sends for a key are held against.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qlkp::bench {

// A cell's look as the terminal shows it. Colours are palette numbers, -1 for
// the terminal's default.
struct Look {
    int foreground = -1;
    int background = -1;
    bool bold = false;
    bool underline = false;
    bool reverse = false;

    bool operator==(const Look&) const = default;
};

struct ImageCell {
    std::string text = " ";  // UTF-8, " " for an empty cell
    Look look;
};

// What the terminal shows, with the pen that the next output would get.
struct ScreenImage {
    ScreenImage(int column_count, int row_count);

    int columns;
    int rows;
    std::vector<ImageCell> cells;  // row by row
    int cursor_column = 1;         // (column, row) from (1, 1)
    int cursor_row = 1;
    bool cursor_visible = true;
    Look pen;

    ImageCell& at(int column, int row) { return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)]; }
    const ImageCell& at(int column, int row) const
    {
        return cells[static_cast<std::size_t>((row - 1) * columns + column - 1)];
    }
};

// Two cells that look the same: a blank shows only its background.
bool looks_alike(const ImageCell& a, const ImageCell& b);

// The bytes of the shortest combined SGR that takes the pen from one look to
// one that shows the cell as wanted (0 when the pen already does).
std::size_t sgr_bytes(const Look& pen, const ImageCell& wanted, Look* pen_after = nullptr);

// The bytes of the shortest cursor movement between two positions.
std::size_t move_bytes(int from_column, int from_row, int to_column, int to_row);

// The least bytes that turn before into after: cursor positioning (CUP, or a
// shorter relative move), one combined SGR for each run of one look, REP or
// ECH for runs of blanks, EL for blanks to the end of a row, an erase of the
// whole screen where that is cheaper, and the cursor left where after shows
// it (with its visibility).
std::size_t least_bytes(const ScreenImage& before, const ScreenImage& after);

}  // namespace qlkp::bench
