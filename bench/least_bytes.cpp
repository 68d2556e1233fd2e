// The least bytes for a change of screen, counted from the cells that change
// and the xterm control sequences that change them.
#include "least_bytes.h"

#include <algorithm>
#include <limits>
#include <map>

namespace qlkp::bench {

namespace {

constexpr std::size_t UNREACHABLE = std::numeric_limits<std::size_t>::max() / 4;
// Colours as they show: the terminal's default foreground and background
// are colours of their own.
constexpr int DEFAULT_FOREGROUND = -1;
constexpr int DEFAULT_BACKGROUND = -2;
constexpr std::size_t CURSOR_VISIBILITY_BYTES = 6;  // ESC [ ? 2 5 h/l
constexpr std::size_t ERASE_DISPLAY_BYTES = 4;      // ESC [ 2 J
constexpr std::size_t ERASE_LINE_BYTES = 3;         // ESC [ K

std::size_t digits(int n)
{
    std::size_t count = 1;
    while (n >= 10) {
        n /= 10;
        ++count;
    }
    return count;
}

// "ESC [ n X" with the parameter left out when it is 1.
std::size_t csi_with_count(int n) { return 3 + (n == 1 ? 0 : digits(n)); }

struct Shown {
    int foreground;
    int background;
};

Shown shown_colours(const Look& look)
{
    const int fg = look.foreground < 0 ? DEFAULT_FOREGROUND : look.foreground;
    const int bg = look.background < 0 ? DEFAULT_BACKGROUND : look.background;
    return look.reverse ? Shown{bg, fg} : Shown{fg, bg};
}

bool is_blank(const ImageCell& cell) { return cell.text == " " && !cell.look.underline; }

// The parameter text that sets one colour slot to the colour that should show.
// Under reverse video the slots swap, and a default colour can only show from
// its own slot.
std::size_t colour_parameter_bytes(int shown, bool foreground_slot, int& slot_value)
{
    const int default_here = foreground_slot ? DEFAULT_FOREGROUND : DEFAULT_BACKGROUND;
    if (shown < 0) {
        if (shown != default_here) return UNREACHABLE;
        slot_value = -1;
        return 2;  // 39 or 49
    }
    slot_value = shown;
    if (shown < 8) return 2;                         // 3x or 4x
    if (shown < 16) return foreground_slot ? 2 : 3;  // 9x or 10x
    return 5 + digits(shown);                        // 38;5;n or 48;5;n
}

struct Plan {
    std::size_t bytes = UNREACHABLE;
    Look pen;
};

// One way to reach the wanted look: from the pen as it is or from a reset,
// with reverse video on or off.
Plan plan_sgr(const Look& pen, const ImageCell& wanted, bool reset, bool reverse)
{
    const bool blank = is_blank(wanted);
    const Shown want = shown_colours(wanted.look);
    Look result = reset ? Look{} : pen;
    std::size_t parameter_bytes = 0;
    int parameters = 0;
    auto add = [&](std::size_t bytes) {
        parameter_bytes += bytes;
        ++parameters;
    };
    if (reset) add(1);
    if (result.reverse != reverse) {
        add(reverse ? 1 : 2);
        result.reverse = reverse;
    }
    if (result.underline != wanted.look.underline) {
        add(wanted.look.underline ? 1 : 2);
        result.underline = wanted.look.underline;
    }
    if (!blank && result.bold != wanted.look.bold) {
        add(wanted.look.bold ? 1 : 2);
        result.bold = wanted.look.bold;
    }
    // The slot that shows as foreground, and the one that shows as background.
    int& fg_slot = reverse ? result.background : result.foreground;
    int& bg_slot = reverse ? result.foreground : result.background;
    const Shown now = shown_colours(result);
    if (now.background != want.background) {
        int value = 0;
        const std::size_t bytes = colour_parameter_bytes(want.background, !reverse, value);
        if (bytes >= UNREACHABLE) return {};
        bg_slot = value;
        add(bytes);
    }
    if (!blank && now.foreground != want.foreground) {
        int value = 0;
        const std::size_t bytes = colour_parameter_bytes(want.foreground, reverse, value);
        if (bytes >= UNREACHABLE) return {};
        fg_slot = value;
        add(bytes);
    }
    if (parameters == 0) return {0, result};
    if (reset && parameters == 1) return {3, result};  // ESC [ m
    return {2 + parameter_bytes + static_cast<std::size_t>(parameters - 1) + 1, result};
}

bool pen_shows(const Look& pen, const ImageCell& wanted)
{
    ImageCell written{wanted.text, pen};
    return looks_alike(written, wanted);
}

struct Cursor {
    int column;
    int row;
    bool wrap_pending = false;  // the last column was just written
};

std::size_t move_from(const Cursor& from, int column, int row)
{
    if (from.wrap_pending && column == 1 && row == from.row + 1) return 0;
    if (!from.wrap_pending && from.column == column && from.row == row) return 0;
    return move_bytes(from.column, from.row, column, row);
}

// Writing the changed cells: the state carried from one step to the next.
struct Writer {
    const ScreenImage& after;
    Cursor cursor;
    Look pen;
    std::size_t bytes = 0;

    void set_pen_for(const ImageCell& cell)
    {
        if (pen_shows(pen, cell)) return;
        Look next;
        bytes += sgr_bytes(pen, cell, &next);
        pen = next;
    }

    void move_to(int column, int row)
    {
        bytes += move_from(cursor, column, row);
        cursor = {column, row};
    }

    void advance_past(int column, int row)
    {
        if (column == after.columns)
            cursor = {after.columns, row, true};
        else
            cursor = {column + 1, row};
    }

    // Cells first to last (inclusive) of one row, from the cursor standing on
    // the first.
    void write_stretch(int row, int first, int last)
    {
        int column = first;
        while (column <= last) {
            const ImageCell& cell = after.at(column, row);
            if (!is_blank(cell)) {
                set_pen_for(cell);
                bytes += cell.text.size();
                advance_past(column, row);
                ++column;
                continue;
            }
            int end = column;
            while (end + 1 <= last && is_blank(after.at(end + 1, row)) && looks_alike(after.at(end + 1, row), cell))
                ++end;
            const int count = end - column + 1;
            set_pen_for(cell);
            auto written = static_cast<std::size_t>(count);
            if (count >= 2) written = std::min(written, 1 + csi_with_count(count - 1));  // blank, then REP
            std::size_t erased = UNREACHABLE;
            if (end == last) erased = csi_with_count(count);                        // ECH
            if (end == after.columns) erased = std::min(erased, ERASE_LINE_BYTES);  // EL
            if (erased < written) {
                bytes += erased;  // the cursor stays on the first blank
            } else {
                bytes += written;
                advance_past(end, row);
            }
            column = end + 1;
        }
    }
};

bool changed(const ScreenImage& before, const ScreenImage& after, int column, int row)
{
    return !looks_alike(before.at(column, row), after.at(column, row));
}

// Rewriting the unchanged cells between two stretches, when that is cheaper
// than moving over them: only cells that the pen of the stretch before
// already shows.
bool rewrite_gap(const ScreenImage& after, int row, int first, int last)
{
    const Look& pen = after.at(first - 1, row).look;
    std::size_t text_bytes = 0;
    for (int column = first; column <= last; ++column) {
        if (!pen_shows(pen, after.at(column, row))) return false;
        text_bytes += after.at(column, row).text.size();
    }
    return text_bytes < move_bytes(first, row, last + 1, row);
}

std::size_t update_bytes(const ScreenImage& before, const ScreenImage& after, Cursor cursor, Look pen)
{
    Writer writer{after, cursor, pen};
    for (int row = 1; row <= after.rows; ++row) {
        int column = 1;
        while (column <= after.columns) {
            if (!changed(before, after, column, row)) {
                ++column;
                continue;
            }
            int last = column;
            for (;;) {
                while (last + 1 <= after.columns && changed(before, after, last + 1, row)) ++last;
                int next = last + 1;
                while (next <= after.columns && !changed(before, after, next, row)) ++next;
                if (next > after.columns || !rewrite_gap(after, row, last + 1, next - 1)) break;
                last = next;
            }
            writer.move_to(column, row);
            writer.write_stretch(row, column, last);
            column = last + 1;
        }
    }
    if (after.cursor_visible) writer.move_to(after.cursor_column, after.cursor_row);
    return writer.bytes;
}

// The look of blank that covers most of the after screen.
ImageCell commonest_blank(const ScreenImage& after)
{
    std::map<int, int> counts;  // by the background that shows
    ImageCell best;
    int best_count = -1;
    for (const ImageCell& cell : after.cells) {
        if (!is_blank(cell)) continue;
        const int count = ++counts[shown_colours(cell.look).background];
        if (count > best_count) {
            best_count = count;
            best = cell;
        }
    }
    return best;
}

}  // namespace

ScreenImage::ScreenImage(int column_count, int row_count)
    : columns(column_count), rows(row_count), cells(static_cast<std::size_t>(column_count * row_count))
{
}

bool looks_alike(const ImageCell& a, const ImageCell& b)
{
    if (a.text != b.text || a.look.underline != b.look.underline) return false;
    const Shown shown_a = shown_colours(a.look);
    const Shown shown_b = shown_colours(b.look);
    if (shown_a.background != shown_b.background) return false;
    if (is_blank(a)) return true;
    return shown_a.foreground == shown_b.foreground && a.look.bold == b.look.bold;
}

std::size_t sgr_bytes(const Look& pen, const ImageCell& wanted, Look* pen_after)
{
    Plan best;
    for (const bool reset : {false, true})
        for (const bool reverse : {false, true}) {
            const Plan plan = plan_sgr(pen, wanted, reset, reverse);
            if (plan.bytes < best.bytes) best = plan;
        }
    if (pen_after) *pen_after = best.pen;
    return best.bytes;
}

std::size_t move_bytes(int from_column, int from_row, int to_column, int to_row)
{
    if (from_column == to_column && from_row == to_row) return 0;
    // ESC [ row ; column H, with either parameter left out at 1.
    std::size_t best = 3 + (to_row == 1 ? 0 : digits(to_row)) + (to_column == 1 ? 0 : 1 + digits(to_column));
    if (from_row == to_row) {
        const int distance = to_column - from_column;
        if (to_column == 1) best = std::min<std::size_t>(best, 1);          // CR
        if (distance > 0) best = std::min(best, csi_with_count(distance));  // CUF
        if (distance < 0)
            best = std::min({best, static_cast<std::size_t>(-distance),  // BS
                             csi_with_count(-distance)});                // CUB
        best = std::min(best, csi_with_count(to_column));                // CHA
    } else if (from_column == to_column) {
        const int distance = to_row - from_row;
        best = std::min({best, csi_with_count(distance > 0 ? distance : -distance),  // CUD, CUU
                         csi_with_count(to_row)});                                   // VPA
    }
    return best;
}

std::size_t least_bytes(const ScreenImage& before, const ScreenImage& after)
{
    const Cursor start{before.cursor_column, before.cursor_row};
    std::size_t best = update_bytes(before, after, start, before.pen);

    const ImageCell blank = commonest_blank(after);
    Look cleared_pen;
    const std::size_t clear = sgr_bytes(before.pen, blank, &cleared_pen) + ERASE_DISPLAY_BYTES;
    ScreenImage cleared(after.columns, after.rows);
    for (ImageCell& cell : cleared.cells) cell = {" ", cleared_pen};
    best = std::min(best, clear + update_bytes(cleared, after, start, cleared_pen));

    if (before.cursor_visible != after.cursor_visible) best += CURSOR_VISIBILITY_BYTES;
    return best;
}

}  // namespace qlkp::bench
