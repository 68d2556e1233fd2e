// The pure side of presenting the screen model: glyphs, changed cells, size.
// Which glyph each cell byte shows as, which cells changed since the last
// frame, and whether the terminal is large enough to show the screen at all.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "console/screen.h"

namespace qlkp::console {

// A cell byte as the terminal shows it: its code page 437 glyph in a UTF-8
// locale; elsewhere printable ASCII as itself and everything else as "?".
// Never a control character; byte 0 is a blank.
char32_t glyph_for(std::uint8_t byte, bool utf8);

inline constexpr char32_t UNSHOWABLE_GLYPH = U'?';

// Cells of one row, side by side and of one attribute, to be written together.
struct CellRun {
    int row;           // 1 to SCREEN_ROWS
    int first_column;  // 1 to SCREEN_COLUMNS
    int length;
    std::uint8_t attribute;
    friend bool operator==(const CellRun&, const CellRun&) = default;
};

// The cells of `after` that differ from `before`, row by row.
std::vector<CellRun> changed_runs(const Screen& before, const Screen& after);
// Every cell of the screen, for a full repaint.
std::vector<CellRun> all_runs(const Screen& screen);
// The attribute most of the screen's blanks have. A full repaint erases the
// terminal to it and draws only the cells that differ from such blanks.
std::uint8_t commonest_blank_attribute(const Screen& screen);
// The cells of `screen` other than blanks of `backdrop`.
std::vector<CellRun> runs_over_backdrop(const Screen& screen, std::uint8_t backdrop);

bool screen_fits(int columns, int rows);
inline constexpr std::string_view TOO_SMALL_MESSAGE = "The phone book needs 80 columns and 25 rows.";

}  // namespace qlkp::console
