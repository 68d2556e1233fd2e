// The exchange programs' option tables against their help texts: every
// option a program reads is in its help, as it is written there (its
// letter, its value), and the help names no option the program does not
// read.
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "programs/command_line.h"

namespace qlkp::exchange {
namespace {

// The option lines of a help text, as the option is written there, its
// value's name left out: "-f, --file=", "    --skip".
std::set<std::string> options_in_help(const std::string& help)
{
    const auto is_name = [](char c) { return (c >= 'a' && c <= 'z') || c == '-'; };
    std::set<std::string> written;
    std::istringstream lines(help);
    for (std::string line; std::getline(lines, line);) {
        std::string head;
        if (line.size() > 6 && line.compare(0, 3, "  -") == 0 && is_name(line[3]) && line.compare(4, 2, ", ") == 0)
            head = line.substr(2, 4);
        else if (line.compare(0, 6, "      ") == 0)
            head = "    ";
        else
            continue;
        std::size_t at = 2 + head.size();
        if (line.compare(at, 2, "--") != 0) continue;
        std::size_t end = at + 2;
        while (end < line.size() && is_name(line[end])) ++end;
        if (end == at + 2) continue;
        std::string option = head + line.substr(at, end - at);
        if (end + 1 < line.size() && line[end] == '=' && line[end + 1] >= 'A' && line[end + 1] <= 'Z') option += "=";
        written.insert(option);
    }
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
