// Glyphs of cell bytes, the backdrop of a full repaint, the size check.
#include <gtest/gtest.h>

#include <string>

#include "console/presentation.h"

namespace qlkp::console {

namespace {

// Pins the decisions taken between a screen of cells and a real terminal: the glyph for a cell's
// byte with and without UTF-8, the attribute commonest among blank cells, and whether a window is
// large enough. The two glyph tables sample bytes at the edges of their ranges, and a sweep over
// the 256 byte values then holds both modes to the rule that no control character comes out.
TEST(Glyph, InUtf8EveryByteShowsAsItsCodePage437Glyph)
{
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},        {1, U'\u263A'},   {3, U'\u2665'},   {10, U'\u25D9'},  {27, U'\u2190'},  {31, U'\u25BC'},
        {32, U' '},       {'A', U'A'},      {'~', U'~'},      {127, U'\u2302'}, {129, U'\u00FC'}, {155, U'\u00A2'},
        {196, U'\u2500'}, {219, U'\u2588'}, {225, U'\u00DF'}, {254, U'\u25A0'}, {255, U'\u00A0'},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_for(c.byte, true), c.glyph) << "byte " << int(c.byte);
}

// Byte 0 shows as a space here too, while the others outside 32 to 126 become a question mark.
TEST(Glyph, OutsideUtf8OnlyPrintableAsciiShows)
{
    struct Case {
        std::uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0, U' '},   {1, U'?'},   {10, U'?'},  {27, U'?'},  {31, U'?'},  {32, U' '},
        {'A', U'A'}, {'~', U'~'}, {127, U'?'}, {129, U'?'}, {200, U'?'}, {255, U'?'},
    };
    for (const Case& c : cases) EXPECT_EQ(glyph_for(c.byte, false), c.glyph) << "byte " << int(c.byte);
}

TEST(Glyph, NoByteShowsAsAControlCharacter)
{
    for (int byte = 0; byte < 256; ++byte) {
        for (bool utf8 : {true, false}) {
            const char32_t glyph = glyph_for(static_cast<std::uint8_t>(byte), utf8);
            // Shuts out the controls below 0x20, DEL and the range 0x80 to 0x9f. The no-break
            // space for byte 255 is 0xa0 and just passes.
            EXPECT_FALSE(glyph < 0x20 || (glyph >= 0x7f && glyph < 0xa0)) << "byte " << byte << " utf8 " << utf8;
        }
    }
}

TEST(Backdrop, IsTheCommonestAttributeOfBlanks)
{
    Screen screen;
    screen.set_background(BLUE);
    screen.clear_screen();
    screen.set_background(BLACK);
    for (int row = 1; row <= 12; ++row) {
        screen.move_cursor(1, row);
        // Writes 79 letters, one short of the row, so the cursor does not wrap and column 80 stays
        // a blue blank. Blue then has 13 * 80 + 12 = 1052 blanks, and black has letters only.
        screen.write_text("%s", {std::string(79, 'x')});
    }
    EXPECT_EQ(commonest_blank_attribute(screen), make_attribute(LIGHT_GREY, BLUE));  // letters are not blanks

    for (int row = 13; row <= 25; ++row) {
        screen.move_cursor(1, row);
        screen.clear_to_end_of_line();
    }
    // Clearing rows 13 to 25 in black makes 13 * 80 = 1040 black blanks against the 12 blue ones
    // left in column 80.
    EXPECT_EQ(commonest_blank_attribute(screen), make_attribute(LIGHT_GREY, BLACK));
}

TEST(ScreenFits, NeedsEightyColumnsAndTwentyFiveRows)
{
    struct Case {
        int columns;
        int rows;
        bool fits;
    };
    const Case cases[] = {{80, 25, true},  {100, 30, true}, {80, 100, true},  {79, 25, false},
                          {80, 24, false}, {70, 20, false}, {200, 10, false}, {0, 0, false}};
    for (const Case& c : cases) EXPECT_EQ(screen_fits(c.columns, c.rows), c.fits) << c.columns << "x" << c.rows;
}

}  // namespace
}  // namespace qlkp::console
