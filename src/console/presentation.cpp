// Glyphs, changed runs and the size check of the terminal presentation.
#include "console/presentation.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "charset/cp437.h"

namespace qlkp::console {

namespace {
constexpr char32_t FIRST_PRINTABLE_ASCII = U' ';
constexpr char32_t LAST_PRINTABLE_ASCII = U'~';

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c < 0xa0); }

// Adds the runs of one row's cells where include(index) holds, split where
// the attribute changes.
template <typename Include>
void add_row_runs(std::vector<CellRun>& runs, int row, Screen::Row cells, Include include)
{
    bool in_run = false;
    for (int index = 0; index < SCREEN_COLUMNS; ++index) {
        if (!include(index)) {
            in_run = false;
            continue;
        }
        const std::uint8_t attribute = cells[static_cast<std::size_t>(index)].attribute;
        if (in_run && runs.back().attribute == attribute) {
            ++runs.back().length;
        } else {
            runs.push_back(CellRun{row, index + 1, 1, attribute});
            in_run = true;
        }
    }
}

bool rows_equal(Screen::Row a, Screen::Row b) { return std::memcmp(a.data(), b.data(), a.size_bytes()) == 0; }
}  // namespace

char32_t glyph_for(std::uint8_t byte, bool utf8)
{
    if (byte == 0) return U' ';
    if (!utf8) {
        return byte >= FIRST_PRINTABLE_ASCII && byte <= LAST_PRINTABLE_ASCII ? static_cast<char32_t>(byte)
                                                                             : UNSHOWABLE_GLYPH;
    }
    const char32_t glyph = charset::cp437_to_unicode(byte);
    return is_control(glyph) ? UNSHOWABLE_GLYPH : glyph;
}

std::vector<CellRun> changed_runs(const Screen& before, const Screen& after)
{
    std::vector<CellRun> runs;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const Screen::Row old_cells = before.row_cells(row);
        const Screen::Row new_cells = after.row_cells(row);
        if (rows_equal(old_cells, new_cells)) continue;
        add_row_runs(runs, row, new_cells, [&](int index) {
            const auto i = static_cast<std::size_t>(index);
            return old_cells[i] != new_cells[i];
        });
    }
    return runs;
}

std::vector<CellRun> all_runs(const Screen& screen)
{
    std::vector<CellRun> runs;
    for (int row = 1; row <= SCREEN_ROWS; ++row) add_row_runs(runs, row, screen.row_cells(row), [](int) { return true; });
    return runs;
}

std::uint8_t commonest_blank_attribute(const Screen& screen)
{
    std::array<int, 256> blanks_of{};
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (const Cell& cell : screen.row_cells(row))
            if (cell.character == ' ') ++blanks_of[cell.attribute];
    }
    const auto commonest = std::max_element(blanks_of.begin(), blanks_of.end());
    return *commonest == 0 ? DEFAULT_ATTRIBUTE : static_cast<std::uint8_t>(commonest - blanks_of.begin());
}

std::vector<CellRun> runs_over_backdrop(const Screen& screen, std::uint8_t backdrop)
{
    const Cell blank{' ', backdrop};
    std::vector<CellRun> runs;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const Screen::Row cells = screen.row_cells(row);
        add_row_runs(runs, row, cells, [&](int index) { return cells[static_cast<std::size_t>(index)] != blank; });
    }
    return runs;
}

bool screen_fits(int columns, int rows) { return columns >= SCREEN_COLUMNS && rows >= SCREEN_ROWS; }

}  // namespace qlkp::console
