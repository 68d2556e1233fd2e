// The record number prompt: its drawing, the numbers it takes and refuses,
// and its keys.
#include "screens/record_number_prompt.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

#include "console/key_codes.h"
#include "support/editing_fixture.h"

namespace qlkp::testing {
namespace {

using namespace console;

bool shows_entry_form(const Screen& screen) { return screen.row_text(1).starts_with("First name : "); }

bool shows_empty_input(const Screen& screen)
{
    // The input takes columns 41 to 43 of row 3. Blank text alone could also be a prompt without
    // its bar, so the colours and the cursor at the first column count too.
    return text_at(screen, 41, 3, 3) == "   " && run_has_colours(screen, 41, 3, 3, BLACK, LIGHT_GREY) &&
           cursor_of(screen) == std::pair(41, 3);
}

TEST(RecordNumberPrompt, DrawsTextsColoursAndEmptyInput)
{
    EditingFixture f;
    f.open(numbered_entries(7));
    screens::run_record_number_prompt(f.context);

    const Screen& screen = f.terminal.frame(0);
    EXPECT_EQ(text_at(screen, 1, 2, 26), " Last record entered is 7 ");
    EXPECT_EQ(text_at(screen, 1, 3, 44), " Enter record number to add or change :     ");
    EXPECT_TRUE(run_has_colours(screen, 1, 1, 80, YELLOW, BLUE));
    // The colour check stops at column 40 and goes on at 44, because the three columns between
    // belong to the input bar; 37 columns from 44 end at column 80.
    EXPECT_TRUE(run_has_colours(screen, 1, 3, 40, YELLOW, BLUE));
    EXPECT_TRUE(run_has_colours(screen, 44, 3, 37, YELLOW, BLUE));
    EXPECT_TRUE(shows_empty_input(screen));
    EXPECT_EQ(text_at(screen, 26, 24, 27), "  [ESC] - previous screen  ");
    EXPECT_TRUE(run_has_colours(screen, 27, 24, 25, BLACK, LIGHT_GREY));
    EXPECT_TRUE(run_has_colours(screen, 26, 24, 1, YELLOW, BLUE));
    EXPECT_TRUE(run_has_colours(screen, 52, 24, 1, YELLOW, BLUE));
    EXPECT_EQ(screen.cursor_shape(), CURSOR_NORMAL);
    EXPECT_EQ(screen.current_attribute(), make_attribute(BLACK, LIGHT_GREY));
}

struct NumberCase {
    int last;
    const char* typed;
    int opens;  // the record the form is opened on, 0 when refused
};

// GoogleTest finds this overload by argument-dependent lookup and prints a failing case with it
// instead of the raw bytes of the struct.
void PrintTo(const NumberCase& c, std::ostream* out) { *out << "last " << c.last << ", typed \"" << c.typed << "\""; }

class RecordNumbers : public ::testing::TestWithParam<NumberCase> {};

TEST_P(RecordNumbers, OpensValidRecordsAndRefusesTheRest)
{
    const NumberCase c = GetParam();
    EditingFixture f;
    f.open(numbered_entries(c.last));
    f.terminal.type(c.typed);
    f.terminal.press({key::ENTER});
    screens::run_record_number_prompt(f.context);

    // Codes typed before ENTER: "007" gives 3, so frame 3 is still the prompt with its digits and
    // frame 4 is the first screen after ENTER.
    const std::size_t enter = std::string_view(c.typed).size();
    const Screen& after_enter = f.terminal.frame(enter + 1);
    if (c.opens == 0) {
        EXPECT_FALSE(shows_entry_form(after_enter));
        EXPECT_TRUE(shows_empty_input(after_enter));
        // After a refusal there is one more read, at the emptied prompt. For "9" that makes frames
        // 0, 1 and 2.
        EXPECT_EQ(f.terminal.frames().size(), enter + 2);
        return;
    }
    ASSERT_TRUE(shows_entry_form(after_enter));
    EXPECT_EQ(text_at(after_enter, 30, 25, 20), padded("Record number " + std::to_string(c.opens), 20));
    // With 7 records, 7 shows "First7" and "555-1007", while 8 is the next free number and opens
    // with blank bars.
    const bool stored = c.opens <= c.last;
    EXPECT_EQ(text_at(after_enter, 1, 2, 8), stored ? padded("First" + std::to_string(c.opens), 8) : "        ");
    EXPECT_EQ(text_at(after_enter, 1, 6, 8), stored ? padded("555-" + std::to_string(1000 + c.opens), 8) : "        ");
    // ESC leaves the form; the prompt comes back empty.
    EXPECT_TRUE(shows_empty_input(f.terminal.frame(enter + 2)));
    // Opening the form on a new record and leaving it must not count as adding it: 8 opened on 7
    // records still leaves 7.
    EXPECT_EQ(f.phone_book.last_record_number(), c.last);
}

// A number is taken from 1 up to one past the last record, but not above 500: with 7 records 8
// opens and 9 does not, and with 500 records 501 is refused. Leading zeros change nothing, so
// "007" is 7.
INSTANTIATE_TEST_SUITE_P(LastRecordNumbers, RecordNumbers,
                         ::testing::Values(NumberCase{0, "1", 1}, NumberCase{0, "", 0}, NumberCase{0, "0", 0},
                                           NumberCase{0, "2", 0}, NumberCase{7, "1", 1}, NumberCase{7, "7", 7},
                                           NumberCase{7, "8", 8}, NumberCase{7, "9", 0}, NumberCase{7, "007", 7},
                                           NumberCase{7, "000", 0}, NumberCase{7, "500", 0}, NumberCase{500, "1", 1},
                                           NumberCase{500, "500", 500}, NumberCase{500, "501", 0},
                                           NumberCase{500, "999", 0}));

TEST(RecordNumberPrompt, FourthDigitIsNeitherStoredNorShown)
{
    EditingFixture f;
    f.open(numbered_entries(500));
    f.terminal.type("1234");
    f.terminal.press({key::ENTER});
    screens::run_record_number_prompt(f.context);

    // Frame 4 follows the fourth digit. Four columns are read so that a "4" put behind the
    // three-column bar would show.
    const Screen& after_fourth = f.terminal.frame(4);
    EXPECT_EQ(text_at(after_fourth, 41, 3, 4), "123 ");
    EXPECT_TRUE(run_has_colours(after_fourth, 44, 3, 1, YELLOW, BLUE));
    EXPECT_EQ(cursor_of(after_fourth), std::pair(44, 3));
    EXPECT_EQ(text_at(f.terminal.frame(5), 30, 25, 17), "Record number 123");
}

TEST(RecordNumberPrompt, BackspaceClearsEveryDigit)
{
    EditingFixture f;
    f.open(numbered_entries(7));
    f.terminal.type("12");
    f.terminal.press({key::BACKSPACE});
    f.terminal.type("3");
    f.terminal.press({key::ENTER});
    screens::run_record_number_prompt(f.context);

    EXPECT_TRUE(shows_empty_input(f.terminal.frame(3)));
    // Had one digit survived the BACKSPACE, the number would be 13, which a book of 7 records
    // refuses.
    EXPECT_EQ(text_at(f.terminal.frame(5), 30, 25, 15), "Record number 3");
}

TEST(RecordNumberPrompt, EscWithDigitsTypedLeavesAtOnce)
{
    EditingFixture f;
    f.open(numbered_entries(7));
    f.terminal.type("5");
    f.terminal.press({key::ESC, key::ENTER});
    screens::run_record_number_prompt(f.context);

    EXPECT_EQ(f.terminal.keys_left(), 1u);
    EXPECT_EQ(f.form_text(0), "");
}

// The 0 of an extended key is ignored on its own; the code after it is read
// as an ordinary key.
TEST(RecordNumberPrompt, ExtendedKeyCodesAreOrdinaryCodes)
{
    EditingFixture f;
    f.open(numbered_entries(7));
    f.terminal.press({EXTENDED_KEY, '5', EXTENDED_KEY, scan::F1, key::ENTER});
    screens::run_record_number_prompt(f.context);

    // Five single codes lead to frame 5. The scan code of F1 adds no digit, since the form opens
    // on record 5.
    EXPECT_EQ(text_at(f.terminal.frame(5), 30, 25, 15), "Record number 5");
}

TEST(RecordNumberPrompt, DrawsAgainWithTheRecordJustAdded)
{
    EditingFixture f;
    f.open({});
    f.terminal.type("1");
    f.terminal.press({key::ENTER});
    f.terminal.type("Ann");
    f.terminal.press_extended(scan::F1);
    // Typed at the prompt that returns after the save, so the last frame proves that it was drawn
    // anew and takes digits again.
    f.terminal.type("1");
    screens::run_record_number_prompt(f.context);

    const Screen& again = f.terminal.frames().back();
    EXPECT_EQ(text_at(again, 2, 2, 25), "Last record entered is 1 ");
    EXPECT_EQ(text_at(again, 41, 3, 3), "1  ");
    EXPECT_EQ(f.file_bytes(), header_for(1) + slot_bytes({"Ann", "", ""}));
}

}  // namespace
}  // namespace qlkp::testing
