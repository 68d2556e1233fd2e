// Start-up and shut-down around the main menu.
#include "app/application.h"

#include <cstdio>
#include <memory>
#include <string>

#include "app/command_line.h"
#include "app/main_menu.h"
#include "charset/visible_text.h"
#include "console/terminfo_terminal.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::app {

namespace {

constexpr const char* CHOOSE_ANOTHER = " (another one can be chosen with --file)";

int refuse_to_start(const std::string& reason)
{
    std::fprintf(stderr, "qlkp: %s\n", charset::visible_text(reason).c_str());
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

constexpr const char* NO_ARGUMENT_ZERO = "You must enter a command to start the program";

// Empty when there is none: an empty argument list, which the system may
// also pass on as one empty argument.
std::string argument_zero(int argc, const char* const* argv) { return argc >= 1 && argv[0] != nullptr ? argv[0] : ""; }

// Without argument zero the program has no path of its own: the phone book
// is then QLKP10.DAT in the current directory, as for a bare name.
phonebook::PhoneBookChoice phone_book_to_open(const CommandLine& line, int argc, const char* const* argv)
{
    if (!line.phone_book.empty()) return {line.phone_book, false};
    return phonebook::choose_default_phone_book(argument_zero(argc, argv).c_str(), QLKP_INSTALLED_BINDIR);
}

int print_and_end(const std::string& text)
{
    std::fputs(text.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace

int run_application(int argc, const char* const* argv)
{
    const Result<CommandLine> read = read_command_line(argc, argv);
    if (!read) {
        std::fprintf(stderr, "%s\n", charset::visible_text(read.reason()).c_str());
        return 2;
    }
    const CommandLine& line = *read;
    switch (line.request) {
    case Request::SHOW_HELP:
        return print_and_end(help_text("qlkp", charset::visible_text(phonebook::absolute_path_of(
                                                   phone_book_to_open(line, argc, argv).path))));
    case Request::SHOW_VERSION: return print_and_end(version_text());
    case Request::RUN: break;
    }

    // The notice goes to standard output before the screen is taken, and
    // start-up goes on: it is there to read once the program has ended.
    if (argument_zero(argc, argv).empty()) {
        std::printf("%s\n", NO_ARGUMENT_ZERO);
        std::fflush(stdout);
    }
    const phonebook::PhoneBookChoice choice = phone_book_to_open(line, argc, argv);

    // Checked before the phone book is opened, so that nothing is created
    // for a run that cannot show it.
    if (const Outcome drivable = console::TerminfoTerminal::check_can_drive(); !drivable)
        return refuse_to_start(drivable.reason());

    if (choice.in_data_directory) {
        if (const auto made = phonebook::create_private_directories_for(choice.path); !made)
            return refuse_to_start(made.reason() + CHOOSE_ANOTHER);
    }
    phonebook::PhoneBookFile phone_book;
    if (const auto opened = phone_book.open_phone_book(choice.path); !opened)
        return refuse_to_start(opened.reason() + CHOOSE_ANOTHER);

    Result<std::unique_ptr<console::TerminfoTerminal>> opened_terminal = console::TerminfoTerminal::open();
    if (!opened_terminal) return refuse_to_start(opened_terminal.reason());
    console::TerminfoTerminal& terminal = **opened_terminal;

    console::Console console(terminal);
    screens::WorkingState state;
    screens::ScreenContext context{console, phone_book, state};
    run_main_menu(context);

    shut_down(console, phone_book);
    terminal.close(console);
    return 0;
}

}  // namespace qlkp::app
