// The row diff: given which cells of a row differ from what the terminal
// shows, the spans of cells to send and where an erase to the end of the
// row takes over. Pure: the costs come from the caller.
// Which form it prefers, and why:
// - A span grows over unchanged cells where sending them again costs fewer
//   bytes than moving the cursor past them; on a tie it moves, since a
//   move leaves the cells alone. A gap of cells at least as long as the move
//   is never sent: each cell costs a byte at least.
// - An erase to the end of the row (EL) takes over within the row's closing
//   run of like blanks, from its first changed cell on, but for the cell under
//   a visible cursor, which is written. It is left out when writing the
//   changed cells costs less than its bytes, unless they reach the last
//   column, where writing would leave the cursor waiting to wrap.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/screen.h"

namespace qlkp::console {

// Which cells of a row differ, with the first and the last of them (-1: none).
struct RowChanges {
    std::array<bool, SCREEN_COLUMNS> differs{};
    int first = -1;
    int last = -1;

    void mark(int index)
    {
        differs[static_cast<std::size_t>(index)] = true;
        if (first < 0) first = index;
        last = index;
    }
    bool differ(int index) const { return differs[static_cast<std::size_t>(index)]; }
};

// Cells from..to of a row (indexes 0 to 79), sent as one.
struct Span {
    int from;
    int to;
    friend bool operator==(const Span&, const Span&) = default;
};

// The spans of a row, in order.
struct RowSpans {
    std::array<Span, SCREEN_COLUMNS> spans{};
    int count = 0;
    const Span* begin() const { return spans.data(); }
    const Span* end() const { return spans.data() + count; }
};

// Where the erase to the end of the row starts, or SCREEN_COLUMNS for none.
// closing_blanks: where the row's closing run of blanks alike starts, or
// SCREEN_COLUMNS when the row cannot be erased to its end; cursor_index:
// the cell under a visible cursor (-1: none); erase_length: the erase's bytes.
int erase_start(const RowChanges& changes, int closing_blanks, int cursor_index, std::size_t erase_length);

// The spans of the changed cells before stop (the erase's start).
// resend_is_cheaper(end, next): whether sending the unchanged cells between
// the changed cells end and next again costs less than moving past them.
template <typename ResendIsCheaper>
RowSpans spans_to_send(const RowChanges& changes, int stop, ResendIsCheaper resend_is_cheaper)
{
    RowSpans result;
    const int last = std::min(changes.last, stop - 1);
    for (int i = changes.first; i >= 0 && i <= last;) {
        if (!changes.differ(i)) {
            ++i;
            continue;
        }
        int end = i;
        for (;;) {
            int next = end + 1;
            while (next <= last && !changes.differ(next)) ++next;
            if (next > last) break;
            if (next > end + 1 && !resend_is_cheaper(end, next)) break;
            end = next;
        }
        result.spans[static_cast<std::size_t>(result.count++)] = Span{i, end};
        i = end + 1;
    }
    return result;
}

}  // namespace qlkp::console
