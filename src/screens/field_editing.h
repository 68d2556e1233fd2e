// Editing at the cursor, shared by the entry form and the search screen.
#pragma once

#include "console/console.h"

namespace qlkp::screens {

// Blanks the cell left of the cursor in the colours in force and leaves the
// cursor on it.
void erase_left_of_cursor(console::Console& console);

}  // namespace qlkp::screens
