// The options: what each command line asks for, and the refusals' texts.
#include "app/command_line.h"

#include <gtest/gtest.h>

#include <vector>

namespace qlkp::app {
namespace {

// Checks how arguments become a request, a phone book path or a refusal, and what the help and
// version texts say. The first part is a table: each row holds the arguments and the expected
// outcome, and one test body runs for every row, so a new case needs only a new row. A row with a
// refusal expects failure with exactly that text; a row without one expects success with the given
// request and path.
struct LineCase {
    const char* name;
    std::vector<const char*> arguments;
    Request request;
    // Empty when the arguments name no file; the parser is expected to leave the path empty then,
    // not to fill in a default.
    std::string phone_book;
    std::string refusal;  // empty: the line is taken
};

// GoogleTest finds this by its name and argument type, and shows the row's name in its messages
// instead of the raw bytes of the struct.
void PrintTo(const LineCase& line, std::ostream* out) { *out << line.name; }

class ReadCommandLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ReadCommandLine, GivesTheRequest)
{
    std::vector<const char*> argv = GetParam().arguments;
    // Counted before the null pointer is added, so argc leaves it out, as it does for main. The
    // row with no arguments at all thus calls the parser with argc 0 and argv[0] null.
    const int argc = static_cast<int>(argv.size());
    argv.push_back(nullptr);
    const Result<CommandLine> line = read_command_line(argc, argv.data());
    // For a refused line only the text is compared; the request and phone_book in such a row are
    // fillers.
    if (!GetParam().refusal.empty()) {
        ASSERT_FALSE(line);
        EXPECT_EQ(line.reason(), GetParam().refusal);
        return;
    }
    // ASSERT, not EXPECT: the lines below reach into the result, which holds a command line only
    // on success.
    ASSERT_TRUE(line) << line.reason();
    EXPECT_EQ(line->request, GetParam().request);
    EXPECT_EQ(line->phone_book, GetParam().phone_book);
}

// Ends every refusal in the table. The rows wrap the first part in std::string because two C
// strings can't be joined with +.
constexpr const char* HINT = " (qlkp --help lists the options)";

// The row names become part of the test names, so each must be unique and made of letters, digits
// and underscores. Some rows pin down precedence: "--version --help" asks for help, and after "--"
// the word "--help" is an ordinary word and the program runs.
INSTANTIATE_TEST_SUITE_P(
    Lines, ReadCommandLine,
    ::testing::Values(
        LineCase{"none", {"qlkp"}, Request::RUN, "", ""}, LineCase{"no_argument_zero", {}, Request::RUN, "", ""},
        LineCase{"words_ignored", {"qlkp", "hello", "world"}, Request::RUN, "", ""},
        LineCase{"help", {"qlkp", "--help"}, Request::SHOW_HELP, "", ""},
        LineCase{"help_abbreviated", {"qlkp", "--he"}, Request::SHOW_HELP, "", ""},
        LineCase{"help_short", {"qlkp", "-h"}, Request::SHOW_HELP, "", ""},
        LineCase{"help_short_among_others", {"qlkp", "-f", "b.dat", "-h"}, Request::SHOW_HELP, "b.dat", ""},
        LineCase{"version", {"qlkp", "--version"}, Request::SHOW_VERSION, "", ""},
        LineCase{"help_wins_over_version", {"qlkp", "--version", "--help"}, Request::SHOW_HELP, "", ""},
        LineCase{"file_short", {"qlkp", "-f", "book.dat"}, Request::RUN, "book.dat", ""},
        LineCase{"file_short_joined", {"qlkp", "-fbook.dat"}, Request::RUN, "book.dat", ""},
        LineCase{"file_long", {"qlkp", "--file=/tmp/b.dat"}, Request::RUN, "/tmp/b.dat", ""},
        LineCase{"file_long_separate", {"qlkp", "--file", "b.dat", "word"}, Request::RUN, "b.dat", ""},
        LineCase{"file_after_word", {"qlkp", "word", "-f", "b.dat"}, Request::RUN, "b.dat", ""},
        LineCase{"double_dash_ends_options", {"qlkp", "--", "--help"}, Request::RUN, "", ""},
        LineCase{"unknown_long",
                 {"qlkp", "--colour=no"},
                 Request::RUN,
                 "",
                 std::string("qlkp: unknown option --colour") + HINT},
        LineCase{"unknown_short", {"qlkp", "-x"}, Request::RUN, "", std::string("qlkp: unknown option -x") + HINT},
        LineCase{"file_missing",
                 {"qlkp", "-f"},
                 Request::RUN,
                 "",
                 std::string("qlkp: the option -f needs a file name") + HINT},
        LineCase{"file_long_missing",
                 {"qlkp", "--file"},
                 Request::RUN,
                 "",
                 std::string("qlkp: the option --file needs a file name") + HINT},
        LineCase{"file_empty",
                 {"qlkp", "--file="},
                 Request::RUN,
                 "",
                 std::string("qlkp: the option --file needs a file name") + HINT}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(HelpText, NamesThePhoneBookAndTheOptions)
{
    const std::string text = help_text("qlkp", "/home/ann/.local/share/qlkp/QLKP10.DAT");
    // rfind with position 0 can match only at the very start, so this tests that the text begins
    // with the usage line.
    EXPECT_EQ(text.rfind("Usage: qlkp [-f FILE | --file=FILE]\n", 0), 0u) << text;
    // Each part is looked for on its own, so their order isn't tested. EXPECT lets the loop go on
    // and name every part that is absent.
    for (const char* part : {"-f, --file=FILE", "-h, --help", "--version", "Ctrl+F10",
                             "Phone book: /home/ann/.local/share/qlkp/QLKP10.DAT\n"})
        EXPECT_NE(text.find(part), std::string::npos) << part;
    EXPECT_EQ(version_text(), std::string("qlkp ") + QLKP_VERSION + "\n");
}

}  // namespace
}  // namespace qlkp::app
