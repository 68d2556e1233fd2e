// A problem with an input, or a change made to it, worded for the user.
#pragma once

#include <string>
#include <string_view>

#include "formats/imported_entry.h"

namespace qlkp::exchange {

// "FILE:LINE: WHO: MESSAGE", WHO and its ": " left out when the problem
// names no one. The file and the person come from outside and are made
// visible; the message is the program's own, its quotes already visible.
std::string problem_line(std::string_view file, const InputProblem& problem);

}  // namespace qlkp::exchange
