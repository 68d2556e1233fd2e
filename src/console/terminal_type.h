// Whether the terminal type that TERM names can hold the phone book.
#pragma once

#include <optional>
#include <string>

namespace qlkp::console {

// Why the terminal library cannot drive this terminal type for a full-screen
// program, in words for the user; nothing when it can. Looks at the terminal
// on standard output.
std::optional<std::string> terminal_type_problem(const char* term);

}  // namespace qlkp::console
