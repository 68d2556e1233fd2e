// The presenter against a terminal emulator: random screen changes on every
// terminal type, whose bytes must leave the model's cells, colours and cursor.
#include <gtest/gtest.h>
#include <unistd.h>
#include <vterm.h>

#include <cstdint>
#include <random>
#include <sstream>
#include <string>

#include "charset/utf8.h"
#include "console/colour_map.h"
#include "console/presentation.h"
#include "console/terminal_strings.h"
#include "console/terminfo.h"
#include "console/terminfo_presenter.h"

namespace qlkp::console {
namespace {

const char* const TERMINAL_TYPES[] = {"xterm-256color", "xterm", "screen",       "tmux-256color",    "linux",
                                      "rxvt-unicode",   "vt220", "vte-256color", "konsole-256color", "putty-256color",
                                      "st-256color"};

constexpr int FRAMES = 600;

// libvterm in place of the terminal, with the cursor's visibility it was told.
class Emulator {
public:
    Emulator(int columns, int rows) : columns_(columns), rows_(rows)
    {
        vterm_ = vterm_new(rows, columns);
        vterm_set_utf8(vterm_, 1);
        vterm_output_set_callback(
            vterm_, [](const char*, size_t, void*) {}, nullptr);
        screen_ = vterm_obtain_screen(vterm_);
        callbacks_.settermprop = [](VTermProp property, VTermValue* value, void* user) {
            if (property == VTERM_PROP_CURSORVISIBLE) static_cast<Emulator*>(user)->cursor_visible_ = value->boolean;
            return 1;
        };
        vterm_screen_set_callbacks(screen_, &callbacks_, this);
        vterm_screen_enable_altscreen(screen_, 1);
        vterm_screen_reset(screen_, 1);
    }
    ~Emulator() { vterm_free(vterm_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int column, int row) const
    {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        return cell;
    }
    VTermPos cursor() const
    {
        VTermPos position{};
        vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
        return position;
    }
    bool cursor_visible() const { return cursor_visible_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    int columns_;
    int rows_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
};

// A colour as the emulator holds it: -1 for the terminal's own.
int colour_number(const VTermColor& colour, bool is_default)
{
    if (is_default) return TERMINAL_DEFAULT_COLOUR;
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
    if (cell.chars[0] == 0) return " ";
    std::string text;
    for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) charset::append_utf8(text, cell.chars[i]);
    return text;
}

// What is wrong with the emulator's cell against the model's; empty when nothing.
std::string cell_fault(const VTermScreenCell& shown, const Cell& wanted, ColourSupport colours, bool utf8,
                       bool plain_is_default)
{
    const char32_t glyph = glyph_for(wanted.character, utf8);
    const CellStyle style = style_for(wanted.attribute, colours, plain_is_default);
    const int foreground = colour_number(shown.fg, VTERM_COLOR_IS_DEFAULT_FG(&shown.fg));
    const int background = colour_number(shown.bg, VTERM_COLOR_IS_DEFAULT_BG(&shown.bg));
    std::ostringstream fault;
    if (text_of(shown) != utf8_of(glyph))
        fault << "text \"" << text_of(shown) << "\" for \"" << utf8_of(glyph) << "\" ";
    if (glyph == U' ') {
        // A blank shows its background, or under reverse video its foreground
        // with its brightness.
        const bool reverse = shown.attrs.reverse;
        if (reverse != style.reverse || (reverse ? foreground != style.foreground : background != style.background) ||
            (reverse && bool(shown.attrs.bold) != style.bold))
            fault << "blank shows " << (reverse ? "reversed " : "") << (reverse ? foreground : background) << " for "
                  << (style.reverse ? "reversed " : "") << (style.reverse ? style.foreground : style.background);
        return fault.str();
    }
    if (foreground != style.foreground) fault << "foreground " << foreground << " for " << style.foreground << " ";
    if (background != style.background) fault << "background " << background << " for " << style.background << " ";
    if (bool(shown.attrs.bold) != style.bold) fault << "bold " << shown.attrs.bold << " ";
    if (bool(shown.attrs.reverse) != style.reverse) fault << "reverse " << shown.attrs.reverse << " ";
    return fault.str();
}

// Bytes a screen may hold, weighted towards what the screens draw: letters,
// blanks, runs of one character, line drawing, and bytes that must never
// act as control.
std::string random_text(std::mt19937& random)
{
    static const std::uint8_t BYTES[] = {'a', 'Z', '5', ' ', ' ', ' ', '_', '*', 0,   1,
                                         10,  13,  27,  127, 196, 205, 219, 255, 130, 155};
    std::string text;
    const int length = 1 + static_cast<int>(random() % 30);
    const bool one_character = random() % 4 == 0;
    const std::uint8_t repeated = BYTES[random() % std::size(BYTES)];
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(one_character ? repeated : BYTES[random() % std::size(BYTES)]));
    return text;
}

int pick(std::mt19937& random, int low, int high) { return low + static_cast<int>(random() % (high - low + 1)); }

void change_screen(Screen& screen, std::mt19937& random)
{
    const int edits = pick(random, 0, 8);
    for (int edit = 0; edit < edits; ++edit) {
        if (random() % 3 == 0) screen.set_foreground(pick(random, 0, 15));
        if (random() % 3 == 0) screen.set_background(pick(random, 0, 7));
        switch (random() % 10) {
        case 0:
            if (random() % 4 == 0) screen.clear_screen();
            break;
        case 1:
        case 2:
            screen.move_cursor(pick(random, 1, SCREEN_COLUMNS), pick(random, 1, SCREEN_ROWS));
            screen.clear_to_end_of_line();
            break;
        default:
            screen.move_cursor(pick(random, 1, SCREEN_COLUMNS), pick(random, 1, SCREEN_ROWS));
            screen.write_text("%s", {random_text(random)});
            break;
        }
    }
    if (random() % 8 == 0) screen.set_cursor_shape(random() % 2 == 0 ? CURSOR_HIDDEN : CURSOR_NORMAL);
    screen.move_cursor(pick(random, 1, SCREEN_COLUMNS), pick(random, 1, SCREEN_ROWS));
}

struct PresenterRun {
    const char* term;
    bool no_colour;
    bool utf8;
    int columns = SCREEN_COLUMNS;
    int rows = SCREEN_ROWS;
};

// The first fault after a frame, with where it is; empty when the emulator
// shows exactly the screen.
std::string screen_fault(const Emulator& emulator, const Screen& screen, ColourSupport colours, bool utf8,
                         bool plain_is_default)
{
    for (int row = 1; row <= emulator.rows(); ++row) {
        for (int column = 1; column <= emulator.columns(); ++column) {
            const VTermScreenCell shown = emulator.cell(column, row);
            std::string fault;
            if (column <= SCREEN_COLUMNS && row <= SCREEN_ROWS) {
                fault = cell_fault(shown, screen.cell(column, row), colours, utf8, plain_is_default);
            } else if (text_of(shown) != " " || !VTERM_COLOR_IS_DEFAULT_BG(&shown.bg) || shown.attrs.reverse) {
                fault = "beyond the screen, not blank in the terminal's colours";
            }
            if (!fault.empty()) return "(" + std::to_string(column) + ", " + std::to_string(row) + "): " + fault;
        }
    }
    const bool visible = screen.cursor_shape() != CURSOR_HIDDEN;
    if (emulator.cursor_visible() != visible) return visible ? "cursor hidden" : "cursor shown";
    const VTermPos cursor = emulator.cursor();
    if (visible && (cursor.col + 1 != screen.cursor_column() || cursor.row + 1 != screen.cursor_row()))
        return "cursor at (" + std::to_string(cursor.col + 1) + ", " + std::to_string(cursor.row + 1) + ") for (" +
               std::to_string(screen.cursor_column()) + ", " + std::to_string(screen.cursor_row()) + ")";
    // The cell under the cursor has its own foreground too, which a
    // terminal may draw the cursor in.
    if (visible) {
        const VTermScreenCell under = emulator.cell(screen.cursor_column(), screen.cursor_row());
        const CellStyle style = style_for(screen.cell(screen.cursor_column(), screen.cursor_row()).attribute, colours,
                                          plain_is_default);
        if (colour_number(under.fg, VTERM_COLOR_IS_DEFAULT_FG(&under.fg)) != style.foreground ||
            bool(under.attrs.bold) != style.bold)
            return "the cell under the cursor is not in its foreground";
    }
    return {};
}

void check_random_frames(const PresenterRun& run)
{
    int status = 0;
    ASSERT_TRUE(terminfo::load(run.term, STDOUT_FILENO, status)) << "no terminfo entry for " << run.term;
    const TerminalStrings strings = read_terminal_strings();
    terminfo::release();
    const ColourSupport colours = colour_support_for(strings.colours, run.no_colour);
    const bool has_default_colours = colours != ColourSupport::NONE && !strings.default_colours.empty();

    TerminfoPresenter presenter(strings, colours, run.utf8);
    Emulator emulator(run.columns, run.rows);
    emulator.feed(presenter.reset_pen());
    std::mt19937 random(20261223);
    Screen screen;
    bool plain_is_default = false;
    for (int frame = 1; frame <= FRAMES; ++frame) {
        change_screen(screen, random);
        if (random() % 40 == 0) plain_is_default = !plain_is_default && has_default_colours;
        const std::string bytes = presenter.frame(screen, plain_is_default, run.columns, run.rows);
        emulator.feed(bytes);
        const std::string fault = screen_fault(emulator, screen, colours, run.utf8, plain_is_default);
        ASSERT_EQ(fault, "") << "frame " << frame << " of TERM=" << run.term << (run.no_colour ? " NO_COLOR" : "")
                             << (run.utf8 ? " UTF-8" : " ASCII") << ", bytes " << ::testing::PrintToString(bytes);
    }
}

TEST(TerminfoPresenter, RandomChangesLeaveTheModelsScreenOnEveryTerminalType)
{
    for (const char* term : TERMINAL_TYPES)
        for (bool no_colour : {false, true})
            for (bool utf8 : {true, false}) {
                check_random_frames(PresenterRun{term, no_colour, utf8});
                if (HasFatalFailure()) return;
            }
}

TEST(TerminfoPresenter, OnALargerTerminalTheCellsBeyondTheScreenStayBlank)
{
    for (const char* term : {"xterm-256color", "screen", "linux"}) {
        check_random_frames(PresenterRun{term, false, true, 100, 30});
        if (HasFatalFailure()) return;
    }
}

// Nothing is sent for a screen the terminal shows already; a character typed
// on a cleared screen costs that character alone, the pen holding its
// colours and the cursor moving on by itself.
TEST(TerminfoPresenter, SendsOnlyWhatChanged)
{
    int status = 0;
    ASSERT_TRUE(terminfo::load("xterm-256color", STDOUT_FILENO, status));
    TerminfoPresenter presenter(read_terminal_strings(), ColourSupport::SIXTEEN, true);
    terminfo::release();
    Screen screen;
    screen.set_background(BLUE);
    screen.clear_screen();
    screen.move_cursor(10, 5);
    presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS);
    EXPECT_EQ(presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS), "");
    screen.write_text("x");
    EXPECT_EQ(presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS), "x");
    screen.write_text("y");
    EXPECT_EQ(presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS), "y");
}

}  // namespace
}  // namespace qlkp::console
