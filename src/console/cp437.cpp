// Code page 437 glyph table.
#include "console/cp437.h"

namespace qlkp::console {

char32_t cp437_to_unicode(std::uint8_t byte) { return byte; }
std::optional<std::uint8_t> unicode_to_cp437(char32_t) { return std::nullopt; }
void append_utf8(std::string&, char32_t) {}

}  // namespace qlkp::console
