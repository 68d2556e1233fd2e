// Checks of the least-bytes yardstick against changes counted by hand.
#include "least_bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace qlkp::bench {
namespace {

constexpr Look BLACK_ON_GREY{0, 7};
constexpr Look GREY_ON_BLACK{7, 0};
constexpr Look ON_BLUE{-1, 1};

ScreenImage filled(Look look)
{
    ScreenImage image(80, 25);
    for (ImageCell& cell : image.cells) cell.look = look;
    image.pen = look;
    return image;
}

void write(ScreenImage& image, int column, int row, const std::string& text, Look look)
{
    for (char c : text) image.at(column++, row) = {std::string(1, c), look};
}

TEST(LeastBytes, NoChangeCostsNothing)
{
    const ScreenImage screen = filled(ON_BLUE);
    EXPECT_EQ(least_bytes(screen, screen), 0u);
}

TEST(LeastBytes, TypedCharacterAtTheCursorIsOneByte)
{
    ScreenImage before = filled(ON_BLUE);
    before.pen = BLACK_ON_GREY;
    before.cursor_column = 7;
    before.cursor_row = 2;
    ScreenImage after = before;
    write(after, 7, 2, "x", BLACK_ON_GREY);
    after.cursor_column = 8;
    EXPECT_EQ(least_bytes(before, after), 1u);
}

TEST(LeastBytes, BackspaceIsBackBlankBack)
{
    ScreenImage before = filled(BLACK_ON_GREY);
    write(before, 1, 2, "abc", BLACK_ON_GREY);
    before.cursor_column = 4;
    before.cursor_row = 2;
    ScreenImage after = before;
    write(after, 3, 2, " ", BLACK_ON_GREY);
    after.cursor_column = 3;
    EXPECT_EQ(least_bytes(before, after), 3u);  // BS, blank, BS
}

TEST(LeastBytes, RunNeedsPositionAndOneCombinedColourCode)
{
    ScreenImage before = filled(ON_BLUE);
    before.cursor_visible = false;
    ScreenImage after = before;
    write(after, 10, 5, "Hello", BLACK_ON_GREY);
    // ESC[5;10H, ESC[30;47m, the text.
    EXPECT_EQ(least_bytes(before, after), 7u + 8u + 5u);
}

TEST(LeastBytes, BlanksInsideARunAreRepeated)
{
    ScreenImage before = filled(GREY_ON_BLACK);
    before.cursor_visible = false;
    ScreenImage after = before;
    write(after, 1, 3, "a" + std::string(30, ' ') + "b", BLACK_ON_GREY);
    // ESC[3H, ESC[7m (reverse video shows black on grey), "a", blank and
    // ESC[29b, "b".
    EXPECT_EQ(least_bytes(before, after), 4u + 4u + 1u + 1u + 5u + 1u);
}

TEST(LeastBytes, BlanksAtTheEndOfARunAreErased)
{
    ScreenImage before = filled(GREY_ON_BLACK);
    before.cursor_visible = false;
    write(before, 1, 1, std::string(80, 'y'), GREY_ON_BLACK);  // so that erasing the screen costs more
    write(before, 1, 3, "a" + std::string(30, 'z'), GREY_ON_BLACK);
    ScreenImage after = before;
    write(after, 2, 3, std::string(30, ' '), GREY_ON_BLACK);
    // ESC[3;2H, ESC[30X: the pen already has the background.
    EXPECT_EQ(least_bytes(before, after), 6u + 5u);
}

TEST(LeastBytes, WholeScreenOfOneColourIsAnErase)
{
    ScreenImage before(80, 25);
    const ScreenImage after = filled(ON_BLUE);
    // ESC[44m, ESC[2J; the cursor stays where it was.
    EXPECT_EQ(least_bytes(before, after), 5u + 4u);
}

TEST(LeastBytes, CursorVisibilityCounts)
{
    ScreenImage before = filled(ON_BLUE);
    ScreenImage after = before;
    after.cursor_visible = false;
    EXPECT_EQ(least_bytes(before, after), 6u);
}

TEST(LeastBytes, ColourCodeIsTheShortestWay)
{
    const ImageCell bright{"x", {3, 1, true}};
    EXPECT_EQ(sgr_bytes(Look{3, 1}, bright), 4u);                // ESC[1m
    EXPECT_EQ(sgr_bytes(Look{3, 1, true}, {"x", {3, 1}}), 5u);   // ESC[22m
    EXPECT_EQ(sgr_bytes(Look{7, 0, true}, {"x", {0, 7}}), 7u);   // ESC[7;22m
    EXPECT_EQ(sgr_bytes(Look{7, 0, true}, {"x", {0, 3}}), 10u);  // ESC[0;30;43m
    EXPECT_EQ(sgr_bytes(Look{}, {" ", {5, 1}}), 5u);             // a blank needs only ESC[44m
}

}  // namespace
}  // namespace qlkp::bench
