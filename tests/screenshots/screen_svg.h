// A terminal screen as an SVG picture: each cell's character in its colours
// on the PC's 16-colour palette, in a monospace font, and the cursor.
#pragma once

#include <string>
#include <vector>

#include "harness/pty_session.h"

namespace qlkp::screenshots {

// Every cell of a screen, row by row from the top left, and the cursor.
// Positions count from (1, 1), as the harness counts them.
struct ScreenPicture {
    int columns = 80;
    int rows = 25;
    std::vector<harness::Cell> cells;
    int cursor_column = 1;
    int cursor_row = 1;
    bool cursor_visible = false;
    std::string title;  // what the picture shows, for readers that cannot see it
};

// A cell's colours as "#RRGGBB" after bold (a bright foreground) and reverse
// video: the terminal's default colours are the PC's light grey on black.
struct CellColours {
    std::string foreground;
    std::string background;
    friend bool operator==(const CellColours&, const CellColours&) = default;
};
CellColours cell_colours(const harness::Cell& cell);

// The whole SVG document, the same bytes for the same picture.
std::string screen_svg(const ScreenPicture& picture);

}  // namespace qlkp::screenshots
