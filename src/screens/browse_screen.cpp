// The browse screen: drawing pages from the page buffer and its key loop.
#include "screens/browse_screen.h"

#include <algorithm>

#include "console/key_codes.h"
#include "screens/drawing.h"
#include "screens/stored_text.h"

namespace qlkp::screens {

using namespace console;
using phonebook::PAGE_ROWS;

namespace {

void set_plain_colours(Console& console) { set_colours(console, LIGHT_GREY, BLACK); }
void set_bar_colours(Console& console) { set_colours(console, BLACK, LIGHT_GREY); }

}  // namespace

// Runs the screen on page_start, the number of records before the page shown, and bar_row_, the
// bar's screen row. Starting page_start at 0 makes each visit begin at record 1, wherever the last
// one ended.
void BrowseScreen::run()
{
    context_.state.page_start = 0;
    console().set_cursor_shape(CURSOR_HIDDEN);
    draw_page();
    for (;;) {
        const int key = console().read_key();
        if (key == key::ESC || key == LEAVE_PROGRAM) return;
        // An extended key arrives as two codes. Its scan code is read here, or the loop would take
        // it for an ordinary key on the next turn.
        if (key == EXTENDED_KEY) handle_extended_key(console().read_key());
    }
}

// The order matters: the rows fill the page buffer that the bar is then written from, and the bar
// comes last because it rewrites row 1.
void BrowseScreen::draw_page()
{
    set_plain_colours(console());
    context_.phone_book.clear_page_buffer();
    console().clear_screen();
    write_rows();
    draw_footer();
    put_bar_on_first_row();
}

void BrowseScreen::write_rows()
{
    const int page_start = context_.state.page_start;
    rows_on_page_ = 0;
    // With twenty rows to a page, 45 records and page_start 40, this gives min(20, 5) = 5 rows. An
    // empty phone book gives 0 and the loop below is skipped.
    const int rows = std::min(PAGE_ROWS, last_record_number() - page_start);
    context_.phone_book.read_ahead(static_cast<phonebook::RecordNumber>(page_start + 1), rows);
    for (int r = 0; r < rows; ++r) {
        // The buffer counts rows from 0, the screen and the records from 1: with page_start 20, r
        // = 0 is record 21 on screen row 1.
        context_.phone_book.read_row(static_cast<phonebook::RecordNumber>(page_start + r + 1), r);
        console().move_cursor(1, r + 1);
        write_row_text(r + 1);
        rows_on_page_ = r + 1;
    }
}

void BrowseScreen::draw_footer()
{
    set_colours(console(), BLACK, GREEN);
    const std::string_view lines[] = {FOOTER_PAGE_KEYS, FOOTER_BLANK_LINE, FOOTER_ESC};
    int row = FOOTER_FIRST_ROW;
    for (std::string_view line : lines) {
        console().move_cursor(FOOTER_COLUMN, row++);
        console().write_text("%s", {line});
    }
}

void BrowseScreen::put_bar_on_first_row()
{
    bar_row_ = 1;
    console().move_cursor(1, 1);
    set_bar_colours(console());
    write_row_text(1);
    set_plain_colours(console());
}

// Stored text goes in only as values, so a '%' in a name is just a character.
void BrowseScreen::write_row_text(int row)
{
    const phonebook::PageRow& fields = context_.phone_book.page_buffer()[static_cast<std::size_t>(row - 1)];
    console().write_text(ROW_FORMAT, {record_on_row(row), stored_text(fields.last_name),
                                      stored_text(fields.first_name), stored_text(fields.phone)});
}

// Rewriting the whole line first leaves the bar on the row text alone.
void BrowseScreen::move_bar(int to_row)
{
    set_plain_colours(console());
    console().move_cursor(1, bar_row_);
    console().clear_to_end_of_line();
    write_row_text(bar_row_);

    // Up to here bar_row_ was the row being left. The clear below still runs in the plain colours,
    // which come off once the line is empty.
    bar_row_ = to_row;
    console().move_cursor(1, bar_row_);
    console().clear_to_end_of_line();
    set_bar_colours(console());
    write_row_text(bar_row_);
}

void BrowseScreen::handle_extended_key(int scan_code)
{
    switch (scan_code) {
    case scan::UP: move_bar_up(); break;
    case scan::DOWN: move_bar_down(); break;
    case scan::PAGE_UP: turn_page_back(); break;
    case scan::PAGE_DOWN: turn_page_forward(); break;
    default: break;
    }
}

void BrowseScreen::move_bar_up()
{
    if (bar_row_ >= 2) move_bar(bar_row_ - 1);
}

void BrowseScreen::move_bar_down()
{
    // Stops at the foot of the page and at the last record: with page_start 40 and 45 records, the
    // bar stays on row 5.
    if (bar_row_ < PAGE_ROWS && record_on_row(bar_row_) < last_record_number()) move_bar(bar_row_ + 1);
}

void BrowseScreen::turn_page_back()
{
    if (context_.state.page_start <= 0) return;
    // Pages turn forward from full pages, so page_start is a multiple of PAGE_ROWS and this does
    // not fall below 0.
    context_.state.page_start = static_cast<phonebook::RecordNumber>(context_.state.page_start - PAGE_ROWS);
    draw_page();
}

void BrowseScreen::turn_page_forward()
{
    // With 40 records and page_start 20, 40 <= 20 + 20 holds and the page stays, so no empty page
    // follows a full last one.
    if (last_record_number() <= context_.state.page_start + rows_on_page_) return;
    context_.state.page_start = static_cast<phonebook::RecordNumber>(context_.state.page_start + rows_on_page_);
    draw_page();
}

int BrowseScreen::record_on_row(int row) const { return context_.state.page_start + row; }

int BrowseScreen::last_record_number() const { return context_.phone_book.last_record_number(); }

void run_browse_screen(ScreenContext& context) { BrowseScreen(context).run(); }

}  // namespace qlkp::screens
