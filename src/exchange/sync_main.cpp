// qlkp-sync: a phone book and a vdir kept in step both ways.
#include <csignal>
#include <iostream>
#include <variant>

#include "exchange/programs.h"
#include "exchange/sync_program.h"
#include "phonebook/phone_book_location.h"

namespace {

// Picks the phone book and runs one sync. The default location is worked out first because the
// option parser takes its absolute path; the parser then gives either an exit, whose text goes to
// standard output only for status 0, or the options for run_sync.
int run(int argc, char** argv)
{
    using namespace qlkp;
    const phonebook::PhoneBookChoice choice = phonebook::choose_default_phone_book(argc >= 1 ? argv[0] : nullptr,
                                                                                   QLKP_INSTALLED_BINDIR);
    const auto parsed = exchange::parse_sync_command_line(argc, argv, phonebook::absolute_path_of(choice.path));
    if (const auto* exit = std::get_if<exchange::CommandLineExit>(&parsed)) {
        (exit->status == 0 ? std::cout : std::cerr) << exit->text;
        return exit->status;
    }
    const auto& options = std::get<exchange::SyncOptions>(parsed);
    const phonebook::SystemCalls& system = phonebook::real_system_calls();
    // run_sync is told not to make missing directories for a phone book the options name.
    if (!options.file.empty()) return exchange::run_sync(options, options.file, false, system, std::cout, std::cerr);
    return exchange::run_sync(options, choice.path, choice.in_data_directory, system, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit fails and is reported, its temporary
    // file removed, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return qlkp::exchange::run_saying_failures(
        "qlkp-sync", [&] { return run(argc, argv); }, std::cerr);
}
