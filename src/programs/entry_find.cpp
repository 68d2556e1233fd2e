// Finding entries by any part of their names or phone, in any case.
#include "programs/entry_find.h"

#include <algorithm>
#include <variant>

#include "charset/cp437.h"
#include "charset/utf8.h"

namespace qlkp::exchange {

namespace {

// Signs a phone number is written with between its digits.
constexpr std::string_view NUMBER_SIGNS = " +-()./";

// The small letter of a capital the code page has (Latin and Greek).
char32_t folded(char32_t c)
{
    if (c >= U'A' && c <= U'Z') return c + (U'a' - U'A');
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x391 && c <= 0x3A9) return c + 0x20;
    return c;
}

std::u32string folded_text(std::string_view utf8)
{
    const auto decoded = charset::decode_utf8(utf8);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) return {};
    std::u32string text = std::get<std::u32string>(decoded);
    std::ranges::transform(text, text.begin(), folded);
    return text;
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string digits_of(std::string_view text)
{
    std::string digits;
    std::ranges::copy_if(text, std::back_inserter(digits), is_digit);
    return digits;
}

// Whether the text is a number as a person writes one: digits, with
// nothing but blanks and number signs beside them.
bool is_number(std::string_view text)
{
    return std::ranges::any_of(text, is_digit) && std::ranges::all_of(text, [](char c) {
               return is_digit(c) || NUMBER_SIGNS.find(c) != std::string_view::npos;
           });
}

}  // namespace

bool entry_holds(const ExportedEntry& entry, std::string_view text)
{
    const auto bytes = cp437_bytes_of(text);
    if (!bytes) return false;
    std::u32string part;
    for (const char byte : *bytes) part += folded(charset::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
    const bool in_a_field = std::ranges::any_of(entry.fields, [&part](const std::string& field) {
        return folded_text(field).find(part) != std::u32string::npos;
    });
    if (in_a_field) return true;
    return is_number(text) && digits_of(entry.fields[PHONE]).find(digits_of(text)) != std::string::npos;
}

}  // namespace qlkp::exchange
