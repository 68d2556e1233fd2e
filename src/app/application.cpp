// Start-up and shut-down around the main menu.
#include "app/application.h"

#include <cstdio>
#include <string>

#include "app/data_file_path.h"
#include "app/main_menu.h"
#include "console/curses_terminal.h"

namespace qlkp::app {

namespace {

int refuse_to_start(const std::string& reason)
{
    std::fprintf(stderr, "qlkp: %s\n", reason.c_str());
    return 1;
}

void shut_down(console::Console& console, phonebook::PhoneBookFile& phone_book)
{
    console.set_foreground(console::LIGHT_GREY);
    console.set_background(console::BLACK);
    phone_book.close_phone_book();
    console.set_cursor_shape(console::CURSOR_NORMAL);
    console.clear_screen();
}

}  // namespace

int run_application(int argc, const char* const* argv)
{
    if (argc < 1) std::printf("You must enter a command to start the program\n");
    std::fflush(stdout);

    // Checked before the phone book is opened, so that nothing is created
    // for a run that cannot show it.
    if (auto problem = console::CursesTerminal::cannot_drive()) return refuse_to_start(*problem);

    phonebook::PhoneBookFile phone_book;
    if (auto failure = phone_book.open_phone_book(data_file_path(argc, argv))) return refuse_to_start(*failure);

    std::string terminal_failure;
    auto terminal = console::CursesTerminal::open(terminal_failure);
    if (!terminal) return refuse_to_start(terminal_failure);

    console::Console console(*terminal);
    screens::WorkingState state;
    screens::ScreenContext context{console, phone_book, state};
    run_main_menu(context);

    shut_down(console, phone_book);
    terminal->close(console);
    return 0;
}

}  // namespace qlkp::app
