// The terminal's set-up: NO_COLOR and the locale's character set as the program reads them.
#include "console/terminal_setup.h"

#include <gtest/gtest.h>

namespace qlkp::console {
namespace {

TEST(TerminalSetup, NoColorCountsOnlyWhenSetAndNotEmpty)
{
    EXPECT_FALSE(colour_refused(nullptr));
    EXPECT_FALSE(colour_refused(""));
    EXPECT_TRUE(colour_refused("1"));
    EXPECT_TRUE(colour_refused("0"));  // any value at all asks for none
}

TEST(TerminalSetup, Utf8CodesetsByTheNamesLocalesGiveThem)
{
    const std::pair<const char*, bool> cases[] = {
        {"UTF-8", true},           {"utf-8", true},       {"UTF8", true}, {"utf8", true},
        {"ANSI_X3.4-1968", false}, {"ISO-8859-1", false}, {"", false},    {"UTF-16", false},
    };
    for (const auto& [codeset, utf8] : cases) EXPECT_EQ(codeset_is_utf8(codeset), utf8) << codeset;
}

}  // namespace
}  // namespace qlkp::console
