// The screen model's drawing semantics, cell by cell.
#include "console/screen.h"

#include <gtest/gtest.h>

namespace qlkp::console {
namespace {

// Drives a Screen through its drawing calls and reads the outcome back from cells, row text,
// cursor and change count. Positions count from 1, column before row, and text and clearing take
// the colours in force at the moment of the call, so a test sets colours and cursor first. Two
// parameterised tables cover cursor moves and formatted writes, and the other tests take one rule
// each. Each case begins with a fresh Screen, so nothing carries over between cases.
TEST(Screen, StartsBlankLightGreyOnBlackWithTheCursorHome)
{
    Screen screen;
    EXPECT_EQ(screen.cell(1, 1), (Cell{' ', make_attribute(LIGHT_GREY, BLACK)}));
    EXPECT_EQ(screen.cell(80, 25), (Cell{' ', make_attribute(LIGHT_GREY, BLACK)}));
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(Screen, ClearScreenFillsWithCurrentColoursAndHomesCursor)
{
    Screen screen;
    screen.move_cursor(40, 12);
    screen.set_foreground(YELLOW);
    screen.set_background(BLUE);
    screen.clear_screen();
    // The assertion ends the test at the first wrong cell, which spares a report on up to 2000 of
    // them.
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column)
            ASSERT_EQ(screen.cell(column, row), (Cell{' ', make_attribute(YELLOW, BLUE)}));
    EXPECT_EQ(screen.cursor_column(), 1);
    EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(Screen, ClearToEndOfLineLeavesCursorAndOtherRows)
{
    Screen screen;
    screen.move_cursor(1, 3);
    screen.write_text("abcdef");
    screen.move_cursor(1, 4);
    screen.write_text("below");
    screen.set_background(GREEN);
    screen.move_cursor(4, 3);
    // The clearing starts with the cursor's own cell: from column 4 it removes "def" and paints up
    // to column 80 green, while column 3 keeps the black it was written with.
    screen.clear_to_end_of_line();
    EXPECT_EQ(screen.row_text(3).substr(0, 6), "abc   ");
    EXPECT_EQ(screen.cell(80, 3).attribute, make_attribute(LIGHT_GREY, GREEN));
    EXPECT_EQ(screen.cell(3, 3).attribute, make_attribute(LIGHT_GREY, BLACK));
    EXPECT_EQ(screen.row_text(4).substr(0, 5), "below");
    EXPECT_EQ(screen.cursor_column(), 4);
    EXPECT_EQ(screen.cursor_row(), 3);
}

struct MoveCase {
    int column;
    int row;
    int expected_column;
    int expected_row;
};

class ScreenMove : public ::testing::TestWithParam<MoveCase> {};

// Starting from 10, 10 and not from home lets an ignored move be told from one that was clamped or
// sent home. One bad coordinate voids the whole move: 0, 5 leaves the row at 10 as well.
TEST_P(ScreenMove, OffScreenPositionsAreIgnored)
{
    Screen screen;
    screen.move_cursor(10, 10);
    screen.move_cursor(GetParam().column, GetParam().row);
    EXPECT_EQ(screen.cursor_column(), GetParam().expected_column);
    EXPECT_EQ(screen.cursor_row(), GetParam().expected_row);
}

INSTANTIATE_TEST_SUITE_P(Positions, ScreenMove,
                         ::testing::Values(MoveCase{1, 1, 1, 1}, MoveCase{80, 25, 80, 25}, MoveCase{0, 5, 10, 10},
                                           MoveCase{81, 5, 10, 10}, MoveCase{5, 0, 10, 10}, MoveCase{5, 26, 10, 10},
                                           MoveCase{-1, -1, 10, 10}));

struct WriteCase {
    const char* name;
    int column;
    int row;
    std::string format;
    std::vector<std::string> texts;  // values, in order: numbers as "#123"
    int end_column;
    int end_row;
    // Kept apart from end_row because text may scroll away from the cursor: "top\nnext" ends on
    // row 25, with "top" found on row 24.
    int check_row;
    std::string check_text;  // expected at (1, check_row) onwards
};

class ScreenWrite : public ::testing::TestWithParam<WriteCase> {};

TEST_P(ScreenWrite, WritesAndMovesTheCursor)
{
    const WriteCase& c = GetParam();
    Screen screen;
    screen.move_cursor(c.column, c.row);
    std::vector<FormatValue> values;
    // "#-7" becomes the number -7 and other entries stay text, so a text value in the table cannot
    // begin with "#". The views point into the test's parameter, which outlives the write.
    for (const std::string& text : c.texts) {
        if (!text.empty() && text[0] == '#')
            values.emplace_back(std::stoi(text.substr(1)));
        else
            values.emplace_back(std::string_view(text));
    }
    // A braced list has its length fixed in the source, so each number of values needs a call of
    // its own. The default branch passes exactly two; a table row with three would lose the third
    // without notice.
    switch (values.size()) {
    case 0: screen.write_text(c.format); break;
    case 1: screen.write_text(c.format, {values[0]}); break;
    default: screen.write_text(c.format, {values[0], values[1]}); break;
    }
    EXPECT_EQ(screen.cursor_column(), c.end_column);
    EXPECT_EQ(screen.cursor_row(), c.end_row);
    EXPECT_EQ(screen.row_text(c.check_row).substr(0, c.check_text.size()), c.check_text);
}

// "abcd" from column 79 puts "ab" in the last two cells and "cd" on row 2, which leaves the cursor
// at 3. "ab\ncd" from column 5 reaches column 7, drops a row without returning to column 1, and
// ends at 9. Placeholders inside a value are not expanded again, so "100%d%s" arrives unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenWrite,
    ::testing::Values(
        WriteCase{"plain", 2, 2, "Hello", {}, 7, 2, 2, " Hello"},
        WriteCase{"number", 1, 1, "Last record entered is %d", {"#42"}, 26, 1, 1, "Last record entered is 42"},
        WriteCase{"negative", 1, 1, "%d", {"#-7"}, 3, 1, 1, "-7"},
        WriteCase{"texts", 1, 1, "%d__%s", {"#7", "Smith"}, 9, 1, 1, "7__Smith"},
        WriteCase{"percent in a value is text", 1, 1, "%s", {"100%d%s"}, 8, 1, 1, "100%d%s"},
        WriteCase{"percent sign", 1, 1, "50%%", {}, 4, 1, 1, "50%"},
        WriteCase{"line feed keeps the column", 5, 3, "ab\ncd", {}, 9, 4, 4, "      cd"},
        WriteCase{"wraps after column 80", 79, 1, "abcd", {}, 3, 2, 2, "cd"},
        WriteCase{"last cell wraps and scrolls", 79, 25, "xyz", {}, 2, 25, 25, "z"},
        WriteCase{"line feed below row 25 scrolls", 1, 25, "top\nnext", {}, 8, 25, 24, "top"}),
    [](const auto& param) {
        std::string name = param.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// A line feed moves the cursor only when it stands in the format. Inside a value it fills a cell
// like other bytes, so three characters bring the cursor to column 4 on the same row.
TEST(Screen, LineFeedInsideAValueIsACharacter)
{
    Screen screen;
    screen.write_text("%s", {std::string_view("a\nb")});
    EXPECT_EQ(screen.cell(2, 1).character, '\n');
    EXPECT_EQ(screen.cursor_column(), 4);
    EXPECT_EQ(screen.cursor_row(), 1);
}

TEST(Screen, TextValueEndsAtItsFirstZeroByte)
{
    const char buffer[] = {'A', 'n', 'n', '\0', 'X', '\0'};
    Screen screen;
    // The bar marks where the value ended: directly behind "Ann", with the X beyond the zero byte
    // left out.
    screen.write_text("%s|", {buffer});
    EXPECT_EQ(screen.row_text(1).substr(0, 5), "Ann| ");
}

TEST(Screen, WritesUseTheCurrentColoursAndKeepBytesAbove127)
{
    Screen screen;
    screen.set_foreground(BLACK);
    screen.set_background(LIGHT_GREY);
    // Where char is signed these two bytes are negative, yet the cells must hold them as 0x81 and
    // 0xfe.
    screen.write_text("%s", {std::string_view("\x81\xfe")});
    EXPECT_EQ(screen.cell(1, 1), (Cell{0x81, make_attribute(BLACK, LIGHT_GREY)}));
    EXPECT_EQ(screen.cell(2, 1), (Cell{0xfe, make_attribute(BLACK, LIGHT_GREY)}));
}

TEST(Screen, ScrollingBlanksTheNewBottomRowInCurrentColours)
{
    Screen screen;
    screen.move_cursor(1, 1);
    screen.write_text("first");
    screen.move_cursor(1, 2);
    screen.write_text("second");
    // Set after both lines are written, so the blue can reach only the row that scrolls in.
    screen.set_background(BLUE);
    screen.move_cursor(1, 25);
    screen.write_text("\n");
    EXPECT_EQ(screen.row_text(1).substr(0, 6), "second");
    EXPECT_EQ(screen.cell(1, 25), (Cell{' ', make_attribute(LIGHT_GREY, BLUE)}));
}

// Colours chosen earlier must not survive a change of text mode, even when the mode asked for is
// 80 by 25 colour.
TEST(Screen, TextModeReturnsToTheStartingColours)
{
    Screen screen;
    screen.set_foreground(YELLOW);
    screen.set_background(BLUE);
    screen.set_text_mode(TEXT_MODE_COLOUR_80X25);
    EXPECT_EQ(screen.foreground(), LIGHT_GREY);
    EXPECT_EQ(screen.background(), BLACK);
}

TEST(Screen, CursorShapeChangesAndKeepsThePosition)
{
    Screen screen;
    screen.move_cursor(41, 3);
    screen.set_cursor_shape(CURSOR_HIDDEN);
    EXPECT_EQ(screen.cursor_shape(), CURSOR_HIDDEN);
    EXPECT_EQ(screen.cursor_column(), 41);
    screen.set_cursor_shape(CURSOR_NORMAL);
    EXPECT_EQ(screen.cursor_shape(), CURSOR_NORMAL);
}

// A terminal presents only a screen whose change count moved, so every
// operation that can alter what is shown must move it.
TEST(Screen, EveryOperationThatCanChangeWhatIsShownCountsAsAChange)
{
    struct Case {
        const char* operation;
        // A plain function pointer is enough because the lambdas capture nothing; what they need
        // comes in as the Screen.
        void (*apply)(Screen&);
    };
    const Case cases[] = {
        {"clear_screen", [](Screen& s) { s.clear_screen(); }},
        {"clear_to_end_of_line", [](Screen& s) { s.clear_to_end_of_line(); }},
        {"move_cursor", [](Screen& s) { s.move_cursor(5, 6); }},
        {"set_cursor_shape", [](Screen& s) { s.set_cursor_shape(CURSOR_HIDDEN); }},
        {"write_text", [](Screen& s) { s.write_text("x"); }},
        {"write_text of a line feed", [](Screen& s) { s.write_text("\n"); }},
    };
    for (const Case& c : cases) {
        Screen screen;
        const auto before = screen.changes();
        c.apply(screen);
        // The count follows operations, not differences: clearing an untouched screen leaves the
        // cells as they were and must still move it.
        EXPECT_NE(screen.changes(), before) << c.operation;
    }
}

}  // namespace
}  // namespace qlkp::console
