// qlkp-import: vCard and CSV entries added to a phone book, all or nothing.
#include <iostream>

#include "programs/program_start.h"

namespace {

int run(const qlkp::exchange::ImportOptions& options, const qlkp::phonebook::PhoneBookChoice& phone_book)
{
    return qlkp::exchange::run_import(options, phone_book.path, phone_book.in_data_directory, std::cin, std::cout,
                                      std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    return qlkp::exchange::start_program(argc, argv, qlkp::exchange::IMPORT_COMMAND_LINE, run);
}
