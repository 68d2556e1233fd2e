// The record entry form: the three fields of the current record, edited at
// their ends, saved with F1 or left with ESC.
#pragma once

#include <string>

#include "screens/screen_context.h"

namespace qlkp::screens {

class EntryForm {
public:
    explicit EntryForm(ScreenContext& context) : context_(context) {}

    // Draws the form and edits it until F1 has saved the record or ESC.
    void run();

    // The whole form from the form buffers, with field 0 current.
    void draw_entry_form();
    // Blanks width cells from column 1 of the cursor's row, then moves two
    // rows down to where the next bar begins.
    void draw_input_bar(int width);
    void next_field();
    void append_to_field(int field, char c);
    // Hands the terminal to the user's shell and draws the form again after.
    void open_command_shell();

    int current_field() const { return current_field_; }
    int current_row() const { return current_row_; }

private:
    // False once the key has ended the form.
    bool handle_ordinary_key(int key);
    bool handle_extended_key(int scan_code);
    void erase_last_character();
    void clear_current_field();
    void previous_field();
    void write_current_text();
    bool save();
    void show_save_failure(const std::string& reason);
    void draw_record_number_line();

    char* current_text();
    int current_length();
    int current_width() const;

    ScreenContext& context_;
    int current_field_ = 0;
    int current_row_ = 2;  // of field 0's input bar
};

void run_entry_form(ScreenContext& context);

}  // namespace qlkp::screens
