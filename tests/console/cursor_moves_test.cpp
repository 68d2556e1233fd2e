// Cursor moves: from one cell to another on a terminal type, the bytes sent.
#include "console/cursor_moves.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

// Runs a table of cursor moves, each on a real terminfo entry, and compares the exact bytes sent.
// Each row becomes one test: the strings of its terminal type build a CursorMoves, which appends
// the move to an empty string. Rows and columns count from 1, which leaves 0 free to mean a
// position not known. The rows pin down which form wins on length and which wins a tie.
struct Move {
    const char* what;
    const char* term;
    int from_row, from_column;  // 0: not known
    int row, column;
    std::string bytes;
};

void PrintTo(const Move& move, std::ostream* out) { *out << move.term << ": " << move.what; }

class CursorMove : public ::testing::TestWithParam<Move> {};

TEST_P(CursorMove, SendsTheShortestForm)
{
    const Move& move = GetParam();
    const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of(move.term);
    ASSERT_TRUE(strings) << "no terminfo entry for " << move.term;
    const CursorMoves moves(*strings);
    std::string out;
    moves.append_move(out, move.from_row, move.from_column, move.row, move.column);
    EXPECT_EQ(out, move.bytes);
}

// The test library takes only letters, digits and underscores in a name, and no name twice in a
// suite. "near: return" becomes "near__return", so two rows of one terminal type must differ in
// more than punctuation.
std::string case_name(const ::testing::TestParamInfo<Move>& param)
{
    std::string name = std::string(param.param.term) + "_" + param.param.what;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// Lengths decide. Two down and two right is 6 bytes against 7 for the address. From 10,10 to
// 13,20, three line feeds and a counted move make 8 bytes, as does the address, which wins the
// tie. Four backspaces tie with the 4 bytes of a counted move and win; five lose.
INSTANTIATE_TEST_SUITE_P(
    Table, CursorMove,
    ::testing::Values(
        Move{"from nowhere known: the address", "xterm-256color", 0, 0, 5, 10, "\033[5;10H"},
        Move{"nowhere: nothing", "xterm-256color", 5, 10, 5, 10, ""},
        Move{"one right: a step", "xterm-256color", 5, 10, 5, 11, "\033[C"},
        Move{"one left: a backspace", "xterm-256color", 5, 10, 5, 9, "\b"},
        Move{"one up: a step", "xterm-256color", 5, 10, 4, 10, "\033[A"},
        Move{"to the next row's start: line feed and return", "xterm-256color", 5, 10, 6, 1, "\n\r"},
        Move{"two rows down, two right", "xterm-256color", 5, 10, 7, 12, "\n\n\033[2C"},
        Move{"far right: counted, as short as the column address", "xterm-256color", 5, 10, 5, 30, "\033[20C"},
        Move{"far down: counted, as short as the row address", "xterm-256color", 5, 10, 20, 10, "\033[15B"},
        Move{"far both ways: the address", "xterm-256color", 5, 10, 20, 40, "\033[20;40H"},
        Move{"a tie with the address: the address", "xterm-256color", 10, 10, 13, 20, "\033[13;20H"},
        Move{"from a column not known: the column address", "xterm-256color", 5, 0, 5, 12, "\033[12G"},
        Move{"from a column not known to the first: a return", "xterm-256color", 5, 0, 5, 1, "\r"},
        Move{"up on screen: reverse index", "screen", 5, 10, 4, 10, "\033M"},
        Move{"no column address: return and count", "vt220", 5, 0, 5, 12, "\r\033[11C"},
        Move{"no column address, near: return and count", "vt220", 5, 0, 5, 3, "\r\033[2C"},
        Move{"no row address, far down: counted", "vt220", 2, 10, 22, 10, "\033[20B"},
        Move{"five steps left: counted", "linux", 5, 10, 5, 5, "\033[5D"},
        Move{"four steps left: steps", "linux", 5, 10, 5, 6, "\b\b\b\b"}),
    case_name);

}  // namespace
}  // namespace qlkp::console
