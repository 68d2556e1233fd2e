// Screen model: drawing operations on the 80x25 cells.
#include "console/screen.h"

#include <algorithm>
#include <cstring>

namespace qlkp::console {

std::string_view FormatValue::text_up_to_zero(const char* text)
{
    return text == nullptr ? std::string_view() : std::string_view(text, std::strlen(text));
}

Screen::Screen() = default;

namespace {
bool on_screen(int column, int row)
{
    // Columns and rows count from 1, so 80 and 25 are still on the screen and 0 is not.
    return column >= 1 && column <= SCREEN_COLUMNS && row >= 1 && row <= SCREEN_ROWS;
}
}  // namespace

// The whole screen is the output area again and the colours are those the
// screen had before the program drew anything.
void Screen::set_text_mode(int /*mode*/)
{
    // Cells and cursor stay as they are, so changes_ is not raised.
    foreground_ = foreground_of(DEFAULT_ATTRIBUTE);
    background_ = background_of(DEFAULT_ATTRIBUTE);
}

void Screen::clear_screen()
{
    ++changes_;
    cells_.fill(Cell{' ', current_attribute()});
    cursor_column_ = 1;
    cursor_row_ = 1;
}

void Screen::clear_to_end_of_line()
{
    ++changes_;
    auto first = cells_.begin() + static_cast<std::ptrdiff_t>(index_of(cursor_column_, cursor_row_));
    // One past column 80, as std::fill leaves out its end. The cursor's own cell is cleared too,
    // and the cursor does not move.
    auto last = cells_.begin() + static_cast<std::ptrdiff_t>(index_of(SCREEN_COLUMNS, cursor_row_)) + 1;
    std::fill(first, last, Cell{' ', current_attribute()});
}

void Screen::move_cursor(int column, int row)
{
    // A position off the screen is ignored whole. put_character indexes the cells by the cursor
    // without a check, so the cursor must stay in range.
    if (!on_screen(column, row)) return;
    ++changes_;
    cursor_column_ = column;
    cursor_row_ = row;
}

void Screen::set_foreground(int colour) { foreground_ = colour & 15; }
// Backgrounds have three bits against the foreground's four: 9 becomes 1. Colours affect only
// later drawing, so changes_ stays.
void Screen::set_background(int colour) { background_ = colour & 7; }
void Screen::set_cursor_shape(int shape)
{
    ++changes_;
    cursor_shape_ = shape;
}

void Screen::write_text(std::string_view format, std::initializer_list<FormatValue> values)
{
    ++changes_;
    auto next_value = values.begin();
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c == '%' && i + 1 < format.size()) {
            const char conversion = format[i + 1];
            if (conversion == '%') {
                put_character('%');
                ++i;
                continue;
            }
            // With no values left, or before any other letter, the '%' is written as it stands;
            // surplus values are ignored.
            if ((conversion == 'd' || conversion == 's') && next_value != values.end()) {
                const FormatValue& value = *next_value++;
                const std::string text = value.is_number() ? std::to_string(value.number())
                                                           : std::string(value.text());
                // A value's characters go straight into cells: a '%' or newline in it is neither
                // expanded nor obeyed.
                for (char t : text) put_character(static_cast<std::uint8_t>(t));
                ++i;
                continue;
            }
        }
        if (c == '\n') {
            // This moves down and keeps the column; only the wrap in put_character returns to
            // column 1.
            line_feed();
        } else {
            put_character(static_cast<std::uint8_t>(c));
        }
    }
}

std::string Screen::row_text(int row) const
{
    std::string text(SCREEN_COLUMNS, ' ');
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        text[static_cast<std::size_t>(column - 1)] = static_cast<char>(cell(column, row).character);
    return text;
}

void Screen::put_character(std::uint8_t character)
{
    cells_[index_of(cursor_column_, cursor_row_)] = Cell{character, current_attribute()};
    // The wrap comes at once, not with the next character: filling column 80 of row 25 scrolls the
    // screen, and that character ends up in row 24.
    if (++cursor_column_ > SCREEN_COLUMNS) {
        cursor_column_ = 1;
        line_feed();
    }
}

void Screen::line_feed()
{
    if (++cursor_row_ > SCREEN_ROWS) {
        scroll_up();
        cursor_row_ = SCREEN_ROWS;
    }
}

// The rows move up by one; the new bottom row is blank in the current colours.
void Screen::scroll_up()
{
    // The copy must come before the fill, which overwrites the old bottom row. The ranges overlap,
    // but copying forwards to a lower place reads each cell before it is overwritten.
    std::copy(cells_.begin() + SCREEN_COLUMNS, cells_.end(), cells_.begin());
    std::fill(cells_.end() - SCREEN_COLUMNS, cells_.end(), Cell{' ', current_attribute()});
}

}  // namespace qlkp::console
