// The exchange programs' option tables against their help texts: every
// option a program reads is in its help, as it is written there (its
// letter, its value), and the help names no option the program does not
// read.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "programs/command_line.h"

namespace qlkp::exchange {
namespace {

// The option lines of a help text, as the option is written there, its
// value's name left out: "-f, --file=", "    --skip".
std::set<std::string> options_in_help(const std::string& help)
{
    std::set<std::string> written;
    const std::regex option_line(R"(\n  (-[a-z], |    )(--[a-z-]+)(=[A-Z]+)?)");
    for (auto match = std::sregex_iterator(help.begin(), help.end(), option_line); match != std::sregex_iterator();
         ++match)
        written.insert((*match)[1].str() + (*match)[2].str() + ((*match)[3].matched ? "=" : ""));
    return written;
}

// The same from the table the program reads its options with.
template <typename Options>
std::set<std::string> options_in_table(const CommandLine<Options>& command_line)
{
    std::set<std::string> written;
    for (const OptionRule<Options>& rule : command_line.rules)
        written.insert((rule.letter == '\0' ? std::string("    ") : std::string("-") + rule.letter + ", ") + "--" +
                       rule.name + (rule.takes_value ? "=" : ""));
    return written;
}

TEST(OptionTables, EachProgramsHelpListsTheOptionsItReadsAsItReadsThem)
{
    EXPECT_EQ(options_in_table(EXPORT_COMMAND_LINE), options_in_help(EXPORT_COMMAND_LINE.help));
    EXPECT_EQ(options_in_table(IMPORT_COMMAND_LINE), options_in_help(IMPORT_COMMAND_LINE.help));
    EXPECT_EQ(options_in_table(SYNC_COMMAND_LINE), options_in_help(SYNC_COMMAND_LINE.help));
    EXPECT_TRUE(options_in_help(IMPORT_COMMAND_LINE.help).contains("-n, --dry-run"));
    EXPECT_TRUE(options_in_help(EXPORT_COMMAND_LINE.help).contains("-f, --file="));
}

}  // namespace
}  // namespace qlkp::exchange
