// Tests of strict UTF-8 decoding, encoding and ISO 8859-1 conversion.
#include "charset/utf8.h"

#include <gtest/gtest.h>

namespace qlkp::charset {
namespace {

TEST(Utf8, EncodesEachLengthAndDecodesItBack)
{
    const std::pair<char32_t, std::string> cases[] = {
        {U'A', "A"},
        {U'ü', "\xC3\xBC"},
        {U'☺', "\xE2\x98\xBA"},
        {U'\U0001F600', "\xF0\x9F\x98\x80"},
    };
    for (const auto& [c, expected] : cases) {
        std::string out = "x";
        append_utf8(out, c);
        EXPECT_EQ(out, "x" + expected);
        EXPECT_EQ(std::get<std::u32string>(decode_utf8(expected)), std::u32string(1, c));
    }
}

TEST(Utf8, RefusesMalformedTextAtItsFirstBadByte)
{
    const std::pair<std::string, std::size_t> cases[] = {
        {"ab\x80", 2},            // a lone continuation byte
        {"a\xC3", 1},             // cut off at the end
        {"a\xC3x", 1},            // cut off inside
        {"\xC0\xAF", 0},          // overlong slash
        {"\xE0\x80\xAF", 0},      // overlong, three bytes
        {"ok\xED\xA0\x80", 2},    // a surrogate
        {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
        {"\xFF", 0},
        {"\xC3\xA9\xFE", 2},
    };
    for (const auto& [bytes, offset] : cases) {
        SCOPED_TRACE(bytes);
        const auto decoded = decode_utf8(bytes);
        ASSERT_TRUE(std::holds_alternative<InvalidUtf8>(decoded));
        EXPECT_EQ(std::get<InvalidUtf8>(decoded).offset, offset);
        EXPECT_FALSE(is_utf8(bytes));
    }
}

TEST(Utf8, Latin1BytesBecomeTheirCharacters) { EXPECT_EQ(latin1_to_utf8("M\xFCller \xA3"), "M\xC3\xBCller \xC2\xA3"); }

}  // namespace
}  // namespace qlkp::charset
