// Small drawing steps that every screen and the menu repeat.
#pragma once

#include "console/console.h"

namespace qlkp::screens {

inline void set_colours(console::Console& console, int foreground, int background)
{
    console.set_foreground(foreground);
    console.set_background(background);
}

// A fixed text of the program's own at (column, row).
inline void write_at(console::Console& console, int column, int row, const char* text)
{
    console.move_cursor(column, row);
    console.write_text(text);
}

}  // namespace qlkp::screens
