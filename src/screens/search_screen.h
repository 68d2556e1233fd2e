// The search screen: a search string typed by the user, then the records
// whose first or last name begins with it, one at a time.
#pragma once

#include "screens/screen_context.h"

namespace qlkp::screens {

inline constexpr const char* SEARCH_HEADING_START = "This will search the first and last name ";
inline constexpr const char* SEARCH_HEADING_END = "of your phone book.";
inline constexpr const char* SEARCH_LABEL = "Search String: ";
inline constexpr const char* SEARCH_FOOTER = " [ESC] - Previous Menu ";
inline constexpr const char* RECORD_NUMBER_LINE = "Record number %d";
inline constexpr const char* SEARCH_AGAIN_QUESTION = "Search again for same occurrence?";
inline constexpr const char* NOT_FOUND_MESSAGE = "Search string not found -- Press any key...";

inline constexpr int INPUT_COLUMN = 1;
inline constexpr int INPUT_ROW = 5;
inline constexpr int FIRST_NAME_ROW = 7;
inline constexpr int LAST_NAME_ROW = 8;
inline constexpr int PHONE_ROW = 9;
inline constexpr int RECORD_NUMBER_ROW = 17;
inline constexpr int QUESTION_ROW = 20;

class SearchScreen {
public:
    explicit SearchScreen(ScreenContext& context) : context_(context) {}

    // Draws the screen, takes the search string and, unless ESC ends the
    // input, shows the matches until the user stops or none is left.
    void run();

private:
    void draw_screen();
    void draw_heading();
    void draw_input_field();
    void draw_footer();
    bool read_search_string();  // false on ESC
    void append_character(int code);
    void erase_last_character();
    void scan_and_show_matches();
    bool scan_to_next_match();
    bool record_matches() const;
    void show_match(phonebook::RecordNumber n);
    bool wants_to_search_again();
    void show_not_found();
    int search_length() const;
    console::Console& console() { return context_.console; }

    ScreenContext& context_;
    phonebook::RecordNumber scan_position_ = 1;
};

void run_search_screen(ScreenContext& context);

}  // namespace qlkp::screens
