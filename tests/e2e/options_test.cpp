// The options of the real program: --help and --version answer without the
// terminal or any file, an unknown option is refused, --file chooses the
// phone book; and a new phone book is private.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

struct Answer {
    ExitStatus status;
    std::string output;
    std::string error;
};

// Runs qlkp with these arguments on its terminal until it ends.
Answer run_with(QlkpRun& run, std::vector<std::string> arguments)
{
    LaunchOptions options = run.options();
    // The program path goes in front as argument zero, so callers pass options only: {"--help"}
    // becomes {path, "--help"}.
    arguments.insert(arguments.begin(), run.program_path());
    options.arguments = arguments;
    // With standard output in a file, the tests can compare it byte for byte, and it cannot mark
    // the screen that expect_untouched wants blank.
    options.standard_output_file = run.dir().file("stdout.txt");
    Answer answer;
    // A failed start records no failure here; output and error come back empty, and the caller's
    // expectations have to notice.
    if (!run.session().start(options)) return answer;
    if (auto status = run.session().wait_exit()) answer.status = *status;
    answer.output = testing::read_bytes(options.standard_output_file);
    answer.error = run.standard_error();
    return answer;
}

// Nothing on the terminal and no phone book made: the run touched neither.
void expect_untouched(QlkpRun& run)
{
    EXPECT_FALSE(std::filesystem::exists(run.data_file()));
    EXPECT_FALSE(run.session().alternate_screen());
    // Rows count from 1, and a blank row reads as 80 spaces, not as an empty string.
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(run.session().row_text(row), std::string(80, ' ')) << "row " << row << "\n" << run.session().dump();
}

TEST(Options, HelpNamesThePhoneBookWithoutTouchingIt)
{
    for (const char* help : {"--help", "-h"}) {
        SCOPED_TRACE(help);
        // Each spelling gets a run of its own, so nothing left by --help can affect the checks on
        // -h.
        QlkpRun run;
        const Answer answer = run_with(run, {help});
        EXPECT_TRUE(answer.status.exited && answer.status.code == 0) << answer.error;
        // Searching backwards from position 0 can match only at the very start, so 0 means the
        // output begins with the usage line.
        EXPECT_EQ(answer.output.rfind("Usage: qlkp [-f FILE | --file=FILE]\n", 0), 0u) << answer.output;
        EXPECT_NE(answer.output.find("Phone book: " + run.data_file() + "\n"), std::string::npos) << answer.output;
        EXPECT_EQ(answer.error, "");
        expect_untouched(run);
    }
}

TEST(Options, VersionGivesNameAndVersion)
{
    QlkpRun run;
    // The extra argument shows that --version still answers, with status 0, when something follows
    // it.
    const Answer answer = run_with(run, {"--version", "ignored"});
    EXPECT_TRUE(answer.status.exited && answer.status.code == 0) << answer.error;
    EXPECT_EQ(answer.output, std::string("qlkp ") + QLKP_VERSION + "\n");
    expect_untouched(run);
}

TEST(Options, UnknownOptionIsOneLineAndStatus2)
{
    QlkpRun run;
    const Answer answer = run_with(run, {"--colour"});
    // Status 2 sets a wrong command line apart from a refused start-up, which ends with 1.
    EXPECT_TRUE(answer.status.exited && answer.status.code == 2);
    EXPECT_EQ(answer.error, "qlkp: unknown option --colour (qlkp --help lists the options)\n");
    EXPECT_EQ(answer.output, "");
    expect_untouched(run);
}

TEST(Options, FileOpensThatPhoneBookCreatedPrivate)
{
    QlkpRun run;
    const std::string other = run.dir().file("other.dat");
    LaunchOptions options = run.options();
    options.arguments = {run.program_path(), "--file=" + other};
    // The program inherits this mask. Under 022 a file created with mode 0666 would end up 0644,
    // so finding 0600 below shows that the program itself keeps the book private, whatever mask
    // the tests were started with.
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(run.session().start(options));
    ::umask(mask);
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_FALSE(std::filesystem::exists(run.data_file()));
    struct stat status {};
    ASSERT_EQ(::stat(other.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_bytes(other), EMPTY_HEADER);
}

TEST(Options, StartUpErrorSaysAnotherPhoneBookCanBeChosen)
{
    QlkpRun run;
    // A directory in the book's place makes opening fail even for root, whom file permissions
    // would not stop.
    std::filesystem::create_directory(run.data_file());
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.ended_with_status(1));
    EXPECT_NE(run.standard_error().find(run.data_file() + ": "), std::string::npos) << run.standard_error();
    EXPECT_NE(run.standard_error().find(" (another one can be chosen with --file)\n"), std::string::npos)
        << run.standard_error();
}

}  // namespace
}  // namespace qlkp::e2e
