// Tests of code page 437 both ways: every byte's glyph and the exact way back.
#include "charset/cp437.h"

#include <gtest/gtest.h>

namespace qlkp::charset {
namespace {

bool is_control_character(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

TEST(Cp437, EveryByteShowsAsAGlyphThatMapsBackToIt)
{
    for (int byte = 0; byte < 256; ++byte) {
        SCOPED_TRACE(byte);
        const char32_t glyph = cp437_to_unicode(static_cast<std::uint8_t>(byte));
        EXPECT_FALSE(is_control_character(glyph));
        // Byte 0 shows as a blank, which is byte 32's glyph.
        EXPECT_EQ(unicode_to_cp437(glyph), byte == 0 ? 32 : byte);
    }
}

TEST(Cp437, GlyphsOfTheStandardTable)
{
    const std::pair<int, char32_t> cases[] = {
        {0, U' '},   {1, U'☺'},   {2, U'☻'},   {3, U'♥'},   {8, U'◘'},   {10, U'◙'},  {13, U'♪'},       {15, U'☼'},
        {16, U'►'},  {19, U'‼'},  {20, U'¶'},  {21, U'§'},  {27, U'←'},  {28, U'∟'},  {31, U'▼'},       {32, U' '},
        {65, U'A'},  {126, U'~'}, {127, U'⌂'}, {128, U'Ç'}, {129, U'ü'}, {154, U'Ü'}, {158, U'₧'},      {159, U'ƒ'},
        {169, U'⌐'}, {176, U'░'}, {179, U'│'}, {201, U'╔'}, {206, U'╬'}, {219, U'█'}, {224, U'α'},      {225, U'ß'},
        {230, U'µ'}, {236, U'∞'}, {249, U'∙'}, {250, U'·'}, {253, U'²'}, {254, U'■'}, {255, U'\u00A0'},
    };
    for (const auto& [byte, glyph] : cases) {
        SCOPED_TRACE(byte);
        EXPECT_EQ(cp437_to_unicode(static_cast<std::uint8_t>(byte)), glyph);
    }
}

TEST(Cp437, CharactersOutsideTheTableHaveNoByte)
{
    // No transliteration: À is not taken for A, nor a control for its glyph.
    for (const char32_t c : {U'\0', U'\x01', U'\n', U'\x1B', U'\x7F', U'\x80', U'\x9B', U'À', U'€', U'\uFFFD',
                             U'\u2028', U'\U0001F600'}) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(unicode_to_cp437(c), std::nullopt);
    }
}

}  // namespace
}  // namespace qlkp::charset
