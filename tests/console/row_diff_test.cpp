// The row diff: changed cells in, spans to send and the erase's start out.
#include "console/row_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qlkp::console {
namespace {

// A row's changes drawn as text: "x" a changed cell, anything else unchanged.
RowChanges changes_of(const std::string& row)
{
    RowChanges changes;
    for (std::size_t i = 0; i < row.size(); ++i)
        if (row[i] == 'x') changes.mark(static_cast<int>(i));
    return changes;
}

// Places the text's first character at the given index, counted from 0: at(5, "x") gives ".....x",
// a change in cell 5 alone.
std::string at(int column, const std::string& text)
{
    return std::string(static_cast<std::size_t>(column), '.') + text;
}

TEST(RowDiff, SpansGrowOverGapsOnlyWhereSendingThemAgainIsCheaper)
{
    struct Case {
        const char* what;
        std::string row;
        // The first index left to the erase. With 4, "x.x.x.x" yields just the span 0 to 2, and
        // the changes at 4 and 6 are not sent.
        int stop;
        int longest_gap_resent;
        // Both ends are inclusive, so {5, 8} is four cells.
        std::vector<Span> spans;
    };
    const Case cases[] = {
        {"one cell", at(5, "x"), SCREEN_COLUMNS, 0, {{5, 5}}},
        {"a run", at(5, "xxxx"), SCREEN_COLUMNS, 0, {{5, 8}}},
        {"a gap too long to resend", "xx.xx", SCREEN_COLUMNS, 0, {{0, 1}, {3, 4}}},
        {"a gap resent", "xx.xx", SCREEN_COLUMNS, 1, {{0, 4}}},
        {"gaps resent and not", "x.x...x.x", SCREEN_COLUMNS, 1, {{0, 2}, {6, 8}}},
        {"changes beyond the erase's start", "x.x.x.x", 4, 1, {{0, 2}}},
        {"nothing before the erase's start", at(10, "xx"), 10, 1, {}},
        {"the last cell", at(79, "x"), SCREEN_COLUMNS, 0, {{79, 79}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Counts the unchanged cells between two changes. In "xx.xx" the gap is 3 - 1 - 1 = 1: a
        // limit of 1 merges it into {0, 4}, a limit of 0 keeps two spans.
        const auto resend_is_cheaper = [&c](int end, int next) { return next - end - 1 <= c.longest_gap_resent; };
        const RowSpans spans = spans_to_send(changes_of(c.row), c.stop, resend_is_cheaper);
        EXPECT_EQ(std::vector<Span>(spans.begin(), spans.end()), c.spans);
    }
}

TEST(RowDiff, EraseTakesOverInTheClosingBlanksWhereItIsNoLongerThanWriting)
{
    struct Case {
        const char* what;
        std::string row;
        // Index where the blanks reaching the row's end begin; SCREEN_COLUMNS where the row cannot
        // be erased.
        int closing_blanks;
        // This cell must be written, so an erase may begin only behind it: index 70 moves the
        // start from 65 to 71, and 79 leaves no room for one. With -1 no cell is held back.
        int cursor_index;
        std::size_t erase_length;
        // SCREEN_COLUMNS means no erase. With 3 erase bytes, changes in cells 62 to 64 are enough
        // to start at 62, while 62 and 63 alone are written. A change in the last column is erased
        // even on its own.
        int erase_start;
    };
    constexpr int NONE = SCREEN_COLUMNS;
    const Case cases[] = {
        {"the row cannot be erased", at(60, "xxxxxxxxxxxxxxxxxxxx"), NONE, -1, 3, NONE},
        {"changes up to the last column", at(10, "x") + at(54, "xxxxxxxxxxxxxxx"), 60, -1, 3, 65},
        {"the first change within the blanks", at(62, "xxx"), 60, -1, 3, 62},
        {"fewer changed cells than the erase's bytes", at(62, "xx"), 60, -1, 3, NONE},
        {"one changed cell in the last column", at(79, "x"), 60, -1, 3, 79},
        {"changes only before the blanks", at(10, "xx"), 60, -1, 3, NONE},
        {"the cursor's cell is written", at(65, "xxxxxxxxxxxxxxx"), 60, 70, 3, 71},
        {"the cursor in the last column", at(65, "xxxxxxxxxxxxxxx"), 60, 79, 3, NONE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(erase_start(changes_of(c.row), c.closing_blanks, c.cursor_index, c.erase_length), c.erase_start);
    }
}

}  // namespace
}  // namespace qlkp::console
