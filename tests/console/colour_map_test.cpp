// The look of PC colour attributes on terminals of every colour capability.
#include <curses.h>
#include <gtest/gtest.h>

#include "console/colour_map.h"
#include "console/screen.h"

namespace qlkp::console {
namespace {

TEST(ColourSupport, FollowsTheColourCountUnlessTheUserRefusesColour)
{
    struct Case {
        int colours;
        bool no_color;
        ColourSupport expected;
    };
    const Case cases[] = {
        {-1, false, ColourSupport::NONE},    {0, false, ColourSupport::NONE},     {8, false, ColourSupport::EIGHT},
        {16, false, ColourSupport::SIXTEEN}, {88, false, ColourSupport::SIXTEEN}, {256, false, ColourSupport::SIXTEEN},
        {256, true, ColourSupport::NONE},    {8, true, ColourSupport::NONE},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(colour_support_for(c.colours, c.no_color), c.expected)
            << c.colours << " colours, NO_COLOR " << c.no_color;
    }
}

TEST(TerminalColour, IsChosenByNameNotByNumber)
{
    const short expected[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                               COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};
    for (int pc = 0; pc < 8; ++pc) EXPECT_EQ(terminal_colour_of(pc), expected[pc]) << "PC colour " << pc;
}

struct StyleCase {
    int foreground = 0;
    int background = 0;
    ColourSupport support = ColourSupport::NONE;
    bool plain_is_default = false;
    CellStyle expected;
};

TEST(CellStyle, ForEveryColourCapability)
{
    constexpr short DEFAULT = TERMINAL_DEFAULT_COLOUR;
    const StyleCase cases[] = {
        // Many colours: bright foregrounds as colours 8 to 15.
        {WHITE, BLACK, ColourSupport::SIXTEEN, false, {COLOR_WHITE + 8, COLOR_BLACK, false, false}},
        {YELLOW, BLUE, ColourSupport::SIXTEEN, false, {COLOR_YELLOW + 8, COLOR_BLUE, false, false}},
        {BLACK, CYAN, ColourSupport::SIXTEEN, false, {COLOR_BLACK, COLOR_CYAN, false, false}},
        {BLACK, GREEN, ColourSupport::SIXTEEN, false, {COLOR_BLACK, COLOR_GREEN, false, false}},
        {DARK_GREY, BLACK, ColourSupport::SIXTEEN, false, {COLOR_BLACK + 8, COLOR_BLACK, false, false}},
        {BROWN, RED, ColourSupport::SIXTEEN, false, {COLOR_YELLOW, COLOR_RED, false, false}},
        // Eight colours: bright foregrounds as bold.
        {WHITE, BLACK, ColourSupport::EIGHT, false, {COLOR_WHITE, COLOR_BLACK, true, false}},
        {YELLOW, BLUE, ColourSupport::EIGHT, false, {COLOR_YELLOW, COLOR_BLUE, true, false}},
        {BLACK, LIGHT_GREY, ColourSupport::EIGHT, false, {COLOR_BLACK, COLOR_WHITE, false, false}},
        // Light grey on black is the terminal's own colours only where asked.
        {LIGHT_GREY, BLACK, ColourSupport::SIXTEEN, false, {COLOR_WHITE, COLOR_BLACK, false, false}},
        {LIGHT_GREY, BLACK, ColourSupport::SIXTEEN, true, {DEFAULT, DEFAULT, false, false}},
        {LIGHT_GREY, BLACK, ColourSupport::EIGHT, true, {DEFAULT, DEFAULT, false, false}},
        {BLACK, LIGHT_GREY, ColourSupport::SIXTEEN, true, {COLOR_BLACK, COLOR_WHITE, false, false}},
        // No colour: a light background in reverse video, bright in bold.
        {BLACK, LIGHT_GREY, ColourSupport::NONE, false, {DEFAULT, DEFAULT, false, true}},
        {WHITE, BLACK, ColourSupport::NONE, false, {DEFAULT, DEFAULT, true, false}},
        {YELLOW, BLUE, ColourSupport::NONE, false, {DEFAULT, DEFAULT, true, false}},
        {WHITE, LIGHT_GREY, ColourSupport::NONE, false, {DEFAULT, DEFAULT, true, true}},
        {BLACK, CYAN, ColourSupport::NONE, false, {DEFAULT, DEFAULT, false, true}},
        {BLACK, GREEN, ColourSupport::NONE, false, {DEFAULT, DEFAULT, false, true}},
        {LIGHT_GREY, BLUE, ColourSupport::NONE, false, {DEFAULT, DEFAULT, false, false}},
        {LIGHT_GREY, BLACK, ColourSupport::NONE, true, {DEFAULT, DEFAULT, false, false}},
    };
    for (const StyleCase& c : cases) {
        const CellStyle style = style_for(make_attribute(c.foreground, c.background), c.support, c.plain_is_default);
        EXPECT_EQ(style, c.expected) << "foreground " << c.foreground << " on " << c.background << ", support "
                                     << static_cast<int>(c.support) << ", plain is default " << c.plain_is_default
                                     << ": got " << style.foreground << "/" << style.background << " bold "
                                     << style.bold << " reverse " << style.reverse;
    }
}

}  // namespace
}  // namespace qlkp::console
