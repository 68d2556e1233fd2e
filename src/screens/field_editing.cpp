// Editing at the cursor.
#include "screens/field_editing.h"

namespace qlkp::screens {

// Writing the blank moves the cursor on, hence the second move; the cursor must be past column 1.
void erase_left_of_cursor(console::Console& console)
{
    const int column = console.cursor_column();
    const int row = console.cursor_row();
    console.move_cursor(column - 1, row);
    console.write_text(" ");
    console.move_cursor(column - 1, row);
}

}  // namespace qlkp::screens
