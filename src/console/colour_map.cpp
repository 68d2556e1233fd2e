// Mapping of PC colour attributes to terminal colours and video attributes.
#include "console/colour_map.h"

#include <curses.h>

#include "console/screen.h"

namespace qlkp::console {

namespace {
constexpr short TERMINAL_COLOUR_OF_PC[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                            COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
constexpr int BRIGHT = 8;
constexpr short BRIGHT_OFFSET = 8;  // terminals number their bright colours 8 to 15

bool is_bright(int pc_colour) { return (pc_colour & BRIGHT) != 0; }

bool is_light_background(int pc_colour) { return pc_colour == GREEN || pc_colour == CYAN || pc_colour == LIGHT_GREY; }
}  // namespace

ColourSupport colour_support_for(int colours, bool no_color)
{
    if (no_color || colours < 8) return ColourSupport::NONE;
    return colours >= 16 ? ColourSupport::SIXTEEN : ColourSupport::EIGHT;
}

short terminal_colour_of(int pc_colour) { return TERMINAL_COLOUR_OF_PC[pc_colour & 7]; }

CellStyle style_for(std::uint8_t attribute, ColourSupport support, bool plain_is_default)
{
    const int foreground = foreground_of(attribute);
    const int background = background_of(attribute);
    CellStyle style;
    switch (support) {
    case ColourSupport::NONE:
        // Without colour only the light backgrounds (the menu's digits, the
        // input bars, the selection bar, the footers) and brightness can show.
        style.reverse = is_light_background(background);
        style.bold = is_bright(foreground);
        return style;
    case ColourSupport::EIGHT:
    case ColourSupport::SIXTEEN:
        if (plain_is_default && attribute == DEFAULT_ATTRIBUTE) return style;
        style.background = terminal_colour_of(background);
        style.foreground = terminal_colour_of(foreground);
        if (is_bright(foreground)) {
            if (support == ColourSupport::SIXTEEN)
                style.foreground += BRIGHT_OFFSET;
            else
                style.bold = true;
        }
        return style;
    }
    return style;
}

}  // namespace qlkp::console
