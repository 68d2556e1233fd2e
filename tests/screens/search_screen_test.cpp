// The search screen: its input field, the prefix comparison, the matches
// one at a time and the not-found message.
#include "screens/search_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_menu.h"
#include "console/key_codes.h"
#include "support/reading_screens_fixture.h"

namespace qlkp::testing {
namespace {

using namespace console;

constexpr std::uint8_t TEXT = make_attribute(YELLOW, BLUE);
constexpr std::uint8_t INPUT = make_attribute(BLACK, LIGHT_GREY);
constexpr std::uint8_t RECORD_LINE = make_attribute(BLACK, BLUE);

// The two texts take turns on row 20. Their lengths, 33 and 43, give the cursor column 34 and the
// 43 columns checked in the tests below.
const std::string QUESTION = "Search again for same occurrence?";
const std::string NOT_FOUND = "Search string not found -- Press any key...";

bool row_begins_with(const Screen& frame, int row, const std::string& text)
{
    return frame.row_text(row).compare(0, text.size(), text) == 0;
}

// The record numbers shown, one per frame that waits at the question.
std::vector<int> shown_matches(const ScriptedTerminal& terminal)
{
    std::vector<int> records;
    const std::string line = "Record number ";
    // The question must be on the screen as well, because the record line stays on row 17 under
    // the not-found message. A record that waits through several reads is listed once for each of
    // them.
    for (const Screen& frame : terminal.frames())
        if (row_begins_with(frame, 20, QUESTION) && row_begins_with(frame, 17, line))
            records.push_back(std::stoi(frame.row_text(17).substr(line.size())));
    return records;
}

std::string input_field(const Screen& frame) { return frame.row_text(5).substr(0, 20); }

// Records 7 and 8 differ only in the 20th character of the last name, 1 and 3 hold the same last
// name in different case, and the phone numbers of 8 and 9 begin with a text that is in no name.
const std::vector<Entry> PEOPLE = {
    {"John", "Smith", "555-0100"},                // 1
    {"Smitty", "Jones", "555-0101"},              // 2
    {"adam", "smith", "555-0102"},                // 3
    {"Ann", "Lee", "555-0103"},                   // 4
    {"Anna", "Lee", "555-0104"},                  // 5
    {"Lee", "Leeds", "555-0105"},                 // 6
    {"Bob", "Abcdefghijklmnopqrst", "555-0106"},  // 7
    {"Carl", "Abcdefghijklmnopqrsx", "0123"},     // 8
    {"Dora", "Phone", "0123-4567"},               // 9
};

// name becomes part of the test's name, where GoogleTest takes only letters, digits and
// underscores; matches holds record numbers, counted from 1 as in PEOPLE.
struct SearchCase {
    const char* name;
    std::string typed;
    std::vector<int> matches;
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << '"' << c.typed << '"'; }

class SearchMatches : public ::testing::TestWithParam<SearchCase> {};

// Enter, then "y" at each question: the matches come in record order, and
// after the last one the not-found message takes the next key.
TEST_P(SearchMatches, ShowsEachMatchingRecordOnceInOrder)
{
    const SearchCase& c = GetParam();
    ScreenRun run(PEOPLE);
    run.terminal.type(c.typed);
    run.terminal.press({key::ENTER});
    // One "y" for each match: the one after the last match leads to the message, and the "n" below
    // is just the key that dismisses it. Without a match, "n" goes to the message at once.
    for (std::size_t i = 0; i < c.matches.size(); ++i) run.terminal.press({'y'});
    run.terminal.press({'n'});

    screens::run_search_screen(run.context);

    EXPECT_EQ(shown_matches(run.terminal), c.matches);
    EXPECT_TRUE(row_begins_with(run.last_frame(), 20, NOT_FOUND));
    EXPECT_EQ(run.terminal.keys_left(), 0u);
    EXPECT_EQ(run.terminal.reads_past_script(), 0);
}

// Names are compared with their fill blanks, so "Ann " fits "Ann" in its 20 columns but not
// "Anna". "Lee" fits both names of record 6, which is still shown once. The empty string is the
// start of any name and so fits all nine.
INSTANTIATE_TEST_SUITE_P(
    Comparison, SearchMatches,
    ::testing::Values(SearchCase{"CapitalSmFindsLastNameSmithAndFirstNameSmitty", "Sm", {1, 2}},
                      SearchCase{"CaseCounts", "sm", {3}},
                      SearchCase{"FillBlanksCountAnnBlankFindsAnnNotAnna", "Ann ", {4}},
                      SearchCase{"AnnFindsAnnAndAnna", "Ann", {4, 5}},
                      SearchCase{"BothNamesMatchingShownOnce", "Lee", {4, 5, 6}},
                      SearchCase{"TwentyCharactersAgainstATwentyCharacterName", "Abcdefghijklmnopqrst", {7}},
                      SearchCase{"TheTwentyFirstCharacterIsRefused", "Abcdefghijklmnopqrstx", {7}},
                      SearchCase{"PhonesAreNeverCompared", "0123", {}},
                      SearchCase{"WholeStoredNameWithItsBlanks", "Dora                ", {9}},
                      SearchCase{"EmptyStringWalksEveryRecord", "", {1, 2, 3, 4, 5, 6, 7, 8, 9}}),
    [](const ::testing::TestParamInfo<SearchCase>& case_info) { return std::string(case_info.param.name); });

TEST(SearchScreen, EmptyPhoneBookIsNotFoundAtOnce)
{
    ScreenRun run(std::vector<Entry>{});
    // ENTER with nothing typed would match any record, so the message at once is due to the book
    // being empty; "x" dismisses it.
    run.terminal.press({key::ENTER, 'x'});
    screens::run_search_screen(run.context);

    EXPECT_TRUE(shown_matches(run.terminal).empty());
    EXPECT_TRUE(row_begins_with(run.last_frame(), 20, NOT_FOUND));
    EXPECT_EQ(run.terminal.keys_left(), 0u);
}

TEST(SearchScreen, RecordMissingFromTheFileIsAnEmptyRecord)
{
    std::string bytes = phone_book_bytes(numbered_entries(2));
    // The header takes 65 bytes, so the two records behind it stay in place while the count says
    // 3.
    bytes.replace(0, 65, header_for(3));
    ScreenRun run(bytes);
    // Three blanks are an ordinary prefix: they pass over records 1 and 2 and fit the third, which
    // reads as blanks.
    run.terminal.type("   ");
    run.terminal.press({key::ENTER, 'n'});
    screens::run_search_screen(run.context);

    EXPECT_EQ(shown_matches(run.terminal), std::vector<int>{3});
    const Screen& frame = run.terminal.frames().back();
    for (int row : {7, 8, 9}) EXPECT_EQ(frame.row_text(row), std::string(80, ' '));
}

TEST(SearchScreen, DrawsHeadingInputFieldAndFooter)
{
    ScreenRun run(PEOPLE);
    screens::run_search_screen(run.context);
    const Screen& frame = run.terminal.frame(0);

    EXPECT_EQ(frame.row_text(2), padded("This will search the first and last name of your phone book.", 80));
    EXPECT_EQ(frame.row_text(4), padded("Search String: ", 80));
    EXPECT_EQ(frame.row_text(24), padded(std::string(24, ' ') + " [ESC] - Previous Menu ", 80));
    // Checks the whole screen, so a colour that spills out of the input or the footer is caught.
    // The 24 blanks above put the footer at column 25, and its 23 characters end at 47.
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const bool input = row == 5 && column <= 20;
            const bool footer = row == 24 && column >= 25 && column < 25 + 23;
            ASSERT_EQ(attribute_at(frame, column, row), input || footer ? INPUT : TEXT)
                << "column " << column << " row " << row;
        }
    }
    EXPECT_EQ(frame.cursor_column(), 1);
    EXPECT_EQ(frame.cursor_row(), 5);
    EXPECT_EQ(frame.cursor_shape(), CURSOR_NORMAL);
}

TEST(SearchScreen, TypedCharactersAreEchoedInTheFieldUpToTwenty)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Sm%d");
    // Six characters are in the field after these two codes, so 14 of the letters typed next still
    // fit, "a" to "n".
    run.terminal.press({130, 254});
    run.terminal.type("abcdefghijklmnopq");  // two past the twentieth
    screens::run_search_screen(run.context);

    // Frame 4 follows the "d": the "%d" must appear as typed and not be taken as a format.
    const Screen& after_four = run.terminal.frame(4);
    EXPECT_EQ(input_field(after_four), "Sm%d                ");
    EXPECT_EQ(after_four.cursor_column(), 5);
    for (int column = 1; column <= 4; ++column) EXPECT_EQ(attribute_at(after_four, column, 5), INPUT);

    const Screen& full = run.last_frame();
    // The literal is split because "a" is a hex digit and would otherwise be read as part of the
    // \xfe escape.
    EXPECT_EQ(input_field(full), "Sm%d\x82\xfe"
                                 "abcdefghijklmn");
    EXPECT_EQ(full.cell(21, 5).character, ' ');
    EXPECT_EQ(attribute_at(full, 21, 5), TEXT);
    EXPECT_EQ(full.cursor_column(), 21);
    EXPECT_EQ(std::string(run.state.search_string.data()), "Sm%d\x82\xfe"
                                                           "abcdefghijklmn");
}

TEST(SearchScreen, ExtendedKeysAndControlCodesTypeNothing)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("S");
    // A scan code mistaken for a character would stand between "S" and "m", and the string would
    // no longer be "Sm".
    run.terminal.press_extended(scan::UP);
    run.terminal.press_extended(scan::F1);
    run.terminal.press_extended(scan::PAGE_DOWN);
    // 10 is a line feed and must not act as ENTER, or the "m" would not be typed into the field.
    run.terminal.press({1, 9, 10, 31, 255});
    run.terminal.type("m");
    run.terminal.press({key::ENTER, 'n'});
    screens::run_search_screen(run.context);

    EXPECT_EQ(std::string(run.state.search_string.data()), "Sm");
    EXPECT_EQ(shown_matches(run.terminal), std::vector<int>{1});
    EXPECT_EQ(input_field(run.last_frame()), padded("Sm", 20));
}

TEST(SearchScreen, BackspaceOnAnEmptyFieldDoesNothing)
{
    ScreenRun run(PEOPLE);
    run.terminal.press({key::BACKSPACE, key::BACKSPACE});
    screens::run_search_screen(run.context);
    EXPECT_TRUE(same_screen(run.terminal.frame(0), run.last_frame()));
}

TEST(SearchScreen, BackspaceAfterThreeCharactersLeavesTwo)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Smx");
    run.terminal.press({key::BACKSPACE});
    screens::run_search_screen(run.context);

    const Screen& frame = run.last_frame();
    EXPECT_EQ(input_field(frame), padded("Sm", 20));
    EXPECT_EQ(attribute_at(frame, 3, 5), INPUT);
    EXPECT_EQ(frame.cursor_column(), 3);
    EXPECT_EQ(frame.cursor_row(), 5);
    EXPECT_EQ(std::string(run.state.search_string.data()), "Sm");
}

TEST(SearchScreen, TypingAfterBackspaceSearchesTheEditedString)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Smx");
    run.terminal.press({key::BACKSPACE});
    run.terminal.type("i");
    // The string is now "Smi". Two "y" step past records 1 and 2, and "n" dismisses the message
    // that follows.
    run.terminal.press({key::ENTER, 'y', 'y', 'n'});
    screens::run_search_screen(run.context);
    EXPECT_EQ(shown_matches(run.terminal), (std::vector<int>{1, 2}));
}

TEST(SearchScreen, ShowsTheMatchWithItsStoredFieldsAndAsks)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Sm");
    run.terminal.press({key::ENTER, 'n'});
    screens::run_search_screen(run.context);
    const Screen& frame = run.last_frame();

    EXPECT_EQ(frame.row_text(7), padded("John", 80));
    EXPECT_EQ(frame.row_text(8), padded("Smith", 80));
    EXPECT_EQ(frame.row_text(9), padded("555-0100", 80));
    EXPECT_EQ(frame.row_text(17), padded("Record number 1", 80));
    EXPECT_EQ(frame.row_text(20), padded(QUESTION, 80));
    for (int column = 1; column <= 20; ++column) {
        EXPECT_EQ(attribute_at(frame, column, 7), TEXT);
        EXPECT_EQ(attribute_at(frame, column, 8), TEXT);
    }
    // Only the 15 characters of the line are black on blue; column 16 has the screen's colours
    // again.
    for (int column = 1; column <= 15; ++column) EXPECT_EQ(attribute_at(frame, column, 17), RECORD_LINE);
    EXPECT_EQ(attribute_at(frame, 16, 17), TEXT);
    EXPECT_EQ(frame.cursor_column(), 34);
    EXPECT_EQ(frame.cursor_row(), 20);
    EXPECT_EQ(frame.cursor_shape(), CURSOR_NORMAL);
    EXPECT_EQ(input_field(frame), padded("Sm", 20));
    // The form buffers hold the record as stored, blanks and all.
    EXPECT_EQ(std::string(run.phone_book.form_buffers()[0].data()), padded("John", 20));
}

TEST(SearchScreen, QuestionWaitsForYesOrNo)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Sm");
    run.terminal.press({key::ENTER, key::ENTER, key::ESC, 'x', 'j'});
    // Read as a whole and ignored. If its second code counted as "N", the screen would end there
    // and leave three keys, not two.
    run.terminal.press_extended('N');  // an extended key whose scan code is "N"'s code
    run.terminal.press({'N', 'y', 'y'});
    screens::run_search_screen(run.context);

    EXPECT_EQ(run.terminal.keys_left(), 2u);
    const std::vector<int> shown = shown_matches(run.terminal);
    // Parentheses build a list of as many 1s as there are entries; the count itself is left open,
    // since each ignored key adds a frame.
    EXPECT_EQ(shown, std::vector<int>(shown.size(), 1));
}

TEST(SearchScreen, NotFoundAfterTheLastMatchKeepsThatMatchShown)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Dor");
    run.terminal.press({key::ENTER, 'Y'});
    // Its two codes go together. Had the message taken the first one only, two codes would be left
    // and not one.
    run.terminal.press_extended(scan::PAGE_DOWN);  // one key, read as a whole
    run.terminal.press({'1'});
    screens::run_search_screen(run.context);
    const Screen& frame = run.last_frame();

    EXPECT_EQ(run.terminal.keys_left(), 1u);
    EXPECT_EQ(frame.row_text(20), padded(NOT_FOUND, 80));
    for (int column = 1; column <= 43; ++column) EXPECT_EQ(attribute_at(frame, column, 20), TEXT);
    EXPECT_EQ(frame.row_text(7), padded("Dora", 80));
    EXPECT_EQ(frame.row_text(9), padded("0123-4567", 80));
    EXPECT_EQ(frame.row_text(17), padded("Record number 9", 80));
    EXPECT_EQ(input_field(frame), padded("Dor", 20));
}

TEST(SearchScreen, LaterMatchOverwritesTheEarlierOne)
{
    // Each field of the first record is longer than the same field of the second, so any character
    // not blanked out would show behind "Bo", "B" or "1".
    ScreenRun run(std::vector<Entry>{{"Bartholomew", "Longname", "0044 20 7946 0000 ext 99"}, {"Bo", "B", "1"}});
    run.terminal.type("B");
    run.terminal.press({key::ENTER, 'y', 'n'});
    screens::run_search_screen(run.context);
    const Screen& frame = run.last_frame();

    EXPECT_EQ(frame.row_text(7), padded("Bo", 80));
    EXPECT_EQ(frame.row_text(8), padded("B", 80));
    EXPECT_EQ(frame.row_text(9), padded("1", 80));
    EXPECT_EQ(frame.row_text(17), padded("Record number 2", 80));
}

TEST(SearchScreen, EscDuringInputEndsWithoutSearching)
{
    ScreenRun run(PEOPLE);
    run.terminal.type("Sm");
    // The ENTER behind ESC stays unread, so the two letters typed are never searched for.
    run.terminal.press({key::ESC, key::ENTER});
    screens::run_search_screen(run.context);
    EXPECT_EQ(run.terminal.keys_left(), 1u);
    EXPECT_TRUE(shown_matches(run.terminal).empty());
}

TEST(SearchScreen, EveryVisitStartsWithAnEmptyField)
{
    ScreenRun run(PEOPLE);
    run.terminal.press({app::MENU_KEY_SEARCH});
    run.terminal.type("Sm");
    run.terminal.press({key::ENTER, 'n', app::MENU_KEY_SEARCH});
    // The sum is 6, and frame 6 is the screen after those six codes, the first one of the second
    // visit.
    const std::size_t frames_before_second_visit = 1 + 3 + 1 + 1;  // menu key, input, question, menu key

    app::run_main_menu(run.context);

    const Screen& second_visit = run.terminal.frame(frames_before_second_visit);
    EXPECT_EQ(input_field(second_visit), std::string(20, ' '));
    // Row 7 held the first name of the match during the first visit, so blanks here show that
    // nothing of it remains.
    EXPECT_EQ(second_visit.row_text(7), std::string(80, ' '));
    EXPECT_EQ(second_visit.cursor_column(), 1);
    EXPECT_EQ(second_visit.cursor_row(), 5);
}

}  // namespace
}  // namespace qlkp::testing
