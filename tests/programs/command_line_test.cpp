// Tests of the exchange programs' options: help, version, usage errors.
#include "programs/command_line.h"

#include <functional>
#include <vector>

#include <gtest/gtest.h>

namespace qlkp::exchange {
namespace {

// Hands word lists to the exchange programs' command-line parsers and checks what comes back: the
// options to run with, or a CommandLineExit with the text to print and the exit status. parse
// turns the words into argc and argv as main would get them and adds a fixed default phone book
// path. std::get picks the expected alternative and throws if the parser gave the other, which
// fails the test. The words die when parse returns, so a result has to own its text.
template <typename Parse>
auto parse(Parse parse_line, std::vector<std::string> words)
{
    std::vector<char*> argv;
    argv.reserve(words.size() + 1);
    for (std::string& word : words) argv.push_back(word.data());
    // argv[argc] is a null pointer, as in main; it is not counted, so three words give argc 3 and
    // four entries.
    argv.push_back(nullptr);
    return parse_line(static_cast<int>(words.size()), argv.data(), "/home/u/QLKP10.DAT");
}

TEST(ExchangeCommandLine, ReadsTheOptionsOfEachProgram)
{
    const auto exported = std::get<ExportOptions>(
        parse(parse_export_command_line, {"qlkp-export", "-f", "b.dat", "--format=text", "--match=Sm", "-o", "out"}));
    EXPECT_EQ(exported.file, "b.dat");
    EXPECT_EQ(exported.format, Format::TEXT);
    EXPECT_EQ(exported.match, "Sm");
    EXPECT_EQ(exported.output, "out");
    const auto found = std::get<ExportOptions>(
        parse(parse_export_command_line, {"qlkp-export", "--find=555", "--format=tsv"}));
    EXPECT_EQ(found.find, "555");
    EXPECT_EQ(found.format, Format::TSV);

    // Options may follow an input, and a lone - is an input itself; the inputs keep their order,
    // a.vcf and then -.
    const auto imported = std::get<ImportOptions>(
        parse(parse_import_command_line,
              {"qlkp-import", "a.vcf", "--dry-run", "--truncate", "--transliterate", "--skip", "-"}));
    EXPECT_TRUE(imported.dry_run && imported.truncate && imported.transliterate && imported.skip);
    // Without --format the choice stays open rather than falling to a default.
    EXPECT_EQ(imported.format, std::nullopt);
    EXPECT_EQ(imported.inputs, (std::vector<std::string>{"a.vcf", "-"}));
}

TEST(ExchangeCommandLine, HelpAndVersionEndWithStatusZero)
{
    // No INPUT is given here, which on its own is a usage error, so --help has to win over that
    // check.
    const auto help = std::get<CommandLineExit>(parse(parse_import_command_line, {"qlkp-import", "--help"}));
    EXPECT_EQ(help.status, 0);
    EXPECT_TRUE(help.text.starts_with("Usage: qlkp-import [OPTION]... INPUT...\n"));
    EXPECT_TRUE(help.text.ends_with("\nPhone book: /home/u/QLKP10.DAT\n"));
    const auto version = std::get<CommandLineExit>(parse(parse_export_command_line, {"qlkp-export", "--version"}));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.text, std::string("qlkp-export ") + QLKP_VERSION + "\n");
}

// --help names the phone book the same command line would open, --file's
// wherever it stands among the options.
TEST(ExchangeCommandLine, HelpNamesThePhoneBookTheRunWouldOpen)
{
    using Parser = std::function<std::string(std::vector<std::string>)>;
    // The parsers differ in their result types; wrapping each in one std::function type that
    // returns the help text lets them share an array and a loop.
    const auto help_of = [](auto parser) {
        return Parser(
            [parser](std::vector<std::string> words) { return std::get<CommandLineExit>(parse(parser, words)).text; });
    };
    const std::pair<Parser, std::string> programs[] = {{help_of(parse_export_command_line), "qlkp-export"},
                                                       {help_of(parse_import_command_line), "qlkp-import"},
                                                       {help_of(parse_sync_command_line), "qlkp-sync"}};
    for (const auto& [help, program] : programs) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(help({program, "--help"}).ends_with("\nPhone book: /home/u/QLKP10.DAT\n"));
        EXPECT_TRUE(help({program, "-f", "/books/b.DAT", "--help"}).ends_with("\nPhone book: /books/b.DAT\n"));
        // The parser cannot answer as soon as it meets --help: it has to read on, as a later
        // --file still changes the path named.
        EXPECT_TRUE(help({program, "--help", "--file=/books/c.DAT"}).ends_with("\nPhone book: /books/c.DAT\n"));
    }
}

TEST(ExchangeCommandLine, UsageErrorsAreOneLineWithStatusTwo)
{
    const std::pair<std::vector<std::string>, std::string> export_cases[] = {
        {{"qlkp-export", "--bogus"}, "qlkp-export: unknown option --bogus"},
        {{"qlkp-export", "-x"}, "qlkp-export: unknown option -x"},
        {{"qlkp-export", "--format=xml"}, "qlkp-export: unknown format 'xml' (vcard, csv, text or tsv)"},
        {{"qlkp-export", "--vdir=d", "-o", "x"}, "qlkp-export: --vdir and --output cannot be given together"},
        {{"qlkp-export", "--vdir=d", "--format=csv"}, "qlkp-export: --vdir writes vCard files only"},
        {{"qlkp-export", "-f"}, "qlkp-export: the option -f needs a value"},
        {{"qlkp-export", "stray"}, "qlkp-export: unexpected argument 'stray'"},
    };
    for (const auto& [words, message] : export_cases) {
        const auto exit = std::get<CommandLineExit>(parse(parse_export_command_line, words));
        EXPECT_EQ(exit.status, 2);
        EXPECT_EQ(exit.text, message + " (qlkp-export --help lists the options)\n");
    }
    // -n is accepted as an option, so the missing input is what gets reported.
    const auto no_input = std::get<CommandLineExit>(parse(parse_import_command_line, {"qlkp-import", "-n"}));
    EXPECT_EQ(no_input.status, 2);
    EXPECT_EQ(no_input.text,
              "qlkp-import: no INPUT given (- reads standard input) (qlkp-import --help lists the options)\n");
    // Both formats are accepted by qlkp-export, as tested above, but qlkp-import has to refuse
    // them as input formats.
    for (const char* written_only : {"--format=text", "--format=tsv"}) {
        const auto text = std::get<CommandLineExit>(
            parse(parse_import_command_line, {"qlkp-import", written_only, "a"}));
        EXPECT_EQ(text.status, 2);
    }
}

}  // namespace
}  // namespace qlkp::exchange
