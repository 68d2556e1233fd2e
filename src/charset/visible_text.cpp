// Control characters made visible: the table of named escapes and the
// characters that are escaped by number.
#include "charset/visible_text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "charset/utf8.h"

namespace qlkp::charset {

namespace {

struct NamedEscape {
    char control;
    const char* escape;
};

constexpr NamedEscape NAMED_ESCAPES[] = {
    {'\a', "\\a"}, {'\b', "\\b"}, {'\t', "\\t"}, {'\n', "\\n"},
    {'\v', "\\v"}, {'\f', "\\f"}, {'\r', "\\r"}, {'\x1B', "\\e"},
};

constexpr char32_t DELETE = 0x7F;
constexpr char32_t FIRST_C1 = 0x80;
constexpr char32_t LAST_C1 = 0x9F;

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that show nothing themselves but change how the text around
// them is laid out: line and paragraph separators, and the bidirectional
// marks, embeddings, overrides and isolates.
constexpr Range LAYOUT_CONTROLS[] = {{0x200E, 0x200F}, {0x2028, 0x202E}, {0x2066, 0x2069}};

bool is_layout_control(char32_t c)
{
    return std::ranges::any_of(LAYOUT_CONTROLS,
                               [c](const Range& range) { return c >= range.first && c <= range.last; });
}

void append_hex_escape(std::string& out, const char* format, unsigned value)
{
    char text[12];
    std::snprintf(text, sizeof text, format, value);
    out += text;
}

void append_ascii_control(std::string& out, char c)
{
    for (const NamedEscape& named : NAMED_ESCAPES) {
        if (named.control == c) {
            out += named.escape;
            return;
        }
    }
    append_hex_escape(out, "\\x%02x", static_cast<unsigned char>(c));
}

// The length of the UTF-8 sequence that lead begins, 0 for a byte that
// cannot begin one.
std::size_t sequence_length(unsigned char lead)
{
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

char32_t code_point_of(std::string_view sequence)
{
    const auto lead = static_cast<unsigned char>(sequence[0]);
    const auto payload_bits = static_cast<unsigned>(7 - sequence.size());
    auto c = static_cast<char32_t>(lead & ((1U << payload_bits) - 1U));
    for (std::size_t i = 1; i < sequence.size(); ++i)
        c = (c << 6) | static_cast<char32_t>(static_cast<unsigned char>(sequence[i]) & 0x3FU);
    return c;
}

}  // namespace

std::string visible_text(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            if (byte < 0x20 || byte == DELETE)
                append_ascii_control(out, text[i]);
            else
                out += text[i];
            ++i;
            continue;
        }
        const std::size_t length = sequence_length(byte);
        const std::string_view sequence = text.substr(i, length);
        if (length == 0 || sequence.size() < length || !is_utf8(sequence)) {
            append_hex_escape(out, "\\x%02x", byte);
            ++i;
            continue;
        }
        const char32_t c = code_point_of(sequence);
        if (c >= FIRST_C1 && c <= LAST_C1)
            append_hex_escape(out, "\\x%02x", static_cast<unsigned>(c));
        else if (is_layout_control(c))
            append_hex_escape(out, "\\u%04x", static_cast<unsigned>(c));
        else
            out += sequence;
        i += length;
    }
    return out;
}

}  // namespace qlkp::charset
