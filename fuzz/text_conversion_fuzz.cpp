// Fuzzing the conversions between code page 437, Unicode and UTF-8: any
// character in either direction, and the glyphs the terminal is sent.
// Links: qlkp_console qlkp_charset
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "charset/cp437.h"
#include "charset/utf8.h"
#include "console/presentation.h"

namespace {

using namespace qlkp::charset;
using qlkp::console::glyph_for;

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        const char32_t c = static_cast<char32_t>(data[i]) | static_cast<char32_t>(data[i + 1]) << 8 |
                           static_cast<char32_t>(data[i + 2]) << 16 | static_cast<char32_t>(data[i + 3] & 0x1f) << 24;
        // A character taken as a byte shows as that same character.
        if (const auto byte = unicode_to_cp437(c); byte && *byte != 0 && cp437_to_unicode(*byte) != c) std::abort();
        if (c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) {
            std::string text;
            append_utf8(text, c);
            const auto decoded = decode_utf8(text);
            const auto* read_back = std::get_if<std::u32string>(&decoded);
            if (read_back == nullptr || *read_back != std::u32string(1, c)) std::abort();
        }
    }
    for (std::size_t i = 0; i < size; ++i) {
        // Every byte has a glyph that goes back to it, and none reaches the
        // terminal as a control character.
        const std::uint8_t byte = data[i];
        const char32_t glyph = cp437_to_unicode(byte);
        if (byte != 0 && unicode_to_cp437(glyph) != byte) std::abort();
        if (is_control(glyph_for(byte, true)) || is_control(glyph_for(byte, false))) std::abort();
    }
    return 0;
}
