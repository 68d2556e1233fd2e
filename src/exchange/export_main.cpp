// qlkp-export: the entries of a phone book as vCard, CSV or plain text.
#include <csignal>
#include <iostream>
#include <variant>

#include "exchange/programs.h"
#include "phonebook/phone_book_location.h"

namespace {

int run(int argc, char** argv)
{
    using namespace qlkp;
    const std::string default_path = phonebook::default_phone_book_path(argc >= 1 ? argv[0] : nullptr,
                                                                        QLKP_INSTALLED_BINDIR);
    const auto parsed = exchange::parse_export_command_line(argc, argv, phonebook::absolute_path_of(default_path));
    if (const auto* exit = std::get_if<exchange::CommandLineExit>(&parsed)) {
        (exit->status == 0 ? std::cout : std::cerr) << exit->text;
        return exit->status;
    }
    const auto& options = std::get<exchange::ExportOptions>(parsed);
    return exchange::run_export(options, options.file.empty() ? default_path : options.file, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    // A write past the file-size limit fails and is reported, its temporary
    // file removed, instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    return qlkp::exchange::run_saying_failures(
        "qlkp-export", [&] { return run(argc, argv); }, std::cerr);
}
