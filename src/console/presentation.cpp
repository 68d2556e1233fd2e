// Glyphs, the backdrop and the size check of the terminal presentation.
#include "console/presentation.h"

#include <algorithm>
#include <array>

#include "charset/cp437.h"

namespace qlkp::console {

namespace {
constexpr char32_t FIRST_PRINTABLE_ASCII = U' ';
constexpr char32_t LAST_PRINTABLE_ASCII = U'~';

// DEL and the range 0x80 to 0x9f count as controls too: a terminal may act on them instead of
// filling a cell.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }
}  // namespace

char32_t glyph_for(std::uint8_t byte, bool utf8)
{
    // Taken before the split by locale, so byte 0 is a blank in both.
    if (byte == 0) return U' ';
    if (!utf8) {
        return byte >= FIRST_PRINTABLE_ASCII && byte <= LAST_PRINTABLE_ASCII ? static_cast<char32_t>(byte)
                                                                             : UNSHOWABLE_GLYPH;
    }
    const char32_t glyph = charset::cp437_to_unicode(byte);
    return is_control(glyph) ? UNSHOWABLE_GLYPH : glyph;
}

bool shows_only_ascii(const Screen& screen)
{
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (const Cell& cell : screen.row_cells(row)) {
            const char32_t byte = cell.character;
            // These are the bytes glyph_for shows alike in both modes. 0xc4, by contrast, is a
            // line glyph in UTF-8 and "?" elsewhere.
            if (byte != 0 && (byte < FIRST_PRINTABLE_ASCII || byte > LAST_PRINTABLE_ASCII)) return false;
        }
    }
    return true;
}

std::uint8_t commonest_blank_attribute(const Screen& screen)
{
    std::array<int, 256> blanks_of{};
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        // Only spaces count as blanks here, not byte 0.
        for (const Cell& cell : screen.row_cells(row))
            if (cell.character == ' ') ++blanks_of[cell.attribute];
    }
    const auto commonest = std::max_element(blanks_of.begin(), blanks_of.end());
    // max_element gives the first of equal counts, so on a tie the lowest attribute wins: 0x07
    // before 0x1f. A highest count of zero means there are no spaces, and the default is used.
    return *commonest == 0 ? DEFAULT_ATTRIBUTE : static_cast<std::uint8_t>(commonest - blanks_of.begin());
}

bool screen_fits(int columns, int rows) { return columns >= SCREEN_COLUMNS && rows >= SCREEN_ROWS; }

}  // namespace qlkp::console
