// qlkp-sync: a phone book and a vdir kept in step both ways.
#include <iostream>

#include "programs/program_start.h"
#include "programs/sync_program.h"

namespace {

int run(const qlkp::exchange::SyncOptions& options, const qlkp::phonebook::PhoneBookChoice& phone_book)
{
    return qlkp::exchange::run_sync(options, phone_book.path, phone_book.in_data_directory,
                                    qlkp::phonebook::real_system_calls(), std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv)
{
    return qlkp::exchange::start_program(argc, argv, qlkp::exchange::SYNC_COMMAND_LINE, run);
}
