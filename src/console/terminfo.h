// The calls of the terminfo library the console makes, apart from its header,
// whose macros take the capabilities' long names (columns, clear_screen ...).
#pragma once

#include <string>

#include "base/result.h"

namespace qlkp::console::terminfo {

// Reads the description of terminal type term for the terminal on fd; the
// failure says whether the type is unknown or there are no descriptions.
Outcome load(const char* term, int fd);
// Lets the description held now go.
void release();
// Whether the library holds a description now.
bool loaded();

// A string capability of the description held now; nullptr when it has none.
const char* string(const char* name);
bool flag(const char* name);
int number(const char* name);  // -1 when it has none

// The capability with its parameters put in, padding marks and all; empty
// when it cannot be expanded.
std::string expanded(const std::string& capability, int first, int second);

}  // namespace qlkp::console::terminfo
