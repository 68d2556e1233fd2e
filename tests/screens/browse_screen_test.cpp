// The browse screen: pages, the selection bar, the page keys and row texts.
#include "screens/browse_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_menu.h"
#include "console/key_codes.h"
#include "support/reading_screens_fixture.h"

namespace qlkp::testing {
namespace {

using namespace console;

// make_attribute takes the text colour first. The bar is the plain pair with its colours swapped.
constexpr std::uint8_t PLAIN = make_attribute(LIGHT_GREY, BLACK);
constexpr std::uint8_t BAR = make_attribute(BLACK, LIGHT_GREY);
constexpr std::uint8_t FOOTER = make_attribute(BLACK, GREEN);

// The row text is 72 characters plus the digits of the record number: two underscores, 20 and 20
// for the names, 2 and 3 for the separators, 25 for the phone.
std::string expected_row_text(int record, const Entry& entry)
{
    return std::to_string(record) + "__" + padded(entry.last_name, 20) + ", " + padded(entry.first_name, 20) + " * " +
           padded(entry.phone, 25);
}

std::string trimmed(std::string text)
{
    // For a text of nothing but blanks find_last_not_of returns npos; adding 1 wraps it to 0, so
    // the whole text is erased.
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

void press_scans(ScriptedTerminal& terminal, const std::vector<int>& scans)
{
    // An arrow or page key reaches the program as two codes, EXTENDED_KEY and then the scan code.
    for (int scan_code : scans) terminal.press_extended(scan_code);
}

// The page as the frame shows it: rows 1 to `rows` hold the row texts of the
// records from `first_record` on, plain except for the bar, which covers
// exactly the row text of `bar_row`; the other rows up to 21 stay empty.
void expect_page(const Screen& frame, const std::vector<Entry>& entries, int first_record, int rows, int bar_row)
{
    // The loop goes one row past a full page, to 21, so a row too many would be noticed.
    for (int row = 1; row <= phonebook::PAGE_ROWS + 1; ++row) {
        SCOPED_TRACE("screen row " + std::to_string(row));
        const bool shown = row <= rows;
        // With first_record 41, row 5 shows record 45. Past the last shown row the number may
        // exceed the entries, so it is used only when the row is shown.
        const int record = first_record + row - 1;
        const std::string text = shown ? expected_row_text(record, entries.at(static_cast<std::size_t>(record - 1)))
                                       : std::string();
        ASSERT_EQ(frame.row_text(row), padded(text, SCREEN_COLUMNS));
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            // The bar ends with the row text, not at the edge of the screen: for record 1 it
            // covers columns 1 to 73.
            const bool on_bar = row == bar_row && column <= static_cast<int>(text.size());
            ASSERT_EQ(attribute_at(frame, column, row), on_bar ? BAR : PLAIN) << "column " << column;
        }
    }
}

constexpr int UP = scan::UP;
constexpr int DOWN = scan::DOWN;
constexpr int PGUP = scan::PAGE_UP;
constexpr int PGDN = scan::PAGE_DOWN;

std::vector<int> repeated(int scan_code, int times)
{
    // The parentheses matter: in braces the two values would be the elements themselves. A count
    // of 0 gives no keys.
    return std::vector<int>(static_cast<std::size_t>(times), scan_code);
}
// Joins key sequences for the cases below. The first is taken by value, so it can be extended and
// returned.
std::vector<int> operator+(std::vector<int> a, const std::vector<int>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The keys are pressed from the first page with the bar on row 1. The last three fields tell what
// must then be shown: the page's first record, its number of filled rows and the row of the bar.
struct PagingCase {
    // Also becomes the name of the test, so it must be unique and hold just letters and digits.
    const char* name;
    int records;
    std::vector<int> scans;
    int first_record;
    int rows;
    int bar_row;
};
void PrintTo(const PagingCase& c, std::ostream* out) { *out << c.name; }

class BrowsePaging : public ::testing::TestWithParam<PagingCase> {};

TEST_P(BrowsePaging, ShowsThePageAndBarTheKeysLeadTo)
{
    const PagingCase& c = GetParam();
    const auto entries = numbered_entries(c.records);
    ScreenRun run(entries);
    press_scans(run.terminal, c.scans);
    run.terminal.press({key::ESC});

    screens::run_browse_screen(run.context);

    // No key left over shows that the screen did not close early; no read past the script shows
    // that ESC closed it.
    EXPECT_EQ(run.terminal.keys_left(), 0u);
    EXPECT_EQ(run.terminal.reads_past_script(), 0);
    expect_page(run.last_frame(), entries, c.first_record, c.rows, c.bar_row);
    EXPECT_EQ(run.last_frame().cursor_shape(), CURSOR_HIDDEN);
}

// With 45 records the pages begin at 1, 21 and 41, and the last has 5 rows. DOWN and UP stop at
// the page's edges and do not turn it. A page key that turns the page puts the bar on row 1; one
// that cannot leaves it where it is, as after DOWN, DOWN, PGUP on the first page, where it stays
// on row 3.
INSTANTIATE_TEST_SUITE_P(
    Pages, BrowsePaging,
    ::testing::Values(
        PagingCase{"OneRecordOpened", 1, {}, 1, 1, 1},
        PagingCase{"OneRecordRefusesEveryMove", 1, {UP, DOWN, PGUP, PGDN}, 1, 1, 1},
        PagingCase{"TwentyRecordsFillOnePage", 20, {}, 1, 20, 1},
        PagingCase{"TwentyRecordsNoPageFollows", 20, {DOWN, DOWN, PGDN}, 1, 20, 3},
        PagingCase{"DownStopsOnRowTwenty", 20, repeated(DOWN, 25), 1, 20, 20},
        PagingCase{"TwentyOneRecordsSecondPageHasOneRow", 21, {PGDN}, 21, 1, 1},
        PagingCase{"DownOnTheOnlyRowOfAPage", 21, {PGDN, DOWN}, 21, 1, 1},
        PagingCase{"PageUpBackToTheFirstPageBarOnRowOne", 21, repeated(DOWN, 3) + std::vector<int>{PGDN, PGUP}, 1, 20,
                   1},
        PagingCase{"FortyFiveSecondPage", 45, {PGDN}, 21, 20, 1},
        PagingCase{"FortyFiveThirdPageHasFiveRows", 45, {PGDN, PGDN}, 41, 5, 1},
        PagingCase{"FortyFiveNoPageAfterTheThird", 45, {PGDN, PGDN, DOWN, PGDN}, 41, 5, 2},
        PagingCase{"DownStopsOnTheLastRecord", 45, std::vector<int>{PGDN, PGDN} + repeated(DOWN, 9), 41, 5, 5},
        PagingCase{"DownOnRowTwentyWithMoreRecordsStays", 45, repeated(DOWN, 21), 1, 20, 20},
        PagingCase{"UpOnRowOneOfALaterPageStays", 45, {PGDN, UP}, 21, 20, 1},
        PagingCase{"UpAndDownWithinThePage", 45, {PGDN, DOWN, DOWN, DOWN, UP}, 21, 20, 3},
        PagingCase{"PageDownPutsTheBarOnRowOne", 45, repeated(DOWN, 7) + std::vector<int>{PGDN}, 21, 20, 1},
        PagingCase{"PageUpPutsTheBarOnRowOne", 45, std::vector<int>{PGDN, PGDN, DOWN, DOWN, PGUP}, 21, 20, 1},
        PagingCase{"PageUpOnTheFirstPageLeavesTheBar", 45, {DOWN, DOWN, PGUP}, 1, 20, 3},
        PagingCase{"ThreeDigitRecordNumbers", 105, repeated(PGDN, 5) + std::vector<int>{DOWN, DOWN}, 101, 5, 3}),
    [](const ::testing::TestParamInfo<PagingCase>& case_info) { return std::string(case_info.param.name); });

TEST(BrowseScreen, RowTextKeepsFillBlanksSoColumnsLineUp)
{
    // The second last name has 21 characters and loses its final t; the phone fills its 25 columns
    // exactly. No key is scripted, so the screen ends when it reads past the script.
    ScreenRun run(std::vector<Entry>{{"John", "Smith", "555-0100"},
                                     {"Margaretha", "Oosterhuis-Vanderbilt", "+31 20 555 0199 ext 12345"}});
    screens::run_browse_screen(run.context);

    EXPECT_EQ(trimmed(run.last_frame().row_text(1)), "1__Smith               , John                 * 555-0100");
    EXPECT_EQ(run.last_frame().row_text(2),
              padded("2__Oosterhuis-Vanderbil, Margaretha           * +31 20 555 0199 ext 12345", SCREEN_COLUMNS));
}

// Names a record by the way to it: page_downs full pages of 20, then the row on the page. The
// width is that of its row text.
struct WidthCase {
    int records;
    int page_downs;
    int row;
    std::size_t width;
};
void PrintTo(const WidthCase& c, std::ostream* out)
{
    *out << "row " << c.row << " after " << c.page_downs << " PageDown";
}

class BrowseRowWidth : public ::testing::TestWithParam<WidthCase> {};

// The bar shows the exact extent of a row text, trailing blanks included.
TEST_P(BrowseRowWidth, BarCoversTheWholeRowText)
{
    const WidthCase& c = GetParam();
    ScreenRun run(numbered_entries(c.records));
    // The bar starts on row 1 of a page, so row - 1 presses bring it to the row.
    press_scans(run.terminal, repeated(PGDN, c.page_downs) + repeated(DOWN, c.row - 1));
    screens::run_browse_screen(run.context);

    const Screen& frame = run.last_frame();
    std::size_t bar_cells = 0;
    for (int column = 1; column <= SCREEN_COLUMNS; ++column)
        if (attribute_at(frame, column, c.row) == BAR) ++bar_cells;
    EXPECT_EQ(bar_cells, c.width);
    // The count alone would also fit a bar that is shifted or has gaps; this checks that it
    // reaches the text's last column.
    EXPECT_EQ(attribute_at(frame, static_cast<int>(c.width), c.row), BAR);
    // The phone takes the last 25 columns, so it starts 24 before the end: column 49 for a width
    // of 73.
    EXPECT_EQ(frame.cell(static_cast<int>(c.width) - 24, c.row).character, '5');  // the phone's column
}

// The cases lie on both sides of a change in digits: records 9 and 10 give 73 and 74. Records 100
// (4 pages of 20, row 20) and 101 give 75, one at the end of a page and one at the start of the
// next.
INSTANTIATE_TEST_SUITE_P(RecordNumberDigits, BrowseRowWidth,
                         ::testing::Values(WidthCase{45, 0, 9, 73}, WidthCase{45, 0, 10, 74},
                                           WidthCase{120, 4, 20, 75}, WidthCase{120, 5, 1, 75}));

// Stored text is shown as it is, never taken as a format.
TEST(BrowseScreen, PercentSignsInStoredFieldsAreShownAsTheyAre)
{
    ScreenRun run(std::vector<Entry>{{"%s%d", "100%", "%n%n%n"}});
    screens::run_browse_screen(run.context);
    EXPECT_EQ(trimmed(run.last_frame().row_text(1)), "1__100%                , %s%d                 * %n%n%n");
}

TEST(BrowseScreen, RecordMissingFromTheFileShowsAsAnEmptyRecord)
{
    const auto entries = numbered_entries(2);
    std::string bytes = phone_book_bytes(entries);
    // The header now announces 3 records while the bytes of just 2 follow.
    bytes.replace(0, 65, header_for(3));
    ScreenRun run(bytes);
    run.terminal.press_extended(DOWN);
    run.terminal.press_extended(DOWN);
    screens::run_browse_screen(run.context);

    // The separators and the blanks that fill the fields are shown for the missing record too, so
    // the bar has its usual width of 73.
    const std::string empty_row = "3__" + std::string(20, ' ') + ", " + std::string(20, ' ') + " * " +
                                  std::string(25, ' ');
    EXPECT_EQ(run.last_frame().row_text(3), padded(empty_row, SCREEN_COLUMNS));
    for (int column = 1; column <= static_cast<int>(empty_row.size()); ++column)
        ASSERT_EQ(attribute_at(run.last_frame(), column, 3), BAR);
}

TEST(BrowseScreen, FooterIsAGreenBoxOfThreeLines)
{
    ScreenRun run(numbered_entries(3));
    screens::run_browse_screen(run.context);
    const Screen& frame = run.last_frame();

    EXPECT_EQ(frame.row_text(22),
              padded(std::string(13, ' ') + " [PageUp] - previous page * [PageDown] - next page ", 80));
    EXPECT_EQ(frame.row_text(23), std::string(80, ' '));
    EXPECT_EQ(frame.row_text(24), padded(std::string(13, ' ') + std::string(16, ' ') + "[ESC] previous menu", 80));
    // The box covers columns 14 to 64, as wide as the 51 characters of its first line. Columns 13
    // and 65 are its neighbours and must stay plain.
    for (int row = 22; row <= 24; ++row) {
        EXPECT_EQ(attribute_at(frame, 13, row), PLAIN);
        EXPECT_EQ(attribute_at(frame, 65, row), PLAIN);
        for (int column = 14; column <= 64; ++column) ASSERT_EQ(attribute_at(frame, column, row), FOOTER);
    }
    for (int row : {21, 25}) EXPECT_EQ(frame.row_text(row), std::string(80, ' '));
}

TEST(BrowseScreen, KeysWithoutAMeaningChangeNothing)
{
    // The moves lead to row 2 of the second page, away from the start, so a key that wrongly moved
    // the bar or turned the page would show.
    const std::vector<int> moves = {DOWN, DOWN, PGDN, DOWN};
    ScreenRun before(numbered_entries(45));
    press_scans(before.terminal, moves);
    screens::run_browse_screen(before.context);

    ScreenRun after(numbered_entries(45));
    press_scans(after.terminal, moves);
    after.terminal.press({key::ENTER, 'a', 'Z', '5', ' ', key::BACKSPACE, 3, 255});
    press_scans(after.terminal, {scan::F1, scan::LEFT, scan::RIGHT, scan::HOME, scan::END, scan::SHIFT_TAB});
    after.terminal.press({EXTENDED_KEY, key::ESC});  // an extended key whose scan code is ESC's code
    screens::run_browse_screen(after.context);

    // The one read past the script shows that none of these keys closed the screen, the extended
    // key with ESC's code included.
    EXPECT_EQ(after.terminal.reads_past_script(), 1);
    EXPECT_TRUE(same_screen(before.last_frame(), after.last_frame()));
}

TEST(BrowseScreen, EveryVisitStartsOnTheFirstPage)
{
    const auto entries = numbered_entries(45);
    ScreenRun run(entries);
    run.terminal.press({app::MENU_KEY_READ});
    press_scans(run.terminal, {PGDN, PGDN, DOWN});
    run.terminal.press({key::ESC, app::MENU_KEY_READ});
    // These 9 keys are used up before the second visit waits for one, so frame 9, counted from 0,
    // shows its first page. An extended key counts twice, for its two codes.
    const std::size_t frames_before_second_visit = 1 + 6 + 1 + 1;  // menu key, three extended keys, ESC, menu key

    app::run_main_menu(run.context);

    const Screen& second_visit = run.terminal.frame(frames_before_second_visit);
    // The first visit was left on row 2 of the third page; nothing of that may carry over.
    expect_page(second_visit, entries, 1, 20, 1);
    EXPECT_EQ(second_visit.cursor_shape(), CURSOR_HIDDEN);
}

}  // namespace
}  // namespace qlkp::testing
