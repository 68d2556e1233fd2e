// The presenter against a terminal emulator: random screen changes on every
// terminal type, whose bytes must leave the model's cells, colours and cursor.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "console/colour_map.h"
#include "console/terminal_strings.h"
#include "console/terminfo.h"
#include "console/terminfo_presenter.h"
#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

using qlkp::testing::Emulator;
using qlkp::testing::screen_fault;

constexpr int FRAMES = 600;

// Bytes a screen may hold, weighted towards what the screens draw: letters,
// blanks, runs of one character, line drawing, and bytes that must never
// act as control.
std::string random_text(std::mt19937& random)
{
    static constexpr std::uint8_t BYTES[] = {'a', 'Z', '5', ' ', ' ', ' ', '_', '*', 0,   1,
                                             10,  13,  27,  127, 196, 205, 219, 255, 130, 155};
    std::string text;
    const int length = 1 + static_cast<int>(random() % 30);
    const bool one_character = random() % 4 == 0;
    const std::uint8_t repeated = BYTES[random() % std::size(BYTES)];
    for (int i = 0; i < length; ++i)
        text.push_back(static_cast<char>(one_character ? repeated : BYTES[random() % std::size(BYTES)]));
    return text;
}

int pick(std::mt19937& random, int low, int high)
{
    return low + static_cast<int>(random() % static_cast<unsigned>(high - low + 1));
}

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
    const char* term = nullptr;
    bool no_colour = false;
    bool utf8 = false;
    int columns = SCREEN_COLUMNS;
    int rows = SCREEN_ROWS;
};

void check_random_frames(const PresenterRun& run)
{
    const std::optional<TerminalStrings> loaded = qlkp::testing::terminal_strings_of(run.term);
    ASSERT_TRUE(loaded) << "no terminfo entry for " << run.term;
    const TerminalStrings& strings = *loaded;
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

void PrintTo(const PresenterRun& run, std::ostream* out)
{
    *out << "TERM=" << run.term << (run.no_colour ? " NO_COLOR" : "") << (run.utf8 ? " UTF-8" : " ASCII") << " "
         << run.columns << "x" << run.rows;
}

// Every terminal type of the matrix, with and without colour, in either
// character set; and a few on a terminal larger than the screen, whose cells
// beyond it must stay blank.
std::vector<PresenterRun> presenter_runs()
{
    std::vector<PresenterRun> runs;
    for (const char* term : qlkp::testing::MATRIX_TERMINAL_TYPES)
        for (bool no_colour : {false, true})
            for (bool utf8 : {true, false}) runs.push_back(PresenterRun{term, no_colour, utf8});
    for (const char* term : {"xterm-256color", "screen", "linux"})
        runs.push_back(PresenterRun{term, false, true, 100, 30});
    return runs;
}

std::string run_name(const ::testing::TestParamInfo<PresenterRun>& param)
{
    const PresenterRun& run = param.param;
    std::string name = std::string(run.term) + (run.no_colour ? "_no_colour" : "") + (run.utf8 ? "_utf8" : "_ascii");
    if (run.columns != SCREEN_COLUMNS || run.rows != SCREEN_ROWS)
        name += "_" + std::to_string(run.columns) + "x" + std::to_string(run.rows);
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class PresenterOnTerminal : public ::testing::TestWithParam<PresenterRun> {};

TEST_P(PresenterOnTerminal, RandomChangesLeaveTheModelsScreen) { check_random_frames(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Matrix, PresenterOnTerminal, ::testing::ValuesIn(presenter_runs()), run_name);

// The first frame goes out before the character set is known: a screen of
// printable ASCII is the same bytes either way, and once the set is learnt
// every later frame shows the model in it.
TEST(TerminfoPresenter, LearnsTheCharacterSetAfterAFrameOfPlainAscii)
{
    const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of("xterm-256color");
    ASSERT_TRUE(strings);
    for (bool utf8 : {true, false}) {
        TerminfoPresenter presenter(*strings, ColourSupport::SIXTEEN, false);
        TerminfoPresenter knowing(*strings, ColourSupport::SIXTEEN, utf8);
        Emulator emulator(SCREEN_COLUMNS, SCREEN_ROWS);
        emulator.feed(presenter.reset_pen());
        knowing.reset_pen();
        Screen screen;
        screen.set_background(BLUE);
        screen.clear_screen();
        screen.move_cursor(22, 3);
        screen.write_text(" Plain ASCII ~ only ");
        const std::string first = presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS);
        EXPECT_EQ(first, knowing.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS));
        emulator.feed(first);
        presenter.use_character_set(utf8);
        std::mt19937 random(20261224);
        for (int frame = 1; frame <= 100; ++frame) {
            change_screen(screen, random);
            emulator.feed(presenter.frame(screen, false, SCREEN_COLUMNS, SCREEN_ROWS));
            ASSERT_EQ(screen_fault(emulator, screen, ColourSupport::SIXTEEN, utf8, false), "")
                << "frame " << frame << (utf8 ? " UTF-8" : " ASCII");
        }
    }
}

// Nothing is sent for a screen the terminal shows already; a character typed
// on a cleared screen costs that character alone, the pen holding its
// colours and the cursor moving on by itself.
TEST(TerminfoPresenter, SendsOnlyWhatChanged)
{
    ASSERT_TRUE(terminfo::load("xterm-256color", STDOUT_FILENO));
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

// On a terminal too small, the message and the way out: a line each, cut to
// the width short of the last column, or one after the other on one row.
TEST(TerminfoPresenter, TooSmallFrameSaysWhatItNeedsAndHowToLeave)
{
    ASSERT_TRUE(terminfo::load("xterm-256color", STDOUT_FILENO));
    TerminfoPresenter presenter(read_terminal_strings(), ColourSupport::SIXTEEN, true);
    terminfo::release();
    struct Case {
        int columns;
        int rows;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {60, 20, {"The phone book needs 80 columns and 25 rows.", "Press ESC to leave."}},
        {30, 2, {"The phone book needs 80 colum", "Press ESC to leave."}},
        {70, 1, {"The phone book needs 80 columns and 25 rows. Press ESC to leave."}},
        {50, 1, {"The phone book needs 80 columns and 25 rows. Pres"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + "x" + std::to_string(c.rows));
        testing::Emulator emulator(c.columns, c.rows);
        emulator.feed(std::string(presenter.too_small_frame(c.columns, c.rows)));
        for (int row = 0; row < c.rows; ++row) {
            std::string text;
            for (int column = 0; column < c.columns; ++column) {
                const VTermScreenCell cell = emulator.cell(column + 1, row + 1);
                text += cell.chars[0] == 0 ? ' ' : static_cast<char>(cell.chars[0]);
            }
            const std::string wanted = static_cast<std::size_t>(row) < c.lines.size()
                                           ? c.lines[static_cast<std::size_t>(row)]
                                           : "";
            EXPECT_EQ(text, wanted + std::string(static_cast<std::size_t>(c.columns) - wanted.size(), ' '))
                << "row " << row;
        }
        EXPECT_FALSE(emulator.cursor_visible());
    }
}

}  // namespace
}  // namespace qlkp::console
