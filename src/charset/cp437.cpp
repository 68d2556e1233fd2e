// Code page 437: the glyph of every byte as data, and the exact way back.
#include "charset/cp437.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

namespace qlkp::charset {

namespace {

// Sixteen glyphs a row, bytes 0x00 to 0xFF. Byte 0 shows as a blank and
// byte 255 as a no-break space; 1 to 31 and 127 show as glyphs, never as
// control characters.
constexpr std::u32string_view CP437_GLYPHS = U" ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"        // 0x00
                                             U"►◄↕‼¶§▬↨↑↓→←∟↔▲▼"        // 0x10
                                             U" !\"#$%&'()*+,-./"       // 0x20
                                             U"0123456789:;<=>?"        // 0x30
                                             U"@ABCDEFGHIJKLMNO"        // 0x40
                                             U"PQRSTUVWXYZ[\\]^_"       // 0x50
                                             U"`abcdefghijklmno"        // 0x60
                                             U"pqrstuvwxyz{|}~⌂"        // 0x70
                                             U"ÇüéâäàåçêëèïîìÄÅ"        // 0x80
                                             U"ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"        // 0x90
                                             U"áíóúñÑªº¿⌐¬½¼¡«»"        // 0xA0
                                             U"░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"        // 0xB0
                                             U"└┴┬├─┼╞╟╚╔╩╦╠═╬╧"        // 0xC0
                                             U"╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"        // 0xD0
                                             U"αßΓπΣσµτΦΘΩδ∞φε∩"        // 0xE0
                                             U"≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00A0";  // 0xF0
static_assert(CP437_GLYPHS.size() == 256);

// (glyph, byte) for bytes 1 to 255, sorted by glyph for the way back. Byte 0
// is left out: its blank is byte 32's.
constexpr auto GLYPH_TO_BYTE = [] {
    std::array<std::pair<char32_t, std::uint8_t>, 255> table{};
    for (std::size_t byte = 1; byte < 256; ++byte)
        table[byte - 1] = {CP437_GLYPHS[byte], static_cast<std::uint8_t>(byte)};
    std::sort(table.begin(), table.end());
    return table;
}();

}  // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return CP437_GLYPHS[byte]; }

std::optional<std::uint8_t> unicode_to_cp437(char32_t c)
{
    const auto it = std::lower_bound(GLYPH_TO_BYTE.begin(), GLYPH_TO_BYTE.end(), c,
                                     [](const auto& entry, char32_t glyph) { return entry.first < glyph; });
    if (it == GLYPH_TO_BYTE.end() || it->first != c) return std::nullopt;
    return it->second;
}

}  // namespace qlkp::charset
