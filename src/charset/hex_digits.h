// Hexadecimal digits: a byte written as two of them, and read back.
#pragma once

#include <string>
#include <string_view>

namespace qlkp::charset {

inline constexpr std::string_view LOWER_HEX_DIGITS = "0123456789abcdef";
inline constexpr std::string_view UPPER_HEX_DIGITS = "0123456789ABCDEF";

// The value of a hex digit of either case; -1 for any other byte.
constexpr int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte's two digits, the high one first, from digits (one of the two
// sets above).
inline void append_hex_byte(std::string& out, unsigned char byte, std::string_view digits)
{
    out += digits[byte >> 4U];
    out += digits[byte & 0x0FU];
}

}  // namespace qlkp::charset
