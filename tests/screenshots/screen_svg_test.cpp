// The SVG writer: characters XML must not hold raw, the colours a cell shows
// in, where characters and the cursor stand.
#include "screenshots/screen_svg.h"

#include <gtest/gtest.h>

namespace qlkp::screenshots {
namespace {

using harness::Cell;
using harness::Colour;

// An indexed colour, with the default flag off. The three leading fields are the default flag, the
// indexed flag and the index; index 4 gives the PC's blue, #0000AA.
Colour indexed(int index) { return {false, true, index}; }

// Colours left out stay the harness's default ones, which cell_colours turns into #AAAAAA on
// #000000.
Cell cell(const std::string& text, Colour foreground = {}, Colour background = {})
{
    Cell result;
    result.text = text;
    result.foreground = foreground;
    result.background = background;
    return result;
}

// The width is the number of cells, so the picture has no filler cells. The cursor stays hidden
// until a test shows it.
ScreenPicture row_of(const std::vector<Cell>& cells)
{
    ScreenPicture picture;
    picture.columns = static_cast<int>(cells.size());
    picture.rows = 1;
    picture.cells = cells;
    return picture;
}

// The text of the document between its colours and its cursor.
std::string text_elements(const std::string& svg)
{
    // The title and background elements do not begin with "<text", so the first match is the first
    // run of characters. The 7 is the length of "</text>", which keeps the last closing tag in the
    // result.
    const auto start = svg.find("<text");
    const auto end = svg.rfind("</text>");
    return start == std::string::npos ? "" : svg.substr(start, end + 7 - start);
}

TEST(ScreenSvg, MarkupCharactersAndControlsAreEscaped)
{
    ScreenPicture picture = row_of({cell("<"), cell("&"), cell(">"), cell("\x1b"), cell("a")});
    picture.title = "R&D <menu>";
    const std::string svg = screen_svg(picture);
    // The five cells share one style and so make one run. The escape character becomes a single
    // code point of three bytes and takes one place, x 30. The literal is split before the "a",
    // which would otherwise be read as another digit of the \xBD escape.
    EXPECT_EQ(text_elements(svg), "<text x=\"0 10 20 30 40\" y=\"15\" fill=\"#AAAAAA\">&lt;&amp;&gt;\xEF\xBF\xBD"
                                  "a</text>");
    EXPECT_NE(svg.find("<title>R&amp;D &lt;menu&gt;</title>"), std::string::npos) << svg;
}

// Every character keeps its own cell whatever the font: blanks inside a run
// stay in it, blanks around it take no place, a wide character takes two cells.
TEST(ScreenSvg, CharactersStandAtTheirCellsLeftEdge)
{
    // The blank in column 3 has the default foreground, yet it joins the yellow run, since a
    // blank's style is not compared. The wide character is one code point at x 40; the empty cell
    // after it adds no place, so C stands at x 60.
    const Colour yellow = indexed(11), blue = indexed(4);
    const std::string svg = screen_svg(
        row_of({cell(" ", yellow, blue), cell("A", yellow, blue), cell(" ", {}, blue), cell("B", yellow, blue),
                cell("\xE7\x95\x8C", yellow, blue), cell("", yellow, blue), cell("C", indexed(15), blue), cell(" ")}));
    EXPECT_EQ(text_elements(svg), "<text x=\"10 20 30 40\" y=\"15\" fill=\"#FFFF55\">A B\xE7\x95\x8C</text>\n"
                                  "<text x=\"60\" y=\"15\" fill=\"#FFFFFF\">C</text>");
    EXPECT_NE(svg.find("<rect x=\"0\" y=\"0\" width=\"70\" height=\"20\" fill=\"#0000AA\"/>\n"
                       "<rect x=\"70\" y=\"0\" width=\"10\" height=\"20\" fill=\"#000000\"/>"),
              std::string::npos)
        << svg;
}

TEST(ScreenSvg, CellColoursOnThePcPalette)
{
    struct Case {
        const char* name = nullptr;
        Cell cell;
        CellColours colours;
    };
    Cell bold_default = cell("x");
    bold_default.bold = true;
    Cell reversed = cell("x");
    reversed.reverse = true;
    // Bold brightens the foreground before reverse swaps the two, so the white ends up as the
    // background.
    Cell bold_reversed = bold_default;
    bold_reversed.reverse = true;
    Cell bold_blue_on_cyan = cell("x", indexed(4), indexed(6));
    bold_blue_on_cyan.bold = true;
    // Index 196 is 180 into the cube: 180 / 36 = 5 gives red 255, and green and blue are 0. Index
    // 244 is the grey 8 + 10 * 12 = 128, or 0x80.
    const Case cases[] = {
        {"terminal defaults", cell("x"), {"#AAAAAA", "#000000"}},
        {"yellow on blue", cell("x", indexed(11), indexed(4)), {"#FFFF55", "#0000AA"}},
        {"brown on light grey", cell("x", indexed(3), indexed(7)), {"#AA5500", "#AAAAAA"}},
        {"red on white", cell("x", indexed(1), indexed(15)), {"#AA0000", "#FFFFFF"}},
        {"bold brightens", bold_blue_on_cyan, {"#5555FF", "#00AAAA"}},
        {"bold default", bold_default, {"#FFFFFF", "#000000"}},
        {"reverse", reversed, {"#000000", "#AAAAAA"}},
        {"bold reversed", bold_reversed, {"#000000", "#FFFFFF"}},
        {"256-colour cube and grey", cell("x", indexed(196), indexed(244)), {"#FF0000", "#808080"}},
        {"direct colour", cell("x", {false, false, -1, 1, 2, 254}), {"#0102FE", "#000000"}},
    };
    for (const Case& c : cases) EXPECT_EQ(cell_colours(c.cell), c.colours) << c.name;
}

TEST(ScreenSvg, VisibleCursorIsAnUnderlineInTheCellsForeground)
{
    ScreenPicture picture = row_of({cell("a"), cell("b", indexed(0), indexed(7)), cell("c")});
    picture.cursor_column = 2;
    picture.cursor_visible = true;
    // The closing tag is part of the expected text, so the cursor has to be the last element,
    // drawn over the characters.
    EXPECT_NE(screen_svg(picture).find("<rect class=\"cursor\" x=\"10\" y=\"17\" width=\"10\" height=\"2\" "
                                       "fill=\"#000000\"/>\n</svg>\n"),
              std::string::npos)
        << screen_svg(picture);
    picture.cursor_visible = false;
    EXPECT_EQ(screen_svg(picture).find("cursor"), std::string::npos);
}

}  // namespace
}  // namespace qlkp::screenshots
