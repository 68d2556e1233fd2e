// The row diff: where the erase to the end of a row starts.
#include "console/row_diff.h"

namespace qlkp::console {

int erase_start(const RowChanges& changes, int closing_blanks, int cursor_index, std::size_t erase_length)
{
    int tail = closing_blanks;
    if (cursor_index >= tail) tail = cursor_index + 1;  // the cell under the cursor is written
    if (tail >= SCREEN_COLUMNS || changes.last < tail) return SCREEN_COLUMNS;
    int from = std::max(tail, changes.first);
    while (!changes.differ(from)) ++from;
    const int written = changes.last - from + 1;
    if (written < static_cast<int>(erase_length) && changes.last != SCREEN_COLUMNS - 1) return SCREEN_COLUMNS;
    return from;
}

}  // namespace qlkp::console
