// Random bytes from the system, for names and identifiers no one can guess.
#pragma once

#include <cstddef>
#include <span>

#include "base/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// Fills bytes from getrandom; where the system refuses the call (an old
// kernel, a filter on system calls), from /dev/urandom, both through the
// seam. Never from a weaker source: a failure when neither gives them.
Outcome fill_with_random_bytes(const SystemCalls& system, std::span<unsigned char> bytes);

}  // namespace qlkp::phonebook
