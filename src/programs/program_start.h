// How each exchange program starts, the one shape of their mains: the
// command line read against the program's table, help, version and usage
// errors said, then the program run on the phone book chosen.
#pragma once

#include <iostream>
#include <variant>

#include "phonebook/phone_book_location.h"
#include "programs/command_line.h"
#include "programs/programs.h"

namespace qlkp::exchange {

// The phone book used without --file, as qlkp chooses it for this process.
phonebook::PhoneBookChoice usual_phone_book(int argc, char** argv);

// Signals set as every exchange program wants them: a write past the
// file-size limit fails and is reported, its temporary file removed,
// instead of ending the program.
void set_program_signals();

// What a program does once its options are read: its status. A phone book
// that --file names is used as given, and no directory is made for it.
template <typename Options>
using ProgramRun = int (*)(const Options& options, const phonebook::PhoneBookChoice& phone_book);

// A program's main, whatever goes wrong said on standard error.
template <typename Options>
int start_program(int argc, char** argv, const CommandLine<Options>& command_line, ProgramRun<Options> run)
{
    set_program_signals();
    return run_saying_failures(
        command_line.program,
        [&] {
            const phonebook::PhoneBookChoice usual = usual_phone_book(argc, argv);
            const auto parsed = parse_command_line(command_line, argc, argv, phonebook::absolute_path_of(usual.path));
            if (const auto* exit = std::get_if<CommandLineExit>(&parsed)) {
                (exit->status == 0 ? std::cout : std::cerr) << exit->text;
                return exit->status;
            }
            const auto& options = std::get<Options>(parsed);
            return run(options, options.file.empty() ? usual : phonebook::PhoneBookChoice{options.file, false});
        },
        std::cerr);
}

}  // namespace qlkp::exchange
