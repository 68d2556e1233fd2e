// Whether the terminal type that TERM names can hold the phone book.
#pragma once

#include "base/result.h"

namespace qlkp::console {

// Whether the terminal library can drive this terminal type for a
// full-screen program; the failure says why not, in words for the user.
// Reads the terminal's description for the terminal on standard output, and
// lets it go again unless it can drive it and keep_description asks for it
// to stay loaded, for the terminal to be opened on it.
Outcome check_terminal_type(const char* term, bool keep_description = false);

// The part of that check that needs no reading of the description: whether
// TERM names a terminal type at all.
Outcome check_terminal_named(const char* term);

}  // namespace qlkp::console
