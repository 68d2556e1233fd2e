// Glyphs, changed runs and the size check of the terminal presentation.
#include "console/presentation.h"

#include "console/cp437.h"

namespace qlkp::console {

namespace {
constexpr char32_t FIRST_PRINTABLE_ASCII = U' ';
constexpr char32_t LAST_PRINTABLE_ASCII = U'~';

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

template <typename Include>
std::vector<CellRun> runs_where(const Screen& screen, Include include)
{
    std::vector<CellRun> runs;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        bool in_run = false;
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            if (!include(column, row)) {
                in_run = false;
                continue;
            }
            const std::uint8_t attribute = screen.cell(column, row).attribute;
            if (in_run && runs.back().attribute == attribute) {
                ++runs.back().length;
            } else {
                runs.push_back(CellRun{row, column, 1, attribute});
                in_run = true;
            }
        }
    }
    return runs;
}
}  // namespace

char32_t glyph_for(std::uint8_t byte, bool utf8)
{
    if (byte == 0) return U' ';
    if (!utf8) {
        return byte >= FIRST_PRINTABLE_ASCII && byte <= LAST_PRINTABLE_ASCII ? static_cast<char32_t>(byte)
                                                                             : UNSHOWABLE_GLYPH;
    }
    const char32_t glyph = cp437_to_unicode(byte);
    return is_control(glyph) ? UNSHOWABLE_GLYPH : glyph;
}

std::vector<CellRun> changed_runs(const Screen& before, const Screen& after)
{
    return runs_where(after, [&](int column, int row) { return before.cell(column, row) != after.cell(column, row); });
}

std::vector<CellRun> all_runs(const Screen& screen)
{
    return runs_where(screen, [](int, int) { return true; });
}

bool screen_fits(int columns, int rows) { return columns >= SCREEN_COLUMNS && rows >= SCREEN_ROWS; }

}  // namespace qlkp::console
