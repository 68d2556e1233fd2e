// UTF-8 text decoded into characters and encoded back, strictly.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <variant>

namespace qlkp::charset {

// Where a text stops being UTF-8: the offset of the first byte that does
// not belong to a well-formed character.
struct InvalidUtf8 {
    std::size_t offset;
};

// The range of every continuation byte but, at times, the first.
inline constexpr unsigned char UTF8_CONTINUATION_LOW = 0x80;
inline constexpr unsigned char UTF8_CONTINUATION_HIGH = 0xBF;

// What a byte starting a UTF-8 character says of it: how many continuation
// bytes follow, the bits it carries, and the range the first continuation
// byte must lie in, which rules out overlong forms, surrogates and values
// above U+10FFFF.
struct Utf8Lead {
    int continuation_bytes;  // -1: the byte cannot start a character
    char32_t bits;
    unsigned char second_low;
    unsigned char second_high;
};

constexpr Utf8Lead utf8_lead(unsigned char b)
{
    if (b < 0x80) return {0, b, 0, 0};
    if (b >= 0xC2 && b <= 0xDF) return {1, static_cast<char32_t>(b & 0x1F), 0x80, 0xBF};
    if (b == 0xE0) return {2, 0, 0xA0, 0xBF};
    if (b == 0xED) return {2, 0x0D, 0x80, 0x9F};
    if (b >= 0xE1 && b <= 0xEF) return {2, static_cast<char32_t>(b & 0x0F), 0x80, 0xBF};
    if (b == 0xF0) return {3, 0, 0x90, 0xBF};
    if (b >= 0xF1 && b <= 0xF3) return {3, static_cast<char32_t>(b & 0x07), 0x80, 0xBF};
    if (b == 0xF4) return {3, 4, 0x80, 0x8F};
    return {-1, 0, 0, 0};
}

// The characters of bytes; overlong forms, surrogates, values above
// U+10FFFF and cut-off characters are refused.
std::variant<std::u32string, InvalidUtf8> decode_utf8(std::string_view bytes);

bool is_utf8(std::string_view bytes);

// Appends c in UTF-8.
void append_utf8(std::string& out, char32_t c);

std::string encode_utf8(std::u32string_view text);

// ISO 8859-1 bytes as UTF-8: every byte is the character of its own value.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace qlkp::charset
