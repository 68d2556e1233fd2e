// Browsing and searching a phone book of 45 records through a real terminal:
// the program on a pseudo-terminal, keys as the terminal sends them, the
// screen as a terminal emulator shows it.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "harness/pty_session.h"
#include "support/menu_texts.h"
#include "support/phone_book_fixture.h"

namespace qlkp::e2e {
namespace {

using harness::PtySession;
using testing::padded;

// Keys as an xterm sends them with the keypad in application mode.
const std::string DOWN = "\x1bOB";
const std::string UP = "\x1bOA";
const std::string PAGE_UP = "\x1b[5~";
const std::string PAGE_DOWN = "\x1b[6~";
// The arrow and page keys start with this same byte, so a lone ESC is told apart only by nothing
// following it. The tests send it in a call of its own, never joined to other keys.
const std::string ESC = "\x1b";
const std::string ENTER = "\r";
const std::string BACKSPACE = "\x7f";

// These numbers index PC_PALETTE, and 8 is the bright bit: YELLOW is 14 = 6 + 8, the bright form
// of palette entry 6.
enum PcColour { BLACK = 0, BLUE = 1, GREEN = 2, LIGHT_GREY = 7, YELLOW = 14 };

// The terminal's eight colours in their own order, as the PC numbers them.
constexpr std::array<int, 8> PC_NUMBER_OF_ANSI = {0, 4, 2, 6, 1, 5, 3, 7};
struct Rgb {
    int red, green, blue;
};
// Indexed by PC colour number. Entry 6 is brown, with its green at 85, so it does not follow the
// 170 pattern of the other dark colours.
constexpr std::array<Rgb, 16> PC_PALETTE = {{{0, 0, 0},
                                             {0, 0, 170},
                                             {0, 170, 0},
                                             {0, 170, 170},
                                             {170, 0, 0},
                                             {170, 0, 170},
                                             {170, 85, 0},
                                             {170, 170, 170},
                                             {85, 85, 85},
                                             {85, 85, 255},
                                             {85, 255, 85},
                                             {85, 255, 255},
                                             {255, 85, 85},
                                             {255, 85, 255},
                                             {255, 255, 85},
                                             {255, 255, 255}}};

// Picks the palette entry with the smallest squared distance over red, green and blue. For
// example, (250, 250, 90) is 25 + 25 + 25 = 75 away from entry 14, which wins.
int nearest_pc_colour(const harness::Colour& colour)
{
    int best = 0;
    // A negative distance means nothing has been compared yet, so entry 0 is taken first whatever
    // its distance.
    long best_distance = -1;
    for (int i = 0; i < 16; ++i) {
        const Rgb& p = PC_PALETTE[static_cast<std::size_t>(i)];
        const long d = (p.red - colour.red) * (p.red - colour.red) +
                       (p.green - colour.green) * (p.green - colour.green) +
                       (p.blue - colour.blue) * (p.blue - colour.blue);
        // The strict comparison keeps the lower number when two entries are equally near.
        if (best_distance < 0 || d < best_distance) {
            best = i;
            best_distance = d;
        }
    }
    return best;
}

// A terminal colour as the PC colour it stands for; the terminal's default
// colours are light grey on black.
int pc_colour(const harness::Colour& colour, bool is_foreground, bool bold)
{
    int number = is_foreground ? LIGHT_GREY : BLACK;
    // The eight base colours are renumbered and the bright ones keep their offset of 8: index 1
    // gives 4, and index 9 gives 4 + 8 = 12.
    if (colour.indexed && colour.index < 16)
        number = PC_NUMBER_OF_ANSI[static_cast<std::size_t>(colour.index % 8)] + (colour.index >= 8 ? 8 : 0);
    else if (!colour.is_default && !colour.indexed)
        number = nearest_pc_colour(colour);
    // Bold stands for the bright half of the palette, in the foreground only: index 3 gives 6, and
    // bold makes it 14, YELLOW. A colour that is already bright stays as it is.
    if (is_foreground && bold) number |= 8;
    return number;
}

// Colours as the eye sees them, in PC numbers, with reverse video already applied.
struct PcCell {
    int foreground;
    int background;
};

PcCell colours_at(const PtySession& session, int column, int row)
{
    const harness::Cell cell = session.cell(column, row);
    PcCell result{pc_colour(cell.foreground, true, cell.bold), pc_colour(cell.background, false, false)};
    // The swap comes after both colours are resolved, because defaults and bold depend on which
    // role a colour was set for. A reversed cell in default colours becomes 0 on 7, the black on
    // light grey that shows_page expects of the bar.
    if (cell.reverse) std::swap(result.foreground, result.background);
    return result;
}

// Of a blank only the background shows, whatever its foreground.
bool has_colours(const PtySession& session, int column, int row, int foreground, int background)
{
    const PcCell cell = colours_at(session, column, row);
    const bool blank = session.cell(column, row).text == " ";
    return (blank || cell.foreground == foreground) && cell.background == background;
}

// The padding is part of the row, so the bar must cover it too. Record 7 gives 1 + 2 + 20 + 2 + 20
// + 3 + 25 = 73 characters and a number with two digits gives 74.
std::string row_text_of(int record)
{
    const std::string n = std::to_string(record);
    return n + "__" + padded("Last" + n, 20) + ", " + padded("First" + n, 20) + " * " +
           padded("555-" + std::to_string(1000 + record), 25);
}

// A green box of three lines in columns 14 to 64.
bool shows_footer(const PtySession& session)
{
    if (!harness::text_at(session, 14, 22, " [PageUp] - previous page * [PageDown] - next page ") ||
        !harness::text_at(session, 14, 23, std::string(51, ' ')) ||
        !harness::text_at(session, 14, 24, "                [ESC] previous menu                "))
        return false;
    // Only the end columns are sampled: 14 and 64 must be green, and their outer neighbours 13 and
    // 65 black, so a box that is shifted, wider or narrower fails.
    for (int row = 22; row <= 24; ++row) {
        if (!has_colours(session, 14, row, BLACK, GREEN) || !has_colours(session, 64, row, BLACK, GREEN)) return false;
        if (colours_at(session, 13, row).background != BLACK || colours_at(session, 65, row).background != BLACK)
            return false;
    }
    return true;
}

// The browse page from first_record on, with the bar on bar_row: row texts,
// the bar over exactly its row text, the rest plain, the cursor hidden.
bool shows_page(const PtySession& session, int first_record, int rows, int bar_row)
{
    // All 21 rows above the footer are compared, not just the filled ones. With 5 records, rows 6
    // to 21 must be blank, so text left over from a fuller page fails.
    for (int row = 1; row <= 21; ++row) {
        const int record = first_record + row - 1;
        const std::string text = row <= rows ? row_text_of(record) : std::string();
        if (session.row_text(row) != padded(text, 80)) return false;
        if (row > rows) continue;
        const int width = static_cast<int>(text.size());
        const bool on_bar = row == bar_row;
        if (!has_colours(session, 1, row, on_bar ? BLACK : LIGHT_GREY, on_bar ? LIGHT_GREY : BLACK)) return false;
        if (!has_colours(session, width, row, on_bar ? BLACK : LIGHT_GREY, on_bar ? LIGHT_GREY : BLACK)) return false;
        // The bar ends with its text: for record 41 the text fills columns 1 to 74, and column 75
        // must be black again.
        if (colours_at(session, width + 1, row).background != BLACK) return false;
    }
    return shows_footer(session) && !session.cursor_visible();
}

bool shows_empty_search_screen(const PtySession& s)
{
    // The field is columns 1 to 20 of row 5, with blue again at column 21. An empty row 17 shows
    // that no record number remains from an earlier search.
    return harness::text_at(s, 1, 2, "This will search the first and last name of your phone book.") &&
           has_colours(s, 1, 2, YELLOW, BLUE) && harness::text_at(s, 1, 4, "Search String: ") &&
           s.text(1, 5, 20) == std::string(20, ' ') && has_colours(s, 1, 5, BLACK, LIGHT_GREY) &&
           has_colours(s, 20, 5, BLACK, LIGHT_GREY) && colours_at(s, 21, 5).background == BLUE &&
           harness::text_at(s, 25, 24, " [ESC] - Previous Menu ") && has_colours(s, 25, 24, BLACK, LIGHT_GREY) &&
           s.row_text(17) == std::string(80, ' ') && s.cursor_visible() && s.cursor_column() == 1 &&
           s.cursor_row() == 5;
}

// A match on rows 7 to 9 and 17, the question on row 20 with the cursor
// behind it, the search string still in its field.
bool shows_match(const PtySession& s, int record, const std::string& search)
{
    const std::string n = std::to_string(record);
    // The question is 33 characters long, which puts the cursor in column 34. Column 20 of row 8
    // is a blank after the short names used here, so only its background counts.
    return s.row_text(7) == padded("First" + n, 80) && s.row_text(8) == padded("Last" + n, 80) &&
           s.row_text(9) == padded("555-" + std::to_string(1000 + record), 80) && has_colours(s, 1, 7, YELLOW, BLUE) &&
           has_colours(s, 20, 8, YELLOW, BLUE) && s.row_text(17) == padded("Record number " + n, 80) &&
           has_colours(s, 1, 17, BLACK, BLUE) && s.row_text(20) == padded("Search again for same occurrence?", 80) &&
           has_colours(s, 1, 20, YELLOW, BLUE) && s.text(1, 5, 20) == padded(search, 20) && s.cursor_visible() &&
           s.cursor_column() == 34 && s.cursor_row() == 20;
}

// Each test gets a fresh fixture, with its own directory, phone book and running program. The 45
// records make two full pages of 20 and a last one of 5.
class ReadingPhoneBook : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The phone book must be in place before the program starts. Argument zero names a path in
        // the same directory, which is where the program looks for QLKP10.DAT.
        testing::write_bytes(dir.file("QLKP10.DAT"), testing::phone_book_bytes(testing::numbered_entries(45)));
        harness::LaunchOptions options;
        options.program = QLKP_BINARY;
        options.arguments = {dir.file("qlkp")};
        options.working_directory = dir.path().string();
        std::string error;
        ASSERT_TRUE(session.start(options, &error)) << error;
        ASSERT_TRUE(session.wait_for_text(testing::MENU_TITLE)) << session.dump();
    }

    // Polls until the whole page matches, since the program draws at its own pace after the keys
    // are sent. A failure is recorded with a dump and the test goes on.
    void expect_page(int first_record, int rows, int bar_row)
    {
        EXPECT_TRUE(session.wait_for([&](const PtySession& s) { return shows_page(s, first_record, rows, bar_row); }))
            << "expected records from " << first_record << ", bar on row " << bar_row << "\n"
            << session.dump();
    }

    // Call this last, after a key that leads back to the menu: it waits for the menu before
    // sending ESC, so that this ESC ends the program. A failed ASSERT here returns from this
    // helper only, not from the test.
    void back_to_menu_and_exit()
    {
        ASSERT_TRUE(session.wait_for_text(testing::MENU_SEARCH_CHOICE)) << session.dump();
        session.send(ESC);
        const auto status = session.wait_exit();
        ASSERT_TRUE(status.has_value());
        EXPECT_TRUE(status->exited);
        EXPECT_EQ(status->code, 0);
    }

    // Declared before the session so that it is destroyed after it, and the directory outlasts the
    // terminal session using it.
    testing::TempDir dir;
    PtySession session;
};

TEST_F(ReadingPhoneBook, BrowsesPageByPage)
{
    session.send("2");
    expect_page(1, 20, 1);

    session.send(DOWN + DOWN + DOWN);
    expect_page(1, 20, 4);
    session.send(UP);
    expect_page(1, 20, 3);

    // Down stops on row 20 although more records follow.
    for (int i = 0; i < 21; ++i) session.send(DOWN);
    // Twenty-one steps from row 3 would reach row 24 without the stop.
    expect_page(1, 20, 20);
    session.send(PAGE_DOWN);
    expect_page(21, 20, 1);
    session.send(PAGE_DOWN);
    expect_page(41, 5, 1);

    for (int i = 0; i < 4; ++i) session.send(DOWN);
    expect_page(41, 5, 5);
    // No page follows the third and Down stops on record 45: the Up after
    // them is the only way to row 4.
    session.send(DOWN + DOWN + DOWN + PAGE_DOWN + UP);
    expect_page(41, 5, 4);

    // The bar is on row 4 here, so its return to row 1 shows that turning a page resets it.
    session.send(PAGE_UP);
    expect_page(21, 20, 1);
    session.send(PAGE_UP);
    expect_page(1, 20, 1);
    session.send(DOWN);
    expect_page(1, 20, 2);
    // On the first page PageUp leaves the bar where it is.
    session.send(PAGE_UP + DOWN);
    // PageUp alone would change nothing that could be waited for. The Down after it tells the
    // cases apart: row 3 if the bar stayed on row 2, row 2 if it had jumped to the top.
    expect_page(1, 20, 3);

    session.send(PAGE_DOWN + PAGE_DOWN);
    expect_page(41, 5, 1);
    session.send(ESC);
    ASSERT_TRUE(session.wait_for_text(testing::MENU_SEARCH_CHOICE)) << session.dump();
    // Leaving from the third page and choosing again must begin at record 1, not where browsing
    // stopped.
    session.send("2");
    expect_page(1, 20, 1);
    session.send(ESC);
    back_to_menu_and_exit();
}

TEST_F(ReadingPhoneBook, SearchesForTheBeginningOfALastName)
{
    session.send("3");
    ASSERT_TRUE(session.wait_for(shows_empty_search_screen)) << session.dump();

    session.send("Last4x" + BACKSPACE);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return s.text(1, 5, 20) == padded("Last4", 20) && has_colours(s, 6, 5, BLACK, LIGHT_GREY) &&
               s.cursor_column() == 6 && s.cursor_row() == 5;
    })) << session.dump();

    session.send(ENTER);
    // Matches come in record order and only where the name begins with the string: Last4 and
    // Last40 to Last45 do, while Last14 does not.
    for (int record : {4, 40, 41, 42, 43, 44, 45}) {
        ASSERT_TRUE(session.wait_for([&](const PtySession& s) { return shows_match(s, record, "Last4"); }))
            << "expected record " << record << "\n"
            << session.dump();
        session.send("x");  // not an answer: the question stays
        // Both cases of the answer are tried: "y" after even records, "Y" after odd ones. The one
        // after record 45 finds nothing more and brings up the message.
        session.send(record % 2 == 0 ? "y" : "Y");
    }

    // The last match stays above the message.
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return s.row_text(20) == padded("Search string not found -- Press any key...", 80) &&
               has_colours(s, 43, 20, YELLOW, BLUE) && s.row_text(17) == padded("Record number 45", 80) &&
               s.row_text(8) == padded("Last45", 80);
    })) << session.dump();
    // A key of several bytes must count as one key press here, with no bytes left over for the
    // menu.
    session.send(PAGE_DOWN);
    back_to_menu_and_exit();
}

TEST_F(ReadingPhoneBook, SearchEndsOnNoAndOnEsc)
{
    session.send("3");
    ASSERT_TRUE(session.wait_for_text("Search String: ")) << session.dump();
    session.send("First2" + ENTER);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return shows_match(s, 2, "First2"); })) << session.dump();
    // Records 20 to 29 would match as well, so the search ends because of the answer and not for
    // want of matches.
    session.send("n");
    ASSERT_TRUE(session.wait_for_text(testing::MENU_SEARCH_CHOICE)) << session.dump();

    session.send("3");
    ASSERT_TRUE(session.wait_for(shows_empty_search_screen)) << session.dump();
    session.send("Fir");
    // Waiting for the echo makes sure that ESC arrives with text already in the field.
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return s.text(1, 5, 3) == "Fir"; })) << session.dump();
    session.send(ESC);
    back_to_menu_and_exit();
}

}  // namespace
}  // namespace qlkp::e2e
