// qlkp-export: the entries of a phone book as vCard, CSV or plain text.
#include <iostream>

#include "programs/program_start.h"

namespace {

int run(const qlkp::exchange::ExportOptions& options, const qlkp::phonebook::PhoneBookChoice& phone_book)
{
    return qlkp::exchange::run_export(options, phone_book.path, std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    return qlkp::exchange::start_program(argc, argv, qlkp::exchange::EXPORT_COMMAND_LINE, run);
}
