// Tests of control characters made visible: a table of texts and what they
// show as, and that what is shown holds no control character and stays the
// same when made visible again.
#include "charset/visible_text.h"

#include <gtest/gtest.h>

namespace qlkp::charset {
namespace {

struct Case {
    std::string text;
    std::string shown;
};

const Case CASES[] = {
    {"plain text, a/path.vcf", "plain text, a/path.vcf"},
    {"back\\slash \\e", "back\\slash \\e"},
    {"\x1B]0;title\a/f", "\\e]0;title\\a/f"},
    {"line\r\nnext\ttab", "line\\r\\nnext\\ttab"},
    {"\b\v\f", "\\b\\v\\f"},
    {std::string("nul\0one\x01\x1F", 9), "nul\\x00one\\x01\\x1f"},
    {"del\x7F", "del\\x7f"},
    {"csi \xC2\x9B"
     "31m",
     "csi \\x9b31m"},
    {"\xC2\x80\xC2\x9F\xC2\xA0", "\\x80\\x9f\xC2\xA0"},
    {"raw \x9B byte", "raw \\x9b byte"},
    {"M\xFCller", "M\\xfcller"},
    {"cut \xE2\x82", "cut \\xe2\\x82"},
    {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
    {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
    {"J\xC3\xBCrgen \xE2\x98\xBA \xF0\x9F\x98\x80", "J\xC3\xBCrgen \xE2\x98\xBA \xF0\x9F\x98\x80"},
    // The bidirectional controls are the cases here, written as escapes.
    // NOLINTNEXTLINE(misc-misleading-bidirectional)
    {"evil\xE2\x80\xAEgpj.exe", "evil\\u202egpj.exe"},
    {"\xE2\x80\xA8\xE2\x80\xA9\xE2\x80\x8E\xE2\x81\xA6\xE2\x81\xA9", "\\u2028\\u2029\\u200e\\u2066\\u2069"},
    {"\xE2\x80\x8D joiner stays", "\xE2\x80\x8D joiner stays"},
};

TEST(VisibleText, EachControlCharacterShowsAsItsEscape)
{
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(visible_text(c.text), c.shown);
        EXPECT_EQ(visible_text(c.shown), c.shown);
    }
}

TEST(VisibleText, NoByteValueComesOutAsAControl)
{
    for (int first = 0; first < 256; ++first) {
        for (const int second : {0x00, 0x1B, 0x80, 0x9B, 0xBF, 0xC2}) {
            const std::string text = {static_cast<char>(first), static_cast<char>(second)};
            const std::string shown = visible_text(text);
            for (const char c : shown) {
                const auto byte = static_cast<unsigned char>(c);
                EXPECT_FALSE(byte < 0x20 || byte == 0x7F) << first << " " << second;
            }
            EXPECT_EQ(shown.find("\xC2\x9B"), std::string::npos);
            EXPECT_EQ(visible_text(shown), shown);
        }
    }
}

}  // namespace
}  // namespace qlkp::charset
