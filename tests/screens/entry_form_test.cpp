// The entry form: its drawing, editing keys, saving, leaving, the command
// shell and a save that the file system refuses.
#include "screens/entry_form.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <string>
#include <utility>
#include <vector>

#include "console/key_codes.h"
#include "support/editing_fixture.h"

namespace qlkp::testing {
namespace {

using namespace console;

// The lengths matter: texts of 3, 3 and 8 characters put the cursor at columns 4, 4 and 9 when
// their field is current, and the expected cursors below rely on that.
const Entry ANN{"Ann", "Lee", "555-1234"};

// Opens the form on record n as the prompt would: loaded when it exists,
// empty when it is the one after the last.
void run_form_on(EditingFixture& f, int n)
{
    // The number and the texts are prepared apart: the state says which record is edited, while
    // the phone book's form buffers supply what the bars show, so both must be set before the form
    // runs.
    f.state.current_record_number = static_cast<phonebook::RecordNumber>(n);
    if (n <= f.phone_book.last_record_number())
        f.phone_book.load_record(static_cast<phonebook::RecordNumber>(n));
    else
        f.phone_book.clear_form_buffers();
    screens::run_entry_form(f.context);
}

// field runs from 0 to 2 and is not checked. The bars stand on rows 2, 4 and 6, and the widths 20,
// 20 and 25 add up to the 65 bytes of a stored record.
std::string bar_text(const Screen& screen, int field)
{
    const int widths[] = {20, 20, 25};
    return text_at(screen, 1, 2 + 2 * field, widths[field]);
}

TEST(EntryForm, DrawsLabelsBarsTextsFooterAndRecordNumber)
{
    EditingFixture f;
    f.open({ANN});
    run_form_on(f, 1);

    // Frame 0 is what the screen held when the first key was asked for; frame n is the screen
    // after n key codes, an extended key counting as two.
    const Screen& screen = f.terminal.frame(0);
    EXPECT_EQ(text_at(screen, 1, 1, 14), "First name :  ");
    EXPECT_EQ(text_at(screen, 1, 3, 13), "Last name :  ");
    EXPECT_EQ(text_at(screen, 1, 5, 19), "Phone number (h):  ");
    // The colour runs end one column before the texts read above: the first label is 12 characters
    // and a blank, and the second blank is checked for its character only.
    EXPECT_TRUE(run_has_colours(screen, 1, 1, 13, WHITE, BLUE));
    EXPECT_TRUE(run_has_colours(screen, 1, 3, 12, WHITE, BLUE));
    EXPECT_TRUE(run_has_colours(screen, 1, 5, 18, WHITE, BLUE));

    EXPECT_EQ(bar_text(screen, 0), padded("Ann", 20));
    EXPECT_EQ(bar_text(screen, 1), padded("Lee", 20));
    EXPECT_EQ(bar_text(screen, 2), padded("555-1234", 25));
    const int widths[] = {20, 20, 25};
    for (int field = 0; field < 3; ++field) {
        const int row = 2 + 2 * field;
        EXPECT_TRUE(run_has_colours(screen, 1, row, widths[field], BLACK, LIGHT_GREY)) << row;
        EXPECT_EQ(screen.cell(widths[field] + 1, row).attribute, make_attribute(LIGHT_GREY, BLUE)) << row;
    }

    EXPECT_EQ(text_at(screen, 16, 22, 43), " [F1] - save * [Shift]+[Tab] - clear field ");
    EXPECT_EQ(text_at(screen, 16, 23, 43), std::string(43, ' '));
    EXPECT_EQ(text_at(screen, 16, 24, 43), "         [ESC] - previous screen           ");
    for (int row : {22, 23, 24}) {
        EXPECT_TRUE(run_has_colours(screen, 16, row, 43, BLACK, LIGHT_GREY)) << row;
        EXPECT_EQ(background_of(screen.cell(15, row).attribute), BLUE) << row;
        EXPECT_EQ(background_of(screen.cell(59, row).attribute), BLUE) << row;
    }

    EXPECT_EQ(text_at(screen, 29, 25, 17), " Record number 1 ");
    EXPECT_TRUE(run_has_colours(screen, 30, 25, 15, YELLOW, BLUE));
    // Pairs from cursor_of are column first, then row: column 4 is just behind "Ann" on the first
    // bar.
    EXPECT_EQ(cursor_of(screen), std::pair(4, 2));
    EXPECT_EQ(screen.current_attribute(), make_attribute(BLACK, LIGHT_GREY));
    EXPECT_EQ(screen.cursor_shape(), CURSOR_NORMAL);
}

TEST(EntryForm, FullFieldTakesNoFurtherCharacter)
{
    const int widths[] = {20, 20, 25};
    for (int field = 0; field < 3; ++field) {
        SCOPED_TRACE(field);
        EditingFixture f;
        f.open({});
        for (int i = 0; i < field; ++i) f.terminal.press_extended(scan::DOWN);
        const std::string typed = "abcdefghijklmnopqrstuvwxyz";  // 26, one more than any width
        f.terminal.type(typed);
        run_form_on(f, 1);

        const int row = 2 + 2 * field;
        // The script ends without ESC or F1, so the last frame is the screen after the 26th
        // letter, taken when the form asked for one more key.
        const Screen& screen = f.terminal.frames().back();
        const std::string kept = typed.substr(0, static_cast<std::size_t>(widths[field]));
        EXPECT_EQ(f.form_text(field), kept);
        EXPECT_EQ(text_at(screen, 1, row, widths[field] + 1), kept + " ");
        EXPECT_EQ(screen.cell(widths[field] + 1, row).attribute, make_attribute(LIGHT_GREY, BLUE));
        EXPECT_EQ(cursor_of(screen), std::pair(widths[field] + 1, row));
    }
}

TEST(EntryForm, BackspaceRemovesTheLastCharacterUntilTheFieldIsEmpty)
{
    EditingFixture f;
    f.open({ANN});
    f.terminal.press({key::BACKSPACE, key::BACKSPACE, key::BACKSPACE, key::BACKSPACE});
    run_form_on(f, 1);

    const Screen& one_left = f.terminal.frame(2);
    EXPECT_EQ(bar_text(one_left, 0), padded("A", 20));
    EXPECT_EQ(cursor_of(one_left), std::pair(2, 2));
    EXPECT_TRUE(run_has_colours(one_left, 1, 2, 20, BLACK, LIGHT_GREY));

    // Frame 3 follows the press that empties the field, frame 4 the surplus one. Both must look
    // the same, with the cursor held at column 1 and not moved off the bar.
    for (std::size_t i : {3u, 4u}) {
        EXPECT_EQ(bar_text(f.terminal.frame(i), 0), std::string(20, ' ')) << i;
        EXPECT_EQ(cursor_of(f.terminal.frame(i)), std::pair(1, 2)) << i;
        EXPECT_TRUE(run_has_colours(f.terminal.frame(i), 1, 2, 20, BLACK, LIGHT_GREY)) << i;
    }
    EXPECT_EQ(f.form_text(0), "");
    EXPECT_EQ(f.form_text(1), "Lee");
}

TEST(EntryForm, ShiftTabClearsTheCurrentFieldOnly)
{
    EditingFixture f;
    f.open({{"Ann", "Lee", "1234567890123456789012345"}});
    f.terminal.press_extended(scan::DOWN);
    f.terminal.press_extended(scan::DOWN);
    f.terminal.press_extended(scan::SHIFT_TAB);
    // Three extended keys of two codes each have been read by then; the second clearing key adds
    // two more, which gives frame 8.
    const std::size_t cleared = 6;
    f.terminal.press_extended(scan::SHIFT_TAB);  // on an empty field: nothing
    f.terminal.type("9");
    run_form_on(f, 1);

    for (std::size_t i : {cleared, cleared + 2}) {
        const Screen& screen = f.terminal.frame(i);
        EXPECT_EQ(text_at(screen, 1, 6, 26), std::string(26, ' ')) << i;
        EXPECT_TRUE(run_has_colours(screen, 1, 6, 25, BLACK, LIGHT_GREY)) << i;
        EXPECT_EQ(screen.cell(26, 6).attribute, make_attribute(LIGHT_GREY, BLUE)) << i;
        EXPECT_EQ(cursor_of(screen), std::pair(1, 6)) << i;
    }
    EXPECT_EQ(bar_text(f.terminal.frames().back(), 2), padded("9", 25));
    EXPECT_EQ(f.form_text(0), "Ann");
    EXPECT_EQ(f.form_text(1), "Lee");
    EXPECT_EQ(f.form_text(2), "9");
}

// Each step is one key; the cursor after it stands behind the text of the
// field it leaves current, and the ends do not wrap around.
TEST(EntryForm, UpDownAndEnterMoveBetweenFieldsWithoutWrapping)
{
    struct Step {
        std::vector<int> codes;
        std::pair<int, int> cursor;
    };
    const std::vector<Step> steps = {
        {{EXTENDED_KEY, scan::UP}, {4, 2}},
        {{EXTENDED_KEY, scan::DOWN}, {4, 4}},
        {{key::ENTER}, {9, 6}},
        {{EXTENDED_KEY, scan::DOWN}, {9, 6}},
        {{key::ENTER}, {9, 6}},
        {{EXTENDED_KEY, scan::UP}, {4, 4}},
        {{EXTENDED_KEY, scan::UP}, {4, 2}},
        {{EXTENDED_KEY, scan::UP}, {4, 2}},
        {{key::ENTER}, {4, 4}},
    };
    EditingFixture f;
    f.open({ANN});
    std::vector<std::size_t> frame_after;
    // Running total of codes, which is also the index of the frame after a step: UP, DOWN and
    // ENTER give 2, 4 and 5, and the whole list ends at 15.
    std::size_t codes = 0;
    for (const Step& step : steps) {
        for (int code : step.codes) f.terminal.press({code});
        codes += step.codes.size();
        frame_after.push_back(codes);
    }
    // A cursor could be drawn on one bar while typing goes to another; the "x" landing behind
    // "Lee" shows that the last ENTER also changed the field being edited.
    f.terminal.type("x");
    run_form_on(f, 1);

    for (std::size_t i = 0; i < steps.size(); ++i)
        EXPECT_EQ(cursor_of(f.terminal.frame(frame_after[i])), steps[i].cursor) << "step " << i;
    EXPECT_EQ(f.form_text(0), "Ann");
    EXPECT_EQ(f.form_text(1), "Leex");
    EXPECT_EQ(bar_text(f.terminal.frames().back(), 1), padded("Leex", 20));
}

TEST(EntryForm, F1StoresTheRecordByteForByte)
{
    EditingFixture f;
    f.open({ANN, {"Bob", "Ray", "555-2"}});
    f.terminal.press_extended(scan::SHIFT_TAB);
    f.terminal.type("Robert");
    f.terminal.press({key::ENTER, key::BACKSPACE, key::BACKSPACE, key::BACKSPACE});
    f.terminal.type("Smith");
    f.terminal.press_extended(scan::F1);
    run_form_on(f, 2);

    // Comparing the whole file also proves that record 1 was not touched and that the count stays
    // 2, since record 2 was there already.
    EXPECT_EQ(f.file_bytes(), header_for(2) + slot_bytes(ANN) + slot_bytes({"Robert", "Smith", "555-2"}));
    EXPECT_EQ(f.phone_book.last_record_number(), 2);
    EXPECT_EQ(f.terminal.reads_past_script(), 0);  // F1 ended the form
    // A save leaves the form buffers empty, unlike the tests that end without F1, which still find
    // their texts there.
    for (int field = 0; field < 3; ++field) EXPECT_EQ(f.form_text(field), "") << field;
}

TEST(EntryForm, F1OnAnEmptyNewRecordStoresBlanksAndRaisesTheLast)
{
    EditingFixture f;
    f.open({ANN});
    f.terminal.press_extended(scan::F1);
    run_form_on(f, 2);

    EXPECT_EQ(f.file_bytes(), header_for(2) + slot_bytes(ANN) + std::string(65, ' '));
    EXPECT_EQ(f.phone_book.last_record_number(), 2);
}

TEST(EntryForm, EscLeavesTheStoredRecordAsItWas)
{
    EditingFixture f;
    f.open({ANN});
    const std::string before = f.file_bytes();
    f.terminal.type("xyz");
    f.terminal.press_extended(scan::SHIFT_TAB);
    f.terminal.press({key::ESC});
    f.terminal.type("q");
    run_form_on(f, 1);

    EXPECT_EQ(f.terminal.keys_left(), 1u);
    EXPECT_EQ(f.file_bytes(), before);
    EXPECT_EQ(f.phone_book.last_record_number(), 1);
}

// Every code from 32 to 254 is text, shown as its own byte and stored as
// it was typed, "%" included; 255 and the control codes are dropped.
TEST(EntryForm, TextCodesAreStoredAndShownAsTyped)
{
    EditingFixture f;
    f.open({});
    // Of these 13 codes 127, 128, 200 and 254 are kept. With the 5 characters typed next the field
    // holds 9, hence the cursor at column 10.
    f.terminal.press({127, 128, 200, 254, 255, 1, 7, 9, 12, 14, 26, 28, 31});
    f.terminal.type("%d%s%");
    f.terminal.press_extended(scan::F1);
    run_form_on(f, 1);

    const std::string stored = "\x7f\x80\xc8\xfe%d%s%";
    const Screen& typed = f.terminal.frames().back();
    EXPECT_EQ(bar_text(typed, 0), padded(stored, 20));
    EXPECT_EQ(cursor_of(typed), std::pair(10, 2));
    EXPECT_EQ(f.file_bytes(), header_for(1) + slot_bytes({stored, "", ""}));
}

TEST(EntryForm, CommandShellThenTheFormAgainWithItsUnsavedTexts)
{
    for (bool shell_starts : {true, false}) {
        SCOPED_TRACE(shell_starts);
        EditingFixture f;
        f.open({ANN});
        f.terminal.set_shell_starts(shell_starts);
        f.terminal.press_extended(scan::DOWN);
        f.terminal.press_extended(scan::DOWN);
        f.terminal.type("9");
        f.terminal.press_extended(scan::CTRL_F10);
        // Typed after the return from the shell. It goes to the first name although the phone
        // number was current before, so the form begins again at its first field.
        f.terminal.type("x");
        run_form_on(f, 1);

        ASSERT_EQ(f.terminal.shell_screens().size(), 1u);
        const Screen& shell = f.terminal.shell_screens()[0];
        EXPECT_EQ(shell.row_text(1), padded("Type \"EXIT\" to return to your address book", 80));
        for (int row = 2; row <= 25; ++row) EXPECT_EQ(shell.row_text(row), std::string(80, ' ')) << row;
        for (int row = 1; row <= 25; ++row) EXPECT_TRUE(run_has_colours(shell, 1, row, 80, LIGHT_GREY, BLACK)) << row;
        // The message is 42 characters long. The cursor goes down one row but keeps column 43, as
        // after a line feed without a carriage return.
        EXPECT_EQ(cursor_of(shell), std::pair(43, 2));

        const Screen& back = f.terminal.frames().back();
        EXPECT_EQ(text_at(back, 1, 1, 13), "First name : ");
        EXPECT_EQ(text_at(back, 16, 22, 12), " [F1] - save");
        EXPECT_EQ(text_at(back, 30, 25, 15), "Record number 1");
        EXPECT_EQ(bar_text(back, 0), padded("Annx", 20));
        EXPECT_EQ(bar_text(back, 2), padded("555-12349", 25));
        EXPECT_EQ(cursor_of(back), std::pair(5, 2));
        EXPECT_EQ(f.form_text(0), "Annx");
        EXPECT_EQ(f.form_text(2), "555-12349");
    }
}

// Holds the process's file size limit low, with SIGXFSZ ignored so an
// oversized write fails instead of ending the process, until lifted.
class FileSizeLimit {
public:
    // The signal is ignored before the limit goes down, because the default action of SIGXFSZ ends
    // the process. With it ignored, a write past the limit fails with EFBIG, which the code under
    // test can report.
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit low = saved_;
        // Only the soft limit is lowered. The hard limit stays as saved, so the process may raise
        // the soft one again without special rights.
        low.rlim_cur = bytes;
        active_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    // Undone in reverse order: the limit goes first, so that no oversized write can meet a
    // restored default handler.
    ~FileSizeLimit()
    {
        lift();
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool active() const { return active_; }
    // May be called repeatedly. The terminal, the test and the destructor each call it, and
    // active_ lets just the first call change the limit.
    void lift()
    {
        if (active_) ::setrlimit(RLIMIT_FSIZE, &saved_);
        active_ = false;
    }

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
    bool active_ = false;
};

// Lifts the limit as soon as the failure message is on the screen, so the
// next F1 can succeed, and keeps the data file as it was at that moment.
class LimitLiftingTerminal : public ScriptedTerminal {
public:
    // Keeps a reference to the limit, which therefore has to outlive the terminal; declared first
    // in the test, it is destroyed after it.
    LimitLiftingTerminal(FileSizeLimit& limit, std::string path) : limit_(limit), path_(std::move(path)) {}
    int read_key(const Screen& screen) override
    {
        // The active() test makes this happen once: after the lift, later reads with the message
        // still on the screen leave the saved bytes as they are.
        if (limit_.active() && screen.row_text(25).starts_with("Record not saved")) {
            file_at_message_ = read_bytes(path_);
            limit_.lift();
        }
        return ScriptedTerminal::read_key(screen);
    }
    const std::string& file_at_message() const { return file_at_message_; }

private:
    FileSizeLimit& limit_;
    std::string path_;
    std::string file_at_message_;
};

TEST(EntryForm, SaveThatFailsKeepsTheFormAndTheFile)
{
    TempDir dir;
    const std::string path = dir.file("QLKP10.DAT");
    const std::string before = phone_book_bytes({ANN});
    write_bytes(path, before);
    phonebook::PhoneBookFile phone_book;
    ASSERT_TRUE(phone_book.open_phone_book(path));

    // With the limit at the file's present size, the old bytes can still be rewritten, but storing
    // record 2 needs space beyond them and fails.
    FileSizeLimit limit(before.size());
    ASSERT_TRUE(limit.active());
    LimitLiftingTerminal terminal(limit, path);
    Console console(terminal);
    screens::WorkingState state;
    screens::ScreenContext context{console, phone_book, state};

    terminal.type("Zed");
    terminal.press_extended(scan::F1);  // refused by the limit
    terminal.press_extended(scan::F1);  // any key, here a whole extended one
    terminal.press_extended(scan::F1);  // saved
    state.current_record_number = 2;
    phone_book.clear_form_buffers();
    screens::run_entry_form(context);
    limit.lift();

    const Screen& drawn = terminal.frame(0);
    // Three letters, the two codes of F1 and the first code of the next extended key make 6, so
    // the message is still up while that key is half read.
    const Screen& message = terminal.frame(6);
    EXPECT_EQ(message.row_text(25), padded("Record not saved: File too large -- press any key", 80));
    EXPECT_EQ(bar_text(message, 0), padded("Zed", 20));
    EXPECT_EQ(bar_text(message, 1), std::string(20, ' '));
    for (int row = 1; row < 25; ++row) EXPECT_EQ(message.row_text(row), terminal.frame(5).row_text(row)) << row;
    // A header already raised to 2 would differ here, so a refused save must not change the count
    // in the file either.
    EXPECT_EQ(terminal.file_at_message(), before);

    const Screen& restored = terminal.frames().back();
    for (int column = 1; column <= 80; ++column)
        EXPECT_EQ(restored.cell(column, 25), drawn.cell(column, 25)) << column;
    EXPECT_EQ(bar_text(restored, 0), padded("Zed", 20));
    EXPECT_EQ(cursor_of(restored), std::pair(4, 2));
    EXPECT_EQ(restored.current_attribute(), make_attribute(BLACK, LIGHT_GREY));

    EXPECT_EQ(terminal.reads_past_script(), 0);  // the last F1 saved and ended the form
    EXPECT_EQ(read_bytes(path), header_for(2) + slot_bytes(ANN) + slot_bytes({"Zed", "", ""}));
    EXPECT_EQ(phone_book.last_record_number(), 2);
}

}  // namespace
}  // namespace qlkp::testing
