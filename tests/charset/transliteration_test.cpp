// Tests of the transliteration table and of composing accented letters.
#include "charset/transliteration.h"

#include <gtest/gtest.h>

#include "charset/cp437.h"

namespace qlkp::charset {
namespace {

TEST(Transliteration, GivesTheNearestText)
{
    const std::pair<char32_t, std::u32string_view> cases[] = {
        {U'Ł', U"L"},
        {U'ł', U"l"},
        {U'ő', U"o"},
        {U'Ş', U"S"},
        {U'À', U"A"},
        {U'ã', U"a"},
        {U'Œ', U"OE"},
        {U'Þ', U"Th"},
        {U'…', U"..."},
        {U'“', U"\""},
        {U'’', U"'"},
        {U'—', U"-"},
        {U'\u00A0', U" "},
        {U'\t', U" "},
        {U'\u00AD', U""},
        {U'\u0301', U""},
        {U'€', U"EUR"},
        {U'ệ', U"e"},
        // Characters that show nothing: variation selectors, joiners, marks, tags.
        {U'\uFE0F', U""},
        {U'\uFE00', U""},
        {U'\u200D', U""},
        {U'\u200E', U""},
        {U'\u2066', U""},
        {U'\U000E0067', U""},
        {U'\U000E0100', U""},
    };
    for (const auto& [c, text] : cases) {
        SCOPED_TRACE(static_cast<unsigned>(c));
        EXPECT_EQ(nearest_cp437_text(c), text);
    }
    for (const char32_t c : {U'Я', U'中', U'\U0001F600', U'\0'}) EXPECT_EQ(nearest_cp437_text(c), std::nullopt);
}

// Every replacement is made of characters a phone book field can hold.
TEST(Transliteration, ReplacementsAreTextOfTheCodePage)
{
    for (char32_t c = 0; c <= 0x10FFFF; ++c) {
        const auto text = nearest_cp437_text(c);
        if (!text) continue;
        SCOPED_TRACE(static_cast<unsigned>(c));
        // A character that already has a byte from 32 to 254 must have no replacement. The
        // no-break space is byte 255, outside that range, and so may become a plain space.
        EXPECT_FALSE(unicode_to_cp437(c) && *unicode_to_cp437(c) >= 32 && *unicode_to_cp437(c) <= 254);
        for (const char32_t r : *text) {
            const auto byte = unicode_to_cp437(r);
            // This must stop the test, because the next line dereferences the byte.
            ASSERT_TRUE(byte);
            EXPECT_TRUE(*byte >= 32 && *byte <= 254);
        }
    }
}

TEST(Transliteration, ALetterAndItsAccentComposeToTheCodePagesLetter)
{
    EXPECT_EQ(composed(U'e', U'\u0301'), U'é');
    EXPECT_EQ(composed(U'A', U'\u030A'), U'Å');
    EXPECT_EQ(composed(U'u', U'\u0308'), U'ü');
    EXPECT_EQ(composed(U'o', U'\u030B'), std::nullopt);  // ő is not in the code page
}

}  // namespace
}  // namespace qlkp::charset
