// vCard content lines and values as the reader and the card patcher both
// take them apart: quotes in a head, escapes in a value, encodings and
// character sets. Pure functions of their input.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlkp::exchange {

// Whether a property's head (name and parameters) asks for quoted-printable.
bool says_quoted_printable(std::string_view head);

// The offset of the first c outside double quotes, from from on, or npos.
std::size_t find_unquoted(std::string_view text, char c, std::size_t from = 0);

// A property's name from its head, upper case: group and parameters taken off.
std::string property_name(std::string_view head);

// Quoted-printable undone; a soft line break at the very end is dropped.
// None when an '=' is not followed by two hex digits.
std::optional<std::string> decode_quoted_printable(std::string_view value);

// Splits at each separator that is not escaped with a backslash; the
// escapes stay in the parts.
std::vector<std::string> split_unescaped(std::string_view text, char separator);

// ENCODING values, upper case, that leave the bytes as they are.
bool is_plain_encoding(std::string_view encoding);

// CHARSET values, upper case, read as Latin-1 and as UTF-8.
bool is_latin1_charset(std::string_view charset);
bool is_utf8_charset(std::string_view charset);

}  // namespace qlkp::exchange
