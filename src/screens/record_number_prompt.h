// The record number prompt: the first screen of "write to my phone book",
// which chooses the record and runs the entry form on it.
#pragma once

#include <optional>

#include "phonebook/record_layout.h"
#include "screens/screen_context.h"

namespace qlkp::screens {

class RecordNumberPrompt {
public:
    explicit RecordNumberPrompt(ScreenContext& context) : context_(context) {}

    // Until ESC: draws the prompt, takes a number and runs the entry form on
    // each valid one.
    void run();
    void draw();
    // Empties the input and its three cells; the cursor waits at their start.
    void clear_record_number_input();

private:
    // The typed number on Enter, or nothing on ESC.
    std::optional<int> read_record_number();
    void append_digit(char digit);
    bool is_valid_record_number(int n) const;
    void open_record(phonebook::RecordNumber n);

    ScreenContext& context_;
};

void run_record_number_prompt(ScreenContext& context);

}  // namespace qlkp::screens
