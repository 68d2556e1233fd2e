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
