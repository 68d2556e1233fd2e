// The record entry form: drawing, the key loop, saving and the command shell.
// Typed text only ever reaches the screen as a "%s" value, never as a format.
#include "screens/entry_form.h"

#include <cstring>
#include <string>

#include "console/key_codes.h"
#include "phonebook/record_layout.h"
#include "screens/drawing.h"
#include "screens/field_editing.h"

namespace qlkp::screens {

using namespace console;
using phonebook::FIELD_WIDTHS;
using phonebook::FORM_FIELDS;

namespace {

constexpr int FIELD_COLUMN = 1;
// The input bars lie on rows 2, 4 and 6, each under its label on rows 1, 3 and 5.
constexpr int FIRST_INPUT_ROW = 2;
constexpr int ROWS_PER_FIELD = 2;
constexpr int RECORD_NUMBER_LINE_COLUMN = 30;
constexpr int STATUS_ROW = 25;

void write_blanks(Console& console, int count)
{
    if (count > 0) console.write_text("%s", {std::string(static_cast<std::size_t>(count), ' ')});
}

int input_row_of(int field) { return FIRST_INPUT_ROW + ROWS_PER_FIELD * field; }

// The failure line must end before column 80: a character there would wrap
// past row 25 and scroll the whole form.
std::string save_failure_line(const std::string& reason)
{
    const std::string before = "Record not saved: ";
    const std::string after = " -- press any key";
    // With 80 columns, 79 - 18 - 17 leaves 44 characters for the reason. A longer one is cut
    // there, a shorter one goes in whole.
    const std::size_t room = static_cast<std::size_t>(SCREEN_COLUMNS - 1) - before.size() - after.size();
    return before + reason.substr(0, room) + after;
}

}  // namespace

// Both key handlers answer whether the form goes on, so the loop ends on the first false: ESC,
// LEAVE_PROGRAM or a save that worked.
void EntryForm::run()
{
    draw_entry_form();
    for (;;) {
        const int key = context_.console.read_key();
        const bool goes_on = key == EXTENDED_KEY ? handle_extended_key(context_.console.read_key())
                                                 : handle_ordinary_key(key);
        if (!goes_on) return;
    }
}

// Sets up mode, colours and cursor from nothing, so it serves both the first drawing and the
// return from the shell. The texts come from the form buffers, so what was typed before the shell
// is shown again.
void EntryForm::draw_entry_form()
{
    Console& console = context_.console;
    console.set_text_mode(TEXT_MODE_COLOUR_80X25);
    console.set_background(BLUE);
    console.clear_screen();

    console.set_foreground(WHITE);
    write_at(console, 1, 1, "First name : ");
    write_at(console, 1, 3, "Last name : ");
    write_at(console, 1, 5, "Phone number (h): ");

    console.set_foreground(BLACK);
    console.set_background(LIGHT_GREY);
    write_at(console, 16, 22, " [F1] - save * [Shift]+[Tab] - clear field ");
    write_at(console, 16, 23, "                                           ");
    write_at(console, 16, 24, "         [ESC] - previous screen           ");

    console.move_cursor(FIELD_COLUMN, FIRST_INPUT_ROW);
    // Each bar leaves the cursor two rows further down, which puts the three on rows 2, 4 and 6
    // without moving it here. The texts need a loop of their own afterwards, since they are
    // written over the blanks.
    for (int field = 0; field < FORM_FIELDS; ++field) draw_input_bar(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    for (int field = 0; field < FORM_FIELDS; ++field) {
        console.move_cursor(FIELD_COLUMN, input_row_of(field));
        console.write_text("%s", {context_.phone_book.form_buffers()[static_cast<std::size_t>(field)].data()});
    }

    draw_record_number_line();

    // The input bars' colours stay in force while editing, so echoed
    // characters and blanked cells match the bars.
    console.set_foreground(BLACK);
    console.set_background(LIGHT_GREY);
    current_field_ = 0;
    current_row_ = FIRST_INPUT_ROW;
    // Field 0's text is already on the screen. Writing it again brings the cursor back behind it
    // from the record number line.
    write_current_text();
}

// Leaves yellow on blue in force, so a caller that goes on to editing must set the input colours
// again.
void EntryForm::draw_record_number_line()
{
    Console& console = context_.console;
    console.set_foreground(YELLOW);
    console.set_background(BLUE);
    console.move_cursor(RECORD_NUMBER_LINE_COLUMN, STATUS_ROW);
    console.write_text("Record number %d", {context_.state.current_record_number});
}

void EntryForm::draw_input_bar(int width)
{
    Console& console = context_.console;
    console.move_cursor(FIELD_COLUMN, console.cursor_row());
    write_blanks(console, width);
    console.write_text("\n\n");
}

// Does not check for the last field: callers do that first. Row and field change together, so
// current_row_ stays equal to input_row_of(current_field_).
void EntryForm::next_field()
{
    current_row_ += ROWS_PER_FIELD;
    ++current_field_;
    write_current_text();
}

// Callers make sure that current_field_ is above 0, or it would become a negative index into the
// form buffers.
void EntryForm::previous_field()
{
    current_row_ -= ROWS_PER_FIELD;
    --current_field_;
    write_current_text();
}

// Leaves the cursor right behind the current field's text.
void EntryForm::write_current_text()
{
    context_.console.move_cursor(FIELD_COLUMN, current_row_);
    if (current_length() > 0) context_.console.write_text("%s", {current_text()});
}

// The caller must have checked that the character and its terminator fit. With "Ann" in the
// buffer, the character goes to index 3 and the '\0' to index 4. The echo appears wherever the
// cursor is, so it has to stand behind the field's text.
void EntryForm::append_to_field(int field, char c)
{
    auto& buffer = context_.phone_book.form_buffers()[static_cast<std::size_t>(field)];
    const std::size_t length = ::strnlen(buffer.data(), buffer.size());
    buffer[length] = c;
    buffer[length + 1] = '\0';
    const char shown[2] = {c, '\0'};
    context_.console.write_text("%s", {shown});
}

bool EntryForm::handle_ordinary_key(int key)
{
    switch (key) {
    case key::BACKSPACE: erase_last_character(); return true;
    case key::ENTER:
        if (current_field_ < FORM_FIELDS - 1) next_field();
        return true;
    case key::ESC:
    case LEAVE_PROGRAM: return false;
    default: break;
    }
    // A byte that cannot be stored, or one typed into a full field, is dropped without a sign, and
    // the form goes on.
    if (phonebook::is_storable_field_byte(key) && current_length() < current_width())
        append_to_field(current_field_, static_cast<char>(key));
    return true;
}

bool EntryForm::handle_extended_key(int scan_code)
{
    switch (scan_code) {
    case scan::SHIFT_TAB: clear_current_field(); return true;
    // The answer is turned round: a saved record ends the form, a failed save keeps it open.
    case scan::F1: return !save();
    case scan::UP:
        if (current_field_ > 0) previous_field();
        return true;
    case scan::DOWN:
        if (current_field_ < FORM_FIELDS - 1) next_field();
        return true;
    case scan::CTRL_F10:
        open_command_shell();
        // The shell leaves its own output on the screen, so the whole form is drawn anew, which
        // also makes field 0 current again.
        draw_entry_form();
        return true;
    default: return true;
    }
}

void EntryForm::erase_last_character()
{
    const int length = current_length();
    // An empty field has nothing to erase: going on would blank a cell outside the text and write
    // at index -1.
    if (length == 0) return;
    erase_left_of_cursor(context_.console);
    current_text()[length - 1] = '\0';
}

void EntryForm::clear_current_field()
{
    // Taken before the buffer is cleared, since afterwards it would be 0 and the old text would
    // stay on the screen.
    const int length = current_length();
    context_.phone_book.clear_form_buffer(current_field_);
    context_.console.move_cursor(FIELD_COLUMN, current_row_);
    write_blanks(context_.console, length);
    context_.console.move_cursor(FIELD_COLUMN, current_row_);
}

// True when the record is on the disk. A failed save keeps the typed texts
// and lets the user try again or leave.
bool EntryForm::save()
{
    // Only the number is passed, because the typed texts are already in the phone book's form
    // buffers. The record number prompt set it before it ran the form.
    const auto saved = context_.phone_book.save_record(context_.state.current_record_number);
    if (saved) return true;
    show_save_failure(saved.reason());
    return false;
}

// Borrows the record number's row for the message, waits for a key, then restores the row, the
// input colours and the cursor, so that typing goes on where it stopped.
void EntryForm::show_save_failure(const std::string& reason)
{
    Console& console = context_.console;
    console.set_foreground(YELLOW);
    console.set_background(BLUE);
    console.move_cursor(1, STATUS_ROW);
    console.clear_to_end_of_line();
    console.write_text("%s", {save_failure_line(reason)});
    if (console.read_key() == EXTENDED_KEY) console.read_key();  // a whole extended key

    // The row's blanks as the form draws them: text mode colours on blue.
    console.set_text_mode(TEXT_MODE_COLOUR_80X25);
    console.set_background(BLUE);
    console.move_cursor(1, STATUS_ROW);
    console.clear_to_end_of_line();
    draw_record_number_line();
    console.set_foreground(BLACK);
    console.set_background(LIGHT_GREY);
    // Behind the text again: three characters put the cursor in column 4.
    console.move_cursor(FIELD_COLUMN + current_length(), current_row_);
}

void EntryForm::open_command_shell()
{
    Console& console = context_.console;
    console.set_foreground(LIGHT_GREY);
    console.set_background(BLACK);
    console.clear_screen();
    console.write_text("Type \"EXIT\" to return to your address book\n");
    // Whether a shell ran or not, the form comes back the same way: the
    // screen has no place for the reason.
    static_cast<void>(console.run_command_shell());
}

char* EntryForm::current_text()
{
    return context_.phone_book.form_buffers()[static_cast<std::size_t>(current_field_)].data();
}

// Counted from the buffer on each call, so there is no separate length to keep in step when a text
// changes.
int EntryForm::current_length() { return static_cast<int>(::strnlen(current_text(), phonebook::FORM_BUFFER_SIZE)); }

int EntryForm::current_width() const { return FIELD_WIDTHS[static_cast<std::size_t>(current_field_)]; }

void run_entry_form(ScreenContext& context) { EntryForm(context).run(); }

}  // namespace qlkp::screens
