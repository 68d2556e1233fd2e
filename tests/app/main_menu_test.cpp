// The main menu against the screen model: its drawing, its keys, and the
// fresh state every pass gives the screens.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "console/key_codes.h"
#include "support/menu_texts.h"
#include "support/reading_screens_fixture.h"
#include "support/screen_session.h"

namespace qlkp::app {
namespace {

using namespace console;

// Runs the main menu against a scripted terminal and judges it by the frames recorded, one for
// each key the menu or a screen waits for. A test opens a phone book built in memory, queues key
// codes, calls the menu, which returns on ESC, and then looks at the frames and at what is left of
// the script. This helper holds the full picture of the menu, and the tests apply it to single
// frames. The revisit tests compare two whole sessions instead.
void expect_menu(const Screen& screen)
{
    // Screen coordinates start at 1, so the grid has one spare row and column and can be indexed
    // with them directly.
    std::vector<std::vector<bool>> covered(SCREEN_ROWS + 1, std::vector<bool>(SCREEN_COLUMNS + 1, false));
    for (const testing::MenuText& t : testing::MENU_TEXTS) {
        for (std::size_t i = 0; i < t.text.size(); ++i) {
            const int column = t.column + static_cast<int>(i);
            EXPECT_EQ(screen.cell(column, t.row),
                      (Cell{static_cast<std::uint8_t>(t.text[i]), make_attribute(t.foreground, t.background)}))
                << "at (" << column << "," << t.row << ")";
            covered[static_cast<std::size_t>(t.row)][static_cast<std::size_t>(column)] = true;
        }
    }
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column)
            if (!covered[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) {
                // Outside the menu's texts only the character is checked, not the colours. The
                // assertion returns at the first stray character, since a wrongly drawn screen
                // could otherwise report up to 2000 cells.
                ASSERT_EQ(screen.cell(column, row).character, ' ') << "at (" << column << "," << row << ")";
            }
    // Blank cells had no colour check above, so two opposite corners stand for the background of
    // the whole screen.
    EXPECT_EQ(background_of(screen.cell(1, 1).attribute), testing::MENU_BACKGROUND);
    EXPECT_EQ(background_of(screen.cell(80, 25).attribute), testing::MENU_BACKGROUND);
    EXPECT_EQ(screen.cursor_shape(), CURSOR_HIDDEN);
}

class MainMenuTest : public ::testing::Test, protected testing::ScreenSession {
protected:
    void open_with(const std::vector<testing::Entry>& entries)
    {
        // A failed assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(open_file(testing::phone_book_bytes(entries)));
    }
};

TEST_F(MainMenuTest, DrawsTheMenuAndEndsOnEsc)
{
    open_with({});
    terminal.press({key::ESC});
    run_main_menu(context);
    ASSERT_EQ(terminal.frames().size(), 1u);
    expect_menu(terminal.frame(0));
    // No key left means that the ESC was taken, and no read past the script means that the menu
    // stopped there without asking for another key.
    EXPECT_EQ(terminal.keys_left(), 0u);
    EXPECT_EQ(terminal.reads_past_script(), 0);
}

TEST_F(MainMenuTest, OtherKeysChangeNothing)
{
    open_with({});
    terminal.press({'4', '0', 'a', key::ENTER, key::BACKSPACE, EXTENDED_KEY, scan::F1, 3, 255});
    terminal.press({key::ESC});
    run_main_menu(context);
    // Nine codes without effect and the ESC make ten waits for a key, hence ten frames. An ignored
    // key must still lead to a complete, unchanged menu.
    ASSERT_EQ(terminal.frames().size(), 10u);
    for (const Screen& frame : terminal.frames()) expect_menu(frame);
}

TEST_F(MainMenuTest, ReadOptionWithAnEmptyPhoneBookRedrawsTheMenu)
{
    open_with({});
    terminal.press({'2', key::ESC});
    run_main_menu(context);
    ASSERT_EQ(terminal.frames().size(), 2u);
    // Frame 0 is the menu before the option was chosen; frame 1 is what stands there once the
    // option has come back.
    expect_menu(terminal.frame(1));
}

// Whatever a visit to a screen left behind (a page turned, a search typed,
// digits typed and abandoned), the next visit from the menu shows and does
// exactly what a first visit does.
struct RevisitCase {
    const char* name;
    std::vector<int> first_visit;  // from the menu back to it
    std::vector<int> next_visit;
};
void PrintTo(const RevisitCase& c, std::ostream* out) { *out << c.name; }

class MenuRevisit : public ::testing::TestWithParam<RevisitCase> {};

// Entry n is made of its own number, such as First7, Last7 and 555-7, so a frame that shows the
// wrong record or page differs visibly from the right one.
std::vector<testing::Entry> numbered_people(int count)
{
    std::vector<testing::Entry> entries;
    for (int n = 1; n <= count; ++n)
        entries.push_back({"First" + std::to_string(n), "Last" + std::to_string(n), "555-" + std::to_string(n)});
    return entries;
}

TEST_P(MenuRevisit, TheNextVisitToAScreenIsAFirstVisit)
{
    const RevisitCase& c = GetParam();
    testing::ScreenSession after_a_visit;
    ASSERT_TRUE(after_a_visit.open_file(testing::phone_book_bytes(numbered_people(25))));
    for (int code : c.first_visit) after_a_visit.terminal.press({code});
    // Both visits go into one script for one run of the menu, so whatever the first visit leaves
    // in the context is there when the second begins.
    for (int code : c.next_visit) after_a_visit.terminal.press({code});
    run_main_menu(after_a_visit.context);

    testing::ScreenSession fresh;
    ASSERT_TRUE(fresh.open_file(testing::phone_book_bytes(numbered_people(25))));
    for (int code : c.next_visit) fresh.terminal.press({code});
    run_main_menu(fresh.context);

    const auto& later = after_a_visit.terminal.frames();
    const auto& first = fresh.terminal.frames();
    // One frame belongs to each key, so the first visit accounts for exactly its number of codes.
    // In the browse case that is six: frame 6 of the long session is the menu again and is
    // compared with frame 0 of the fresh one.
    ASSERT_EQ(later.size(), c.first_visit.size() + first.size());
    for (std::size_t i = 0; i < first.size(); ++i)
        EXPECT_TRUE(testing::same_screen(later[c.first_visit.size() + i], first[i])) << "frame " << i;
}

// In each case the first visit leaves something that would show in the second. If the typed search
// "Fir" survived, for instance, the next visit would open with it in place of an empty field.
INSTANTIATE_TEST_SUITE_P(Screens, MenuRevisit,
                         ::testing::Values(RevisitCase{"BrowseAfterAPageTurned",
                                                       {MENU_KEY_READ, EXTENDED_KEY, scan::PAGE_DOWN, EXTENDED_KEY,
                                                        scan::DOWN, key::ESC},
                                                       {MENU_KEY_READ, EXTENDED_KEY, scan::DOWN, key::ESC}},
                                           RevisitCase{"SearchAfterASearch",
                                                       {MENU_KEY_SEARCH, 'F', 'i', 'r', key::ENTER, 'Y', 'N'},
                                                       {MENU_KEY_SEARCH, 'F', key::ENTER, 'N'}},
                                           RevisitCase{"SearchAfterTypingAbandoned",
                                                       {MENU_KEY_SEARCH, 'L', 'a', key::ESC},
                                                       {MENU_KEY_SEARCH, key::ENTER, 'N'}},
                                           RevisitCase{"RecordNumberAfterDigitsAbandoned",
                                                       {MENU_KEY_WRITE, '7', key::ESC},
                                                       {MENU_KEY_WRITE, '3', key::ENTER, key::ESC, key::ESC}}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// The menu takes an extended key's two codes as two ordinary ones: the 0 is
// dropped and a scan code of 27 acts as ESC.
TEST_F(MainMenuTest, ExtendedKeysScanCodeIsAnOrdinaryCode)
{
    open_with({});
    // The scan code here has the value of ESC. Two frames and an empty script show that the first
    // code was dropped by itself and the second ended the menu, rather than both being taken as
    // one key.
    terminal.press({EXTENDED_KEY, key::ESC});
    run_main_menu(context);
    EXPECT_EQ(terminal.frames().size(), 2u);
    EXPECT_EQ(terminal.keys_left(), 0u);
    EXPECT_EQ(terminal.reads_past_script(), 0);
}

// The terminal's request to leave (ESC on a terminal too small to show the
// screen) ends the program from wherever it stands, as ESC at the menu does,
// and writes nothing: not the entry half typed on the form. Each screen goes
// back on it in turn without another key read from the terminal.
struct LeaveCase {
    const char* name;
    std::vector<int> keys;  // from the menu to where the request comes
};
void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

class LeaveProgram : public ::testing::TestWithParam<LeaveCase> {};

TEST_P(LeaveProgram, EndsTheMenuFromAnyScreenAndWritesNothing)
{
    testing::ScreenSession session;
    const std::string bytes = testing::phone_book_bytes(numbered_people(25));
    ASSERT_TRUE(session.open_file(bytes));
    for (int code : GetParam().keys) session.terminal.press({code});
    session.terminal.press({LEAVE_PROGRAM, '1', '2'});
    run_main_menu(session.context);
    EXPECT_EQ(session.terminal.keys_left(), 2u);
    EXPECT_EQ(session.terminal.reads_past_script(), 0);
    EXPECT_EQ(session.file_bytes(), bytes);
}

INSTANTIATE_TEST_SUITE_P(
    Screens, LeaveProgram,
    ::testing::Values(
        LeaveCase{"AtTheMenu", {}}, LeaveCase{"AtTheRecordNumberPrompt", {MENU_KEY_WRITE, '2'}},
        LeaveCase{"OnANewEntryHalfTyped", {MENU_KEY_WRITE, '2', '6', key::ENTER, 'A', 'n', key::ENTER, 'L'}},
        LeaveCase{"OnAChangedEntry", {MENU_KEY_WRITE, '3', key::ENTER, EXTENDED_KEY, scan::SHIFT_TAB, 'Z'}},
        LeaveCase{"WhileBrowsing", {MENU_KEY_READ, EXTENDED_KEY, scan::PAGE_DOWN}},
        LeaveCase{"TypingASearch", {MENU_KEY_SEARCH, 'F', 'i'}},
        LeaveCase{"AskedToSearchOn", {MENU_KEY_SEARCH, 'F', 'i', 'r', key::ENTER}},
        LeaveCase{"AfterTheLastMatch", {MENU_KEY_SEARCH, 'F', 'i', 'r', 's', 't', '2', '5', key::ENTER, 'Y'}}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace qlkp::app
