// The record number prompt: up to three digits, tested against the records
// that exist and the one that may be added after them.
#include "screens/record_number_prompt.h"

#include <cstring>

#include "console/key_codes.h"
#include "screens/drawing.h"
#include "screens/entry_form.h"

namespace qlkp::screens {

using namespace console;

namespace {

// Where the three digits are typed.
constexpr int INPUT_AREA_COLUMN = 41;
constexpr int INPUT_AREA_ROW = 3;

bool is_digit(int key) { return key >= '0' && key <= '9'; }

int value_of_digits(const char* digits)
{
    int value = 0;
    for (const char* d = digits; *d != '\0'; ++d) value = value * 10 + (*d - '0');
    return value;
}

}  // namespace

void RecordNumberPrompt::run()
{
    draw();
    for (;;) {
        const std::optional<int> n = read_record_number();
        if (!n) return;
        if (!is_valid_record_number(*n)) {
            clear_record_number_input();
            continue;
        }
        open_record(static_cast<phonebook::RecordNumber>(*n));
        draw();
    }
}

void RecordNumberPrompt::draw()
{
    Console& console = context_.console;
    console.set_cursor_shape(CURSOR_NORMAL);
    console.set_foreground(YELLOW);
    console.set_background(BLUE);
    console.clear_screen();
    console.move_cursor(2, 2);
    console.write_text("Last record entered is %d", {context_.phone_book.last_record_number()});
    write_at(console, 2, 3, "Enter record number to add or change : ");

    // The input area's colours stay in force, so echoed digits match it.
    console.set_foreground(BLACK);
    console.set_background(LIGHT_GREY);
    write_at(console, 27, 24, " [ESC] - previous screen ");
    clear_record_number_input();
}

void RecordNumberPrompt::clear_record_number_input()
{
    Console& console = context_.console;
    context_.state.record_number_input.fill('\0');
    write_at(console, INPUT_AREA_COLUMN, INPUT_AREA_ROW, "   ");
    console.move_cursor(INPUT_AREA_COLUMN, INPUT_AREA_ROW);
}

// An extended key's 0 and scan code arrive here as two ordinary codes; only
// digits, Backspace, Enter and ESC mean anything.
std::optional<int> RecordNumberPrompt::read_record_number()
{
    auto& input = context_.state.record_number_input;
    for (;;) {
        const int key = context_.console.read_key();
        if (key == key::ESC || key == LEAVE_PROGRAM) return std::nullopt;
        if (key == key::ENTER) {
            const int n = value_of_digits(input.data());
            context_.state.current_record_number = static_cast<phonebook::RecordNumber>(n);
            input.fill('\0');
            return n;
        }
        if (key == key::BACKSPACE) {
            clear_record_number_input();
        } else if (is_digit(key)) {
            append_digit(static_cast<char>(key));
        }
    }
}

void RecordNumberPrompt::append_digit(char digit)
{
    auto& input = context_.state.record_number_input;
    const std::size_t typed = std::strlen(input.data());
    if (typed >= RECORD_NUMBER_DIGITS) return;
    input[typed] = digit;
    const char shown[2] = {digit, '\0'};
    context_.console.write_text("%s", {shown});
}

bool RecordNumberPrompt::is_valid_record_number(int n) const
{
    const int last = context_.phone_book.last_record_number();
    return n >= 1 && n <= phonebook::MAX_RECORD_NUMBER && n <= last + 1;
}

// A stored record is loaded for changing; the one after the last starts empty.
void RecordNumberPrompt::open_record(phonebook::RecordNumber n)
{
    if (n <= context_.phone_book.last_record_number())
        context_.phone_book.load_record(n);
    else
        context_.phone_book.clear_form_buffers();
    run_entry_form(context_);
}

void run_record_number_prompt(ScreenContext& context) { RecordNumberPrompt(context).run(); }

}  // namespace qlkp::screens
