// qlkp-sync's options: what they set, help and version, and usage errors.
#include <gtest/gtest.h>

#include <vector>

#include "programs/command_line.h"

namespace qlkp::exchange {
namespace {

// The words are taken by value because argv needs pointers to writable characters. The copies live
// until the call below has returned.
std::variant<SyncOptions, CommandLineExit> parse(std::vector<std::string> words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    // argv ends in a null pointer, as main's does, and the count passed below leaves it out:
    // {"qlkp-sync", "d"} gives a count of 2 and three pointers.
    argv.push_back(nullptr);
    return parse_sync_command_line(static_cast<int>(words.size()), argv.data(), "/home/u/QLKP10.DAT");
}

TEST(SyncCommandLine, ReadsItsOptionsAndTheVdir)
{
    // std::get throws when the variant holds a CommandLineExit, so an option wrongly refused fails
    // the test here.
    const auto options = std::get<SyncOptions>(
        parse({"qlkp-sync", "-f", "b.dat", "--dry-run", "--prefer=vdir", "--truncate", "--transliterate", "dir"}));
    EXPECT_EQ(options.file, "b.dat");
    EXPECT_TRUE(options.dry_run && options.truncate && options.transliterate);
    EXPECT_EQ(options.preference, Preference::VDIR);
    EXPECT_EQ(options.dir, "dir");
    // The value of --prefer is a word of its own here and must not be taken for DIR; above it was
    // joined with an equals sign.
    const auto plain = std::get<SyncOptions>(parse({"qlkp-sync", "-n", "--prefer", "phonebook", "d"}));
    EXPECT_EQ(plain.preference, Preference::PHONE_BOOK);
    EXPECT_TRUE(plain.dry_run);
    EXPECT_EQ(std::get<SyncOptions>(parse({"qlkp-sync", "d"})).preference, Preference::NONE);
}

TEST(SyncCommandLine, HelpAndVersionEndWithStatusZero)
{
    const auto help = std::get<CommandLineExit>(parse({"qlkp-sync", "--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.text.starts_with("Usage: qlkp-sync [OPTION]... DIR\n"));
    EXPECT_TRUE(help.text.ends_with("\nPhone book: /home/u/QLKP10.DAT\n"));
    const auto version = std::get<CommandLineExit>(parse({"qlkp-sync", "--version"}));
    EXPECT_EQ(version.text, std::string("qlkp-sync ") + QLKP_VERSION + "\n");
}

TEST(SyncCommandLine, UsageErrorsAreOneLineWithStatusTwo)
{
    // The ending common to these errors is added below, so a case holds just the part that
    // differs. An empty DIR counts as given but empty, not as missing.
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"qlkp-sync"}, "qlkp-sync: no DIR given"},
        {{"qlkp-sync", "a", "b"}, "qlkp-sync: unexpected argument 'b'"},
        {{"qlkp-sync", ""}, "qlkp-sync: DIR is empty"},
        {{"qlkp-sync", "--prefer=server", "d"}, "qlkp-sync: unknown side 'server' for --prefer (phonebook or vdir)"},
        {{"qlkp-sync", "--prefer"}, "qlkp-sync: the option --prefer needs a value"},
        {{"qlkp-sync", "--match=x", "d"}, "qlkp-sync: unknown option --match"},
        {{"qlkp-sync", "-f", "", "d"}, "qlkp-sync: the option --file needs a file name"},
    };
    for (const auto& [words, message] : cases) {
        const auto exit = std::get<CommandLineExit>(parse(words));
        // A failed EXPECT lets the loop go on, so the message is printed to tell which case it
        // was.
        EXPECT_EQ(exit.status, 2) << message;
        EXPECT_EQ(exit.text, message + " (qlkp-sync --help lists the options)\n");
    }
}

}  // namespace
}  // namespace qlkp::exchange
