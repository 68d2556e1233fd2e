// Whether the terminal type that TERM names can hold the phone book.
#pragma once

#include <optional>
#include <string>

namespace qlkp::console {

// Why the terminal library cannot drive this terminal type for a full-screen
// program, in words for the user; nothing when it can. Reads the terminal's
// description for the terminal on standard output, and lets it go again
// unless it can drive it and keep_description asks for it to stay loaded,
// for the terminal to be opened on it.
std::optional<std::string> terminal_type_problem(const char* term, bool keep_description = false);

// The part of that check that needs no reading of the description: whether
// TERM names a terminal type at all.
std::optional<std::string> unnamed_terminal_problem(const char* term);

}  // namespace qlkp::console
