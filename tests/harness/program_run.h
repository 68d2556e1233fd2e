// A program run to its end for end-to-end tests: its arguments through the
// shell, its standard input from a file, and what it printed on each output.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "support/phone_book_fixture.h"

namespace qlkp::e2e {

struct ProgramRun {
    int status;
    std::string out;
    std::string err;
};

// The text as one word for the shell (it holds no single quote).
inline std::string shell_quoted(const std::string& text) { return "'" + text + "'"; }

// Runs the program with the arguments (already quoted where needed) and
// the given standard input, its files in dir.
inline ProgramRun run_program(const testing::TempDir& dir, const std::string& program, const std::string& arguments,
                              const std::string& input = "")
{
    const std::string in = dir.file("in"), out = dir.file("out"), err = dir.file("err");
    testing::write_bytes(in, input);
    const int status = std::system((shell_quoted(program) + " " + arguments + " <" + shell_quoted(in) + " >" +
                                    shell_quoted(out) + " 2>" + shell_quoted(err))
                                       .c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, testing::read_bytes(out), testing::read_bytes(err)};
}

}  // namespace qlkp::e2e
