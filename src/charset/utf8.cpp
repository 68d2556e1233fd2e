// UTF-8: strict decoding with the place of the first fault, and encoding.
#include "charset/utf8.h"

namespace qlkp::charset {

// Stops at the first fault and reports the offset of that character's lead byte, even when a later
// byte of it is the wrong one.
std::variant<std::u32string, InvalidUtf8> decode_utf8(std::string_view bytes)
{
    std::u32string text;
    // A character takes at least one byte, so this is always enough.
    text.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        const Utf8Lead lead = utf8_lead(static_cast<unsigned char>(bytes[i]));
        if (lead.continuation_bytes < 0) return InvalidUtf8{i};
        char32_t c = lead.bits;
        for (int k = 1; k <= lead.continuation_bytes; ++k) {
            if (i + static_cast<std::size_t>(k) >= bytes.size()) return InvalidUtf8{i};
            const auto b = static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]);
            // Only the first continuation byte has a narrowed range: E0 80 80 is refused because
            // 80 lies below A0.
            const unsigned char low = k == 1 ? lead.second_low : UTF8_CONTINUATION_LOW;
            const unsigned char high = k == 1 ? lead.second_high : UTF8_CONTINUATION_HIGH;
            if (b < low || b > high) return InvalidUtf8{i};
            // Each continuation byte adds six bits: C3 A9 starts with 3 and gives 3 * 64 + 0x29 =
            // U+00E9.
            c = (c << 6) | (b & 0x3F);
        }
        text.push_back(c);
        i += static_cast<std::size_t>(lead.continuation_bytes) + 1;
    }
    return text;
}

bool is_utf8(std::string_view bytes) { return std::holds_alternative<std::u32string>(decode_utf8(bytes)); }

// Picks the shortest form by size, so U+20AC becomes E2 82 AC. The value itself is not checked
// here.
void append_utf8(std::string& out, char32_t c)
{
    const auto put = [&out](unsigned value) { out.push_back(static_cast<char>(value)); };
    if (c < 0x80) {
        put(c);
    } else if (c < 0x800) {
        put(0xC0 | (c >> 6));
        put(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        put(0xE0 | (c >> 12));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    } else {
        put(0xF0 | (c >> 18));
        put(0x80 | ((c >> 12) & 0x3F));
        put(0x80 | ((c >> 6) & 0x3F));
        put(0x80 | (c & 0x3F));
    }
}

std::string encode_utf8(std::u32string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char32_t c : text) append_utf8(out, c);
    return out;
}

std::string latin1_to_utf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from turning negative where char is signed.
    for (const char b : bytes) append_utf8(out, static_cast<unsigned char>(b));
    return out;
}

}  // namespace qlkp::charset
