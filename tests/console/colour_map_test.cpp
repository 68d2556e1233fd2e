// The look of PC colour attributes on terminals of every colour capability.
#include <curses.h>
#include <gtest/gtest.h>
#include <vterm.h>

#include <cstdint>
#include <optional>
#include <string>

#include "console/colour_map.h"
#include "console/screen.h"
#include "console/terminal_strings.h"
#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

// Checks the way from a PC colour attribute to what a terminal shows, in three steps. A colour
// count and the user's refusal of colour give a level of support; a PC colour number gives a
// terminal colour number; an attribute together with the level gives a style of two colours, bold
// and reverse. The middle step is proved by feeding a terminal's own control string to an emulator
// and reading back the resulting colour, the others by tables of expected values.
TEST(ColourSupport, FollowsTheColourCountUnlessTheUserRefusesColour)
{
    struct Case {
        int colours;
        bool no_color;
        ColourSupport expected;
    };
    // The rows sit around the thresholds: -1 and 0 both mean no colour, 88 and 256 count no higher
    // than 16, and a refusal wins over any count.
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

// The PC numbers its colours otherwise than terminals do (PC 1 is blue, a
// terminal's 1 red): each PC colour, set as a background through a
// terminal's own string, shows in an emulator's palette in the hue its name
// says.
TEST(TerminalColour, EachPcColourShowsInTheHueOfItsName)
{
    struct Hue {
        const char* name;
        int pc;
        bool red, green, blue;
    };
    // Each hue is described by which of its red, green and blue parts are strong. These eight
    // combinations are all different, so no two colours can be swapped unnoticed.
    const Hue hues[] = {
        {"black", BLACK, false, false, false}, {"blue", BLUE, false, false, true},
        {"green", GREEN, false, true, false},  {"cyan", CYAN, false, true, true},
        {"red", RED, true, false, false},      {"magenta", MAGENTA, true, false, true},
        {"brown", BROWN, true, true, false},   {"light grey", LIGHT_GREY, true, true, true},
    };
    // Two terminal types are tried because each brings its own string for setting a background,
    // and the colour number must be right in both.
    for (const char* term : {"xterm-256color", "linux"}) {
        const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of(term);
        ASSERT_TRUE(strings) << term;
        for (const Hue& hue : hues) {
            SCOPED_TRACE(std::string(term) + ", PC " + hue.name);
            // A new emulator for each colour starts with default attributes, so no earlier
            // background can stand in for one that was not set.
            VTerm* vterm = vterm_new(SCREEN_ROWS, SCREEN_COLUMNS);
            VTermScreen* screen = vterm_obtain_screen(vterm);
            vterm_screen_reset(screen, 1);
            std::string bytes;
            strings->set_background.append(bytes, terminal_colour_of(hue.pc));
            // Setting a background alone paints nothing; the space printed after it puts the
            // colour into the top left cell, which is read below.
            bytes += ' ';
            vterm_input_write(vterm, bytes.data(), bytes.size());
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen, VTermPos{0, 0}, &cell);
            // The cell may hold a palette index instead of channel values. The conversion looks it
            // up in the emulator's palette, and only then are the red, green and blue members
            // meaningful.
            vterm_screen_convert_color_to_rgb(screen, &cell.bg);
            // Palettes differ in exact shades, so a channel only counts as on or off, with the
            // middle of its range, 128, as the border.
            const auto lit = [](std::uint8_t channel) { return channel >= 128; };
            EXPECT_EQ(lit(cell.bg.rgb.red), hue.red) << static_cast<int>(cell.bg.rgb.red);
            EXPECT_EQ(lit(cell.bg.rgb.green), hue.green) << static_cast<int>(cell.bg.rgb.green);
            EXPECT_EQ(lit(cell.bg.rgb.blue), hue.blue) << static_cast<int>(cell.bg.rgb.blue);
            vterm_free(vterm);
        }
    }
}

// One row of the style table: an attribute's two colours, the terminal's ability, whether light
// grey on black is left to the terminal, and the style these must give. The expected style lists
// foreground, background, bold and reverse in that order.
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
    // Yellow on blue shows the three levels side by side: with sixteen colours the foreground is
    // terminal yellow plus 8, with eight it is plain yellow in bold, and without colour both stay
    // at the default and only bold remains. Brown is the same terminal yellow without the 8 or the
    // bold. Without colour, cyan and green backgrounds count as light and are reversed, while blue
    // does not.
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
