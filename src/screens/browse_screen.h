// The browse screen: the phone book twenty records to a page, a selection
// bar moved over the rows, and the page keys that turn the pages.
#pragma once

#include <string_view>

#include "screens/screen_context.h"

namespace qlkp::screens {

// Record number, last name, first name, phone; the names and the phone keep
// their fill blanks, so the columns line up.
inline constexpr const char* ROW_FORMAT = "%d__%s, %s * %s";

inline constexpr int FOOTER_COLUMN = 14;
inline constexpr int FOOTER_FIRST_ROW = 22;
inline constexpr std::string_view FOOTER_PAGE_KEYS = " [PageUp] - previous page * [PageDown] - next page ";
inline constexpr std::string_view FOOTER_BLANK_LINE = "                                                   ";
inline constexpr std::string_view FOOTER_ESC = "                [ESC] previous menu                ";
inline constexpr int FOOTER_WIDTH = 51;
static_assert(FOOTER_PAGE_KEYS.size() == FOOTER_WIDTH && FOOTER_BLANK_LINE.size() == FOOTER_WIDTH &&
              FOOTER_ESC.size() == FOOTER_WIDTH);

class BrowseScreen {
public:
    explicit BrowseScreen(ScreenContext& context) : context_(context) {}

    // Shows the first page and runs the key loop until ESC.
    void run();

private:
    void draw_page();
    void write_rows();
    void draw_footer();
    void put_bar_on_first_row();
    void write_row_text(int row);
    void move_bar(int to_row);
    void handle_extended_key(int scan_code);
    void move_bar_up();
    void move_bar_down();
    void turn_page_back();
    void turn_page_forward();
    int record_on_row(int row) const;
    int last_record_number() const;
    console::Console& console() { return context_.console; }

    ScreenContext& context_;
    int rows_on_page_ = 0;
    int bar_row_ = 1;
};

void run_browse_screen(ScreenContext& context);

}  // namespace qlkp::screens
