// The main menu: one pass draws it afresh, waits for its key and runs the
// chosen screen.
#include "app/main_menu.h"

#include "console/key_codes.h"
#include "screens/browse_screen.h"
#include "screens/drawing.h"
#include "screens/record_number_prompt.h"
#include "screens/search_screen.h"

namespace qlkp::app {

using namespace console;
using screens::write_at;

namespace {

// Blocks until a key the menu knows arrives and drops the others. LEAVE_PROGRAM is turned into
// ESC, so the caller has a single value for leaving.
int wait_for_menu_key(Console& console)
{
    for (;;) {
        const int key = console.read_key();
        if (key == LEAVE_PROGRAM) return key::ESC;
        if (key == MENU_KEY_WRITE || key == MENU_KEY_READ || key == MENU_KEY_SEARCH || key == key::ESC) return key;
    }
}

}  // namespace

void draw_main_menu(Console& console)
{
    // write_at takes no colours, so each group of writes below relies on the pair set just before
    // it.
    console.set_text_mode(TEXT_MODE_COLOUR_80X25);
    console.set_background(BLUE);
    console.clear_screen();
    console.set_cursor_shape(CURSOR_HIDDEN);

    console.set_foreground(WHITE);
    console.set_background(BLACK);
    // The blank rows are as wide as the title, 30 characters, and so paint a solid box around it.
    write_at(console, 22, 2, "                              ");
    write_at(console, 22, 3, " Quarrendale-Listkeeper  v1.0 ");
    write_at(console, 22, 4, "                              ");

    console.set_foreground(BLACK);
    console.set_background(CYAN);
    // Each number is three characters wide from column 22, so its label starts at 25. The digits
    // must match the MENU_KEY constants.
    write_at(console, 22, 11, " 1 ");
    write_at(console, 22, 12, " 2 ");
    write_at(console, 22, 13, " 3 ");

    console.set_foreground(YELLOW);
    console.set_background(BLUE);
    write_at(console, 25, 11, " - Write to my phone book");
    write_at(console, 25, 12, " - Read from my phone book");
    write_at(console, 25, 13, " - Search my phone book");

    console.set_foreground(BLACK);
    console.set_background(LIGHT_GREY);
    write_at(console, 25, 23, " [ESC] - Exit program ");
}

void run_main_menu(screens::ScreenContext& context)
{
    for (;;) {
        context.state.reset();
        draw_main_menu(context.console);
        switch (wait_for_menu_key(context.console)) {
        case MENU_KEY_WRITE: screens::run_record_number_prompt(context); break;
        case MENU_KEY_READ:
            // With no records there is nothing to browse, and the key only leads to a fresh menu.
            if (context.phone_book.last_record_number() != 0) screens::run_browse_screen(context);
            break;
        case MENU_KEY_SEARCH: screens::run_search_screen(context); break;
        // Only ESC gets here. A key added to wait_for_menu_key without a case of its own would end
        // the program.
        default: return;
        }
    }
}

}  // namespace qlkp::app
