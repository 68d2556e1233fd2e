// Screen cells to SVG: background runs as rectangles, text runs with a fixed
// place for every character, and the cursor as the PC's underline.
#include "screenshots/screen_svg.h"

#include <cstdint>
#include <string_view>
#include <utility>

namespace qlkp::screenshots {

namespace {

using harness::Cell;
using harness::Colour;

struct Rgb {
    std::uint8_t red, green, blue;
};

// The PC's 16 colours by the terminal's colour numbers: 1 is red, 4 blue,
// 3 the PC's brown; 8 to 15 the bright ones.
constexpr Rgb PC_PALETTE[16] = {
    {0x00, 0x00, 0x00}, {0xAA, 0x00, 0x00}, {0x00, 0xAA, 0x00}, {0xAA, 0x55, 0x00},
    {0x00, 0x00, 0xAA}, {0xAA, 0x00, 0xAA}, {0x00, 0xAA, 0xAA}, {0xAA, 0xAA, 0xAA},
    {0x55, 0x55, 0x55}, {0xFF, 0x55, 0x55}, {0x55, 0xFF, 0x55}, {0xFF, 0xFF, 0x55},
    {0x55, 0x55, 0xFF}, {0xFF, 0x55, 0xFF}, {0x55, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF},
};

// Pixels of one character cell, and where in it the text's baseline and the
// (underline) cursor stand.
constexpr int CELL_WIDTH = 10;
constexpr int CELL_HEIGHT = 20;
constexpr int BASELINE = 15;
constexpr int FONT_SIZE = 16;
constexpr int CURSOR_TOP = 17;
constexpr int CURSOR_HEIGHT = 2;

constexpr int DEFAULT_FOREGROUND = 7;
constexpr int DEFAULT_BACKGROUND = 0;
constexpr int BRIGHT = 8;

// Colours 16 and up as a 256-colour terminal has them: a 6x6x6 cube, then greys.
Rgb palette_colour(int index)
{
    if (index >= 0 && index < 16) return PC_PALETTE[index];
    if (index >= 16 && index < 232) {
        static constexpr std::uint8_t LEVELS[6] = {0, 95, 135, 175, 215, 255};
        const int cube = index - 16;
        return {LEVELS[cube / 36], LEVELS[cube / 6 % 6], LEVELS[cube % 6]};
    }
    if (index >= 232 && index < 256) {
        const auto grey = static_cast<std::uint8_t>(8 + 10 * (index - 232));
        return {grey, grey, grey};
    }
    return PC_PALETTE[DEFAULT_FOREGROUND];
}

// Bold shows a dark or default foreground in its bright form, as on the PC.
Rgb rgb_of(const Colour& colour, int default_index, bool bright)
{
    if (colour.is_default) return PC_PALETTE[default_index + (bright ? BRIGHT : 0)];
    if (colour.indexed) return palette_colour(bright && colour.index < BRIGHT ? colour.index + BRIGHT : colour.index);
    return {colour.red, colour.green, colour.blue};
}

std::string hex(Rgb colour)
{
    static constexpr char DIGITS[] = "0123456789ABCDEF";
    std::string text = "#";
    for (std::uint8_t part : {colour.red, colour.green, colour.blue}) {
        text.push_back(DIGITS[part >> 4]);
        text.push_back(DIGITS[part & 0xF]);
    }
    return text;
}

// XML's special characters as entities; control characters, which XML
// cannot hold, as the replacement character.
void append_escaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '&': out += "&amp;"; break;
        default:
            if (static_cast<unsigned char>(c) < 0x20)
                out += "\xEF\xBF\xBD";
            else
                out.push_back(c);
        }
    }
}

int code_points(std::string_view text)
{
    int count = 0;
    for (char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

std::string number(int value) { return std::to_string(value); }

const Cell& cell_at(const ScreenPicture& picture, int column, int row)
{
    static const Cell blank{" ", {}, {}, false, false, false, false};
    const auto index = static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(picture.columns) +
                       static_cast<std::size_t>(column - 1);
    return index < picture.cells.size() ? picture.cells[index] : blank;
}

void append_backgrounds(std::string& out, const ScreenPicture& picture, int row)
{
    int start = 1;
    std::string fill = cell_colours(cell_at(picture, 1, row)).background;
    for (int column = 2; column <= picture.columns + 1; ++column) {
        const std::string next = column <= picture.columns ? cell_colours(cell_at(picture, column, row)).background
                                                           : "";
        if (next == fill) continue;
        out += "<rect x=\"" + number((start - 1) * CELL_WIDTH) + "\" y=\"" + number((row - 1) * CELL_HEIGHT) +
               "\" width=\"" + number((column - start) * CELL_WIDTH) + "\" height=\"" + number(CELL_HEIGHT) +
               "\" fill=\"" + fill + "\"/>\n";
        start = column;
        fill = next;
    }
}

struct TextStyle {
    std::string fill;
    bool bold = false;
    bool underline = false;
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// Characters of one style along a row, each with the left edge of its cell.
struct TextRun {
    TextStyle style;
    std::string text;
    std::string places;
    std::vector<int> blanks_after;  // columns of blanks not yet known to be inside the run

    void add(int column, std::string_view characters)
    {
        for (int point = code_points(characters); point > 0; --point)
            places += (places.empty() ? "" : " ") + number((column - 1) * CELL_WIDTH);
        append_escaped(text, characters);
    }
};

void append_run(std::string& out, const TextRun& run, int row)
{
    if (run.text.empty()) return;
    out += "<text x=\"" + run.places + "\" y=\"" + number((row - 1) * CELL_HEIGHT + BASELINE) + "\" fill=\"" +
           run.style.fill + "\"";
    if (run.style.bold) out += " font-weight=\"bold\"";
    if (run.style.underline) out += " text-decoration=\"underline\"";
    out += ">" + run.text + "</text>\n";
}

// Blanks take no element of their own: they join the run around them.
void append_texts(std::string& out, const ScreenPicture& picture, int row)
{
    TextRun run;
    for (int column = 1; column <= picture.columns; ++column) {
        const Cell& cell = cell_at(picture, column, row);
        if (cell.text.empty()) continue;  // the right half of a wide character
        if (cell.text == " " && !cell.underline) {
            if (!run.text.empty()) run.blanks_after.push_back(column);
            continue;
        }
        const TextStyle style{cell_colours(cell).foreground, cell.bold, cell.underline};
        if (run.text.empty() || !(style == run.style)) {
            append_run(out, run, row);
            run = TextRun{style, "", "", {}};
        }
        for (int blank : run.blanks_after) run.add(blank, " ");
        run.blanks_after.clear();
        run.add(column, cell.text);
    }
    append_run(out, run, row);
}

void append_cursor(std::string& out, const ScreenPicture& picture)
{
    const int column = picture.cursor_column, row = picture.cursor_row;
    if (!picture.cursor_visible || column < 1 || row < 1 || column > picture.columns || row > picture.rows) return;
    out += "<rect class=\"cursor\" x=\"" + number((column - 1) * CELL_WIDTH) + "\" y=\"" +
           number((row - 1) * CELL_HEIGHT + CURSOR_TOP) + "\" width=\"" + number(CELL_WIDTH) + "\" height=\"" +
           number(CURSOR_HEIGHT) + "\" fill=\"" + cell_colours(cell_at(picture, column, row)).foreground + "\"/>\n";
}

}  // namespace

CellColours cell_colours(const Cell& cell)
{
    CellColours colours{hex(rgb_of(cell.foreground, DEFAULT_FOREGROUND, cell.bold)),
                        hex(rgb_of(cell.background, DEFAULT_BACKGROUND, false))};
    if (cell.reverse) std::swap(colours.foreground, colours.background);
    return colours;
}

std::string screen_svg(const ScreenPicture& picture)
{
    const std::string width = number(picture.columns * CELL_WIDTH);
    const std::string height = number(picture.rows * CELL_HEIGHT);
    std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
                      "\" viewBox=\"0 0 " + width + " " + height + "\">\n";
    if (!picture.title.empty()) {
        out += "<title>";
        append_escaped(out, picture.title);
        out += "</title>\n";
    }
    out += "<g shape-rendering=\"crispEdges\">\n";
    for (int row = 1; row <= picture.rows; ++row) append_backgrounds(out, picture, row);
    out += "</g>\n";
    out += "<g font-family=\"'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace\" font-size=\"" +
           number(FONT_SIZE) + "\" xml:space=\"preserve\" style=\"white-space:pre\">\n";
    for (int row = 1; row <= picture.rows; ++row) append_texts(out, picture, row);
    out += "</g>\n";
    append_cursor(out, picture);
    out += "</svg>\n";
    return out;
}

}  // namespace qlkp::screenshots
