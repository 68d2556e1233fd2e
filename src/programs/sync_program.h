// What qlkp-sync does once its options are read: one run that brings a
// phone book and a vdir in step.
#pragma once

#include <iosfwd>
#include <string>

#include "phonebook/system_calls.h"
#include "programs/command_line.h"

namespace qlkp::exchange {

// Exit status: 0 in step, cards left out or not (each on err); 1 for a
// conflict (on err) or a failure. create_directories: whether the phone book's missing
// directories are made. Everything on disk goes through system.
int run_sync(const SyncOptions& options, const std::string& phone_book_path, bool create_directories,
             const phonebook::SystemCalls& system, std::ostream& out, std::ostream& err);

}  // namespace qlkp::exchange
