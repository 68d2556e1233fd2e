// Handing the terminal to a shell: the screen's text on the normal screen.
#include "console/shell_handover.h"

#include <cstddef>

#include "charset/utf8.h"
#include "console/presentation.h"

namespace qlkp::console {

std::string shell_handover_bytes(const Screen& screen, const TerminalStrings& strings, bool utf8)
{
    std::string text;
    if (strings.has_alternate_screen()) {
        text += strings.clear_screen;
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            std::string line;
            std::size_t shown = 0;
            for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
                const char32_t glyph = glyph_for(screen.cell(column, row).character, utf8);
                if (utf8)
                    charset::append_utf8(line, glyph);
                else
                    line.push_back(static_cast<char>(glyph));
                // A length in bytes, not columns, since a glyph can take several bytes in UTF-8.
                // It moves on only after a glyph that is not a space, so inner spaces stay and
                // trailing ones are cut.
                if (glyph != U' ') shown = line.size();
            }
            // The clear above has already left such a row blank.
            if (shown == 0) continue;
            strings.cursor_address.append(text, row - 1, 0);
            text.append(line, 0, shown);
        }
    }
    // The model counts rows and columns from 1, the address from 0: cell (1, 1) is asked for as 0,
    // 0.
    strings.cursor_address.append(text, screen.cursor_row() - 1, screen.cursor_column() - 1);
    text += strings.cursor_normal;
    return text;
}

}  // namespace qlkp::console
