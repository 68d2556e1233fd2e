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

// The first MAX_BUILTIN_SEQUENCE_LENGTH bytes as one number, zeros after
// the last. Against a sequence of at most that many bytes, comparing
// (packed, size) orders any bytes as comparing them does, at a fraction of
// the cost.
constexpr std::uint64_t packed_bytes(std::string_view bytes)
{
    static_assert(MAX_BUILTIN_SEQUENCE_LENGTH == sizeof(std::uint64_t));
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < MAX_BUILTIN_SEQUENCE_LENGTH; ++i)
        packed = packed << 8 | (i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0u);
    return packed;
}

// A built-in sequence as the decoder looks it up: plain data, so that the
// table is made when the program is compiled.
struct BuiltinKey {
    std::array<char, MAX_BUILTIN_SEQUENCE_LENGTH> data{};
    std::uint8_t size = 0;
    std::uint64_t packed = 0;  // packed_bytes(bytes())
    KeyCode key{};
    constexpr std::string_view bytes() const { return {data.data(), size}; }
};

// The built-in sequences sorted by their bytes, each bytes once.
std::span<const BuiltinKey> sorted_builtin_keys();

// Every sequence the decoder knows whatever the terminal, each marked with
// the terminals that send it. No two entries have the same bytes.
std::vector<KeySequence> builtin_key_sequences();

}  // namespace qlkp::console
