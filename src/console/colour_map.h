// How the PC's colour attributes show on terminals of 256, 16, 8 or no colours.
#pragma once

#include <cstdint>

namespace qlkp::console {

enum class ColourSupport {
    NONE,     // no colours, or the user asked for none: reverse video and bold
    EIGHT,    // eight colours: bright foregrounds as bold
    SIXTEEN,  // sixteen or more: bright foregrounds as colours 8 to 15
};

// colours: the terminal's number of colours (0 or less when it has none);
// no_color: the user's NO_COLOR is set and not empty.
ColourSupport colour_support_for(int colours, bool no_color);

// Stands for the terminal's own default colour in CellStyle.
inline constexpr short TERMINAL_DEFAULT_COLOUR = -1;

// A cell's look in terms of the terminal library: its colour numbers
// (COLOR_BLACK ...) or TERMINAL_DEFAULT_COLOUR, and video attributes.
struct CellStyle {
    short foreground = TERMINAL_DEFAULT_COLOUR;
    short background = TERMINAL_DEFAULT_COLOUR;
    bool bold = false;
    bool reverse = false;
    friend bool operator==(const CellStyle&, const CellStyle&) = default;
};

// The terminal colour of a PC colour 0 to 7, by name: PC 1 blue is the
// terminal's blue, PC 6 brown its yellow, PC 7 light grey its white.
short terminal_colour_of(int pc_colour);

// plain_is_default: light grey on black stands for the terminal's own
// default colours (the shut-down screen, the command shell's screen).
CellStyle style_for(std::uint8_t attribute, ColourSupport support, bool plain_is_default);

}  // namespace qlkp::console
