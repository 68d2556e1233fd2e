// qlkp-import: vCard and CSV entries added to a phone book, all or nothing.
#include <csignal>
#include <iostream>
#include <variant>

#include "exchange/programs.h"
#include "phonebook/phone_book_location.h"

namespace {

int run(int argc, char** argv)
{
    using namespace qlkp;
    const phonebook::PhoneBookChoice choice = phonebook::choose_default_phone_book(argc >= 1 ? argv[0] : nullptr,
                                                                                   QLKP_INSTALLED_BINDIR);
    const auto parsed = exchange::parse_import_command_line(argc, argv, phonebook::absolute_path_of(choice.path));
    if (const auto* exit = std::get_if<exchange::CommandLineExit>(&parsed)) {
        (exit->status == 0 ? std::cout : std::cerr) << exit->text;
        return exit->status;
    }
    const auto& options = std::get<exchange::ImportOptions>(parsed);
    if (!options.file.empty())
        return exchange::run_import(options, options.file, false, std::cin, std::cout, std::cerr);
    return exchange::run_import(options, choice.path, choice.in_data_directory, std::cin, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit fails and is reported, its temporary
    // file removed, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return qlkp::exchange::run_saying_failures(
        "qlkp-import", [&] { return run(argc, argv); }, std::cerr);
}
