// Reading libvterm's screen back and comparing it with the screen model's.
#include "support/emulated_terminal.h"

#include <unistd.h>

#include <sstream>

#include "charset/utf8.h"
#include "console/presentation.h"
#include "console/terminfo.h"

namespace qlkp::testing {

using namespace console;

namespace {

// A colour as the emulator holds it: -1 for the terminal's own.
int colour_number(const VTermColor& colour, bool is_default)
{
    if (is_default) return TERMINAL_DEFAULT_COLOUR;
    // An RGB colour, with no palette index, becomes 1000. An index is a single byte, so the two
    // can't be confused.
    return VTERM_COLOR_IS_INDEXED(&colour) ? colour.indexed.idx : 1000;
}

std::string utf8_of(char32_t glyph)
{
    std::string text;
    charset::append_utf8(text, glyph);
    return text;
}

std::string text_of(const VTermScreenCell& cell)
{
    // libvterm leaves the first character at 0 in a cell that holds no text, so such a cell reads
    // as a space here and in shows_glyph.
    if (cell.chars[0] == 0) return " ";
    std::string text;
    // The count is tested before the character, because a cell with every slot in use has no 0 to
    // end it.
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) charset::append_utf8(text, cell.chars[i]);
    return text;
}

bool shows_glyph(const VTermScreenCell& cell, char32_t glyph)
{
    if (cell.chars[0] == 0) return glyph == U' ';
    // Exactly one code point must stand in the cell: the wanted letter followed by a combining
    // mark doesn't match.
    return cell.chars[0] == glyph && (VTERM_MAX_CHARS_PER_CELL == 1 || cell.chars[1] == 0);
}

// What is wrong with the emulator's cell against the model's; empty when
// nothing. Checked before anything is said, as most cells are right.
std::string cell_fault(const VTermScreenCell& shown, const Cell& wanted, ColourSupport colours, bool utf8,
                       bool plain_is_default)
{
    // The model's cell is first turned into the glyph and style wanted of this kind of terminal,
    // so both sides are compared in terminal colour numbers.
    const char32_t glyph = glyph_for(wanted.character, utf8);
    const CellStyle style = style_for(wanted.attribute, colours, plain_is_default);
    const int foreground = colour_number(shown.fg, VTERM_COLOR_IS_DEFAULT_FG(&shown.fg));
    const int background = colour_number(shown.bg, VTERM_COLOR_IS_DEFAULT_BG(&shown.bg));
    const bool text_right = shows_glyph(shown, glyph);
    const bool reverse = shown.attrs.reverse;
    const bool bold = shown.attrs.bold;
    // A blank shows its background, or under reverse video its foreground
    // with its brightness.
    const bool blank_right = reverse == style.reverse &&
                             (reverse ? foreground == style.foreground && bold == style.bold
                                      : background == style.background);
    const bool letter_right = foreground == style.foreground && background == style.background && bold == style.bold &&
                              reverse == style.reverse;
    // With 7 on 4 wanted and 2 on 4 shown, neither reversed, a blank passes because only its
    // background is visible, while a letter fails on its foreground.
    if (text_right && (glyph == U' ' ? blank_right : letter_right)) return {};

    std::ostringstream fault;
    if (!text_right) fault << "text \"" << text_of(shown) << "\" for \"" << utf8_of(glyph) << "\" ";
    if (glyph == U' ') {
        if (!blank_right)
            fault << "blank shows " << (reverse ? "reversed " : "") << (reverse ? foreground : background) << " for "
                  << (style.reverse ? "reversed " : "") << (style.reverse ? style.foreground : style.background);
        // Returns before the checks below, which would report differences that can't be seen on a
        // blank.
        return fault.str();
    }
    if (foreground != style.foreground) fault << "foreground " << foreground << " for " << style.foreground << " ";
    if (background != style.background) fault << "background " << background << " for " << style.background << " ";
    if (bold != style.bold) fault << "bold " << bold << " ";
    if (reverse != style.reverse) fault << "reverse " << reverse << " ";
    return fault.str();
}

}  // namespace

std::optional<TerminalStrings> terminal_strings_of(const char* term)
{
    // A failed load returns at once; only a successful one is paired with the release below, after
    // the strings are read.
    if (!terminfo::load(term, STDOUT_FILENO)) return std::nullopt;
    TerminalStrings strings = read_terminal_strings();
    terminfo::release();
    return strings;
}

Emulator::Emulator(int columns, int rows) : columns_(columns), rows_(rows)
{
    // libvterm takes rows before columns, the reverse of this class's order.
    vterm_ = vterm_new(rows, columns);
    vterm_set_utf8(vterm_, 1);
    // Replies the emulator would send back to a program are dropped.
    vterm_output_set_callback(
        vterm_, [](const char*, size_t, void*) {}, nullptr);
    screen_ = vterm_obtain_screen(vterm_);
    callbacks_.settermprop = [](VTermProp property, VTermValue* value, void* user) {
        if (property == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = value->boolean;
        return 1;
    };
    // libvterm keeps the pointers to callbacks_ and to this object, so both must stay at the same
    // address as long as the terminal lives.
    vterm_screen_set_callbacks(screen_, &callbacks_, this);
    // Without this the screen layer keeps no second buffer and ignores a switch to the alternate
    // screen.
    vterm_screen_enable_altscreen(screen_, 1);
    // The reset comes after the callbacks are set, so the cursor visibility it establishes reaches
    // cursor_visible_ too.
    vterm_screen_reset(screen_, 1);
}

void Emulator::resize(int columns, int rows)
{
    // The members must follow libvterm's size, since screen_fault walks the cells by them.
    vterm_set_size(vterm_, rows, columns);
    columns_ = columns;
    rows_ = rows;
}

VTermScreenCell Emulator::cell(int column, int row) const
{
    VTermScreenCell cell{};
    // Positions here count from 1 and libvterm's from 0: column 5, row 1 is row 0, col 4.
    vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
    return cell;
}

VTermPos Emulator::cursor() const
{
    // Stays zero-based, unlike the arguments of cell; screen_fault adds the 1.
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position;
}

std::string screen_fault(const Emulator& emulator, const Screen& screen, ColourSupport colours, bool utf8,
                         bool plain_is_default)
{
    // The loops cover the emulator's size, not the model's, so leftovers outside the model's
    // screen are found too.
    for (int row = 1; row <= emulator.rows(); ++row) {
        for (int column = 1; column <= emulator.columns(); ++column) {
            const VTermScreenCell shown = emulator.cell(column, row);
            std::string fault;
            if (column <= SCREEN_COLUMNS && row <= SCREEN_ROWS) {
                fault = cell_fault(shown, screen.cell(column, row), colours, utf8, plain_is_default);
            } else if (!shows_glyph(shown, U' ') || !VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) || shown.attrs.reverse) {
                fault = "beyond the screen, not blank in the terminal's colours";
            }
            if (!fault.empty()) return "(" + std::to_string(column) + ", " + std::to_string(row) + "): " + fault;
        }
    }
    const bool visible = screen.cursor_shape() != CURSOR_HIDDEN;
    // The text names what the emulator shows, not what was wanted. A cursor hidden on both sides
    // has its position and colours left unchecked.
    if (emulator.cursor_visible() != visible) return visible ? "cursor hidden" : "cursor shown";
    const VTermPos cursor = emulator.cursor();
    if (visible && (cursor.col + 1 != screen.cursor_column() || cursor.row + 1 != screen.cursor_row()))
        return "cursor at (" + std::to_string(cursor.col + 1) + ", " + std::to_string(cursor.row + 1) + ") for (" +
               std::to_string(screen.cursor_column()) + ", " + std::to_string(screen.cursor_row()) + ")";
    // The cell under the cursor has its own foreground too, which a
    // terminal may draw the cursor in.
    if (visible) {
        // Needed because cell_fault accepts a blank that isn't reversed whatever its foreground
        // and boldness.
        const VTermScreenCell under = emulator.cell(screen.cursor_column(), screen.cursor_row());
        const CellStyle style = style_for(screen.cell(screen.cursor_column(), screen.cursor_row()).attribute, colours,
                                          plain_is_default);
        if (colour_number(under.fg, VTERM_COLOR_IS_DEFAULT_FG(&under.fg)) != style.foreground ||
            bool(under.attrs.bold) != style.bold)
            return "the cell under the cursor is not in its foreground";
    }
    return {};
}

}  // namespace qlkp::testing
