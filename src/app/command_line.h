// The program's options: what a command line asks for, and the texts of
// --help, --version and a refused option.
#pragma once

#include <string>

#include "base/result.h"

namespace qlkp::app {

enum class Request { RUN, SHOW_HELP, SHOW_VERSION };

struct CommandLine {
    Request request = Request::RUN;
    std::string phone_book;  // from --file; empty: the usual place
};

// Reads the options in argv; arguments that are not options are ignored. A
// refused option fails with the one line for standard error.
Result<CommandLine> read_command_line(int argc, const char* const* argv);

// The text of --help, naming the phone book it would open.
std::string help_text(const std::string& program_name, const std::string& phone_book_path);
std::string version_text();

}  // namespace qlkp::app
