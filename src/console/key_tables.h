// The escape sequences that common terminals send for keys, as data.
#pragma once

#include <vector>

#include "console/key_decoder.h"

namespace qlkp::console {

// Every sequence the decoder knows whatever the terminal, each marked with
// the terminals that send it. No two entries have the same bytes.
std::vector<KeySequence> builtin_key_sequences();

}  // namespace qlkp::console
