// The escape sequences that common terminals send for keys, as data.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace qlkp::console {

// Longer than any built-in sequence, so that they fit in fixed arrays.
inline constexpr std::size_t MAX_BUILTIN_SEQUENCE_LENGTH = 8;

// A built-in sequence as the decoder looks it up: plain data, so that the
// table is made when the program is compiled.
struct BuiltinKey {
    std::array<char, MAX_BUILTIN_SEQUENCE_LENGTH> data{};
    std::uint8_t size = 0;
    KeyCode key{};
    constexpr std::string_view bytes() const { return {data.data(), size}; }
};

// The built-in sequences sorted by their bytes, each bytes once.
std::span<const BuiltinKey> sorted_builtin_keys();

// Every sequence the decoder knows whatever the terminal, each marked with
// the terminals that send it. No two entries have the same bytes.
std::vector<KeySequence> builtin_key_sequences();

}  // namespace qlkp::console
