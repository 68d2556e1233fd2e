// The search screen: its drawing, the search string input and the scan.
#include "screens/search_screen.h"

#include <cstring>
#include <string_view>

#include "console/key_codes.h"
#include "phonebook/name_match.h"
#include "phonebook/record_layout.h"
#include "screens/drawing.h"
#include "screens/field_editing.h"
#include "screens/stored_text.h"

namespace qlkp::screens {

using namespace console;

namespace {

// Reads one key as a whole: an extended key's scan code is read with it.
int read_whole_key(Console& console)
{
    const int key = console.read_key();
    // The scan code is dropped and EXTENDED_KEY itself returned. Left unread, it would come back
    // as the next key and could pass for a letter in answer to the question.
    if (key == EXTENDED_KEY) console.read_key();
    return key;
}

}  // namespace

// Typing fills the search string, then the scan walks the records with it. Leaving the input with
// ESC skips the scan.
void SearchScreen::run()
{
    context_.state.search_string.fill('\0');
    draw_screen();
    if (read_search_string()) scan_and_show_matches();
}

void SearchScreen::draw_screen()
{
    // Goes first because it clears the whole screen.
    draw_heading();
    draw_input_field();
    console().set_cursor_shape(CURSOR_NORMAL);
    draw_footer();
    // The footer left the cursor behind its own text, and typed characters are echoed wherever the
    // cursor is.
    console().move_cursor(INPUT_COLUMN, INPUT_ROW);
}

void SearchScreen::draw_heading()
{
    set_colours(console(), YELLOW, BLUE);
    console().clear_screen();
    write_at(console(), 1, 2, SEARCH_HEADING_START);
    console().write_text(SEARCH_HEADING_END);
    write_at(console(), 1, 4, SEARCH_LABEL);
}

void SearchScreen::draw_input_field()
{
    console().move_cursor(INPUT_COLUMN, INPUT_ROW);
    set_colours(console(), BLACK, LIGHT_GREY);
    // As many blanks as append_character accepts characters, so the echo stays inside the field.
    for (int i = 0; i < SEARCH_MAX; ++i) console().write_text(" ");
}

// Set last, so the input that follows is echoed in the field's colours.
void SearchScreen::draw_footer()
{
    set_colours(console(), BLACK, LIGHT_GREY);
    write_at(console(), 25, 24, SEARCH_FOOTER);
}

bool SearchScreen::read_search_string()
{
    for (;;) {
        const int key = console().read_key();
        if (key == key::ESC || key == LEAVE_PROGRAM) return false;
        // Enter is taken at any length: with nothing typed, the scan runs with an empty search
        // text.
        if (key == key::ENTER) return true;
        if (key == key::BACKSPACE) {
            erase_last_character();
        } else if (key == EXTENDED_KEY) {
            console().read_key();  // its scan code is no character
        } else if (phonebook::is_storable_field_byte(key)) {
            append_character(key);
        }
    }
}

void SearchScreen::append_character(int code)
{
    const int length = search_length();
    if (length >= SEARCH_MAX) return;
    const char character = static_cast<char>(code);
    // No terminator is written: the bytes behind the text are still zero from the fill in run() or
    // from an erase.
    context_.state.search_string[static_cast<std::size_t>(length)] = character;
    console().write_text("%s", {std::string_view(&character, 1)});
}

void SearchScreen::erase_last_character()
{
    const int length = search_length();
    if (length == 0) return;
    erase_left_of_cursor(console());
    context_.state.search_string[static_cast<std::size_t>(length - 1)] = '\0';
}

// Shows one match at a time and goes on from there as long as the user wants. The not-found
// message also ends a search that has shown matches, once no further one is left.
void SearchScreen::scan_and_show_matches()
{
    scan_position_ = 1;
    context_.phone_book.read_ahead(1, context_.phone_book.last_record_number());
    for (;;) {
        if (!scan_to_next_match()) {
            show_not_found();
            return;
        }
        // The scan has already moved on: a match in record 7 leaves the position at 8, so 7 is
        // shown and the next scan starts at 8.
        show_match(static_cast<phonebook::RecordNumber>(scan_position_ - 1));
        if (!wants_to_search_again()) return;
    }
}

// Reads records from the scan position on; true once one matches, with the
// scan position just past it.
bool SearchScreen::scan_to_next_match()
{
    // An empty phone book has last record 0, so the loop does not run and the answer is false at
    // once.
    while (scan_position_ <= context_.phone_book.last_record_number()) {
        context_.phone_book.read_record_fields(scan_position_);
        const bool matched = record_matches();
        // Moves on before the match is reported, or searching again would find the same record
        // each time.
        ++scan_position_;
        if (matched) return true;
    }
    return false;
}

// Tests the record that read_record_fields has just put in the form buffers. The names are passed
// at their full field widths, the search text at its typed length.
bool SearchScreen::record_matches() const
{
    const std::string_view search(context_.state.search_string.data(), static_cast<std::size_t>(search_length()));
    const phonebook::FormBuffers& fields = context_.phone_book.form_buffers();
    return phonebook::name_begins_with({fields[0].data(), phonebook::FIRST_NAME_WIDTH},
                                       {fields[1].data(), phonebook::LAST_NAME_WIDTH}, search);
}

void SearchScreen::show_match(phonebook::RecordNumber n)
{
    // The scan stopped at the match, so the buffers still hold its fields, in the order of the
    // rows below: first name, last name, phone.
    const phonebook::FormBuffers& fields = context_.phone_book.form_buffers();
    set_colours(console(), YELLOW, BLUE);
    const int rows[] = {FIRST_NAME_ROW, LAST_NAME_ROW, PHONE_ROW};
    for (std::size_t field = 0; field < std::size(rows); ++field) {
        console().move_cursor(1, rows[field]);
        console().write_text("%s", {stored_text(fields[field])});
    }
    set_colours(console(), BLACK, BLUE);
    console().move_cursor(1, RECORD_NUMBER_ROW);
    console().write_text(RECORD_NUMBER_LINE, {static_cast<int>(n)});
    set_colours(console(), YELLOW, BLUE);
    write_at(console(), 1, QUESTION_ROW, SEARCH_AGAIN_QUESTION);
}

bool SearchScreen::wants_to_search_again()
{
    // Any other key, ESC included, is ignored and the question stays open. LEAVE_PROGRAM counts as
    // a no.
    for (;;) {
        const int key = read_whole_key(console());
        if (key == 'Y' || key == 'y') return true;
        if (key == 'N' || key == 'n' || key == LEAVE_PROGRAM) return false;
    }
}

void SearchScreen::show_not_found()
{
    // The message starts on the question's row, over the question if one was asked.
    console().move_cursor(1, QUESTION_ROW);
    set_colours(console(), YELLOW, BLUE);
    console().write_text(NOT_FOUND_MESSAGE);
    // Keeps the message up until a key is pressed, and takes in an extended key's scan code so
    // that it does not reach the next screen.
    read_whole_key(console());
}

int SearchScreen::search_length() const { return static_cast<int>(stored_text(context_.state.search_string).size()); }

void run_search_screen(ScreenContext& context) { SearchScreen(context).run(); }

}  // namespace qlkp::screens
