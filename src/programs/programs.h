// What qlkp-export and qlkp-import do once their options are read.
#pragma once

#include <functional>
#include <iosfwd>
#include <string>

#include "phonebook/system_calls.h"
#include "programs/command_line.h"

namespace qlkp::exchange {

// Exit status: 0 done, 1 nothing or not all of it done (the reasons on err).
// The phone book is read, and the output file and the vdir written, through
// system.
int run_export(const ExportOptions& options, const std::string& phone_book_path, std::ostream& out, std::ostream& err,
               const phonebook::SystemCalls& system = phonebook::real_system_calls());

// create_directories: whether the phone book's missing directories are
// made, as qlkp makes those of its own place. The phone book and the inputs
// (but standard input) are reached through system.
int run_import(const ImportOptions& options, const std::string& phone_book_path, bool create_directories,
               std::istream& in, std::ostream& out, std::ostream& err,
               const phonebook::SystemCalls& system = phonebook::real_system_calls());

// Runs a program's body; whatever goes wrong beyond what it checks (memory
// running out) is said in one line on err, after the program's name, and
// gives status 1. The phone book is as the last synced write left it.
int run_saying_failures(const char* program, const std::function<int()>& body, std::ostream& err);

// The format of an input: vCard when it begins with BEGIN:VCARD (after a
// byte order mark and blank lines), CSV otherwise.
Format format_of(std::string_view input);

}  // namespace qlkp::exchange
