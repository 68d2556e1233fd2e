// Code page 437 (the bytes of the screen model and of the data file) to and from Unicode.
#pragma once

#include <cstdint>
#include <optional>

namespace qlkp::charset {

// The glyph each byte shows as: 1 to 31 and 127 as their glyphs (☺ ☻ ♥ ...
// ⌂), 0 as a blank, 255 as a no-break space.
char32_t cp437_to_unicode(std::uint8_t byte);

// The byte whose glyph is c, exactly (U+0020 gives 32); nullopt for any
// other character. No transliteration.
std::optional<std::uint8_t> unicode_to_cp437(char32_t c);

}  // namespace qlkp::charset
