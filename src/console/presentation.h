// The pure side of presenting the screen model: glyphs, backdrop, size.
// Which glyph each cell byte shows as, the attribute a full repaint erases to,
// and whether the terminal is large enough to show the screen at all.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/screen.h"

namespace qlkp::console {

// A cell byte as the terminal shows it: its code page 437 glyph in a UTF-8
// locale; elsewhere printable ASCII as itself and everything else as "?".
// Never a control character; byte 0 is a blank.
char32_t glyph_for(std::uint8_t byte, bool utf8);

inline constexpr char32_t UNSHOWABLE_GLYPH = U'?';

// Whether every cell shows the same in any character set: printable ASCII
// and byte 0 (a blank) only.
bool shows_only_ascii(const Screen& screen);

// The attribute most of the screen's blanks have. A full repaint erases the
// terminal to it and draws only the cells that differ from such blanks.
std::uint8_t commonest_blank_attribute(const Screen& screen);

bool screen_fits(int columns, int rows);
inline constexpr std::string_view TOO_SMALL_MESSAGE = "The phone book needs 80 columns and 25 rows.";
// The way out, on the line below the message (ESC then leaves the program).
inline constexpr std::string_view TOO_SMALL_WAY_OUT = "Press ESC to leave.";

}  // namespace qlkp::console
