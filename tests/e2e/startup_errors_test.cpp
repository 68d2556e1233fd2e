// Start-ups the program must refuse: a data file it cannot open, a header it
// never writes, a FIFO or a device for a phone book, a save journal that is
// not the phone book's, a phone book in use, no terminal. Each ends with
// status 1, a message on standard error and the data file as it was.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

// Permissions do not stop root: as root, the program runs as "nobody" in a
// directory that nobody owns. Empty when that cannot be arranged.
std::optional<LaunchOptions> unprivileged_options(const QlkpRun& run)
{
    LaunchOptions options = run.options();
    if (::geteuid() != 0) return options;
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) return std::nullopt;
    for (std::filesystem::path path = QLKP_BINARY; path != path.root_path(); path = path.parent_path()) {
        const auto perms = std::filesystem::status(path).permissions();
        if ((perms & std::filesystem::perms::others_exec) == std::filesystem::perms::none) return std::nullopt;
    }
    if (::chown(run.dir().path().c_str(), nobody->pw_uid, nobody->pw_gid) != 0) return std::nullopt;
    options.user_id = static_cast<int>(nobody->pw_uid);
    options.group_id = static_cast<int>(nobody->pw_gid);
    return options;
}

// Runs qlkp as an ordinary user and expects the refusal of a data file that
// it may not open, with the system's reason.
void expect_cannot_open(QlkpRun& run, const LaunchOptions& options)
{
    ASSERT_TRUE(run.session().start(options));
    ASSERT_TRUE(run.ended_with_status(1));
    const std::string message = run.standard_error();
    EXPECT_NE(message.find("qlkp: cannot open phone book " + run.data_file() + ": Permission denied"),
              std::string::npos)
        << "standard error: '" << message << "'";
    EXPECT_FALSE(run.session().screen_contains("Quarrendale")) << run.session().dump();
}

// Runs qlkp on its terminal and expects it to refuse: status 1, the data
// file's path named on standard error, the screen never taken.
void expect_refused(QlkpRun& run, const std::string& what_is_said = "")
{
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.ended_with_status(1));
    const std::string message = run.standard_error();
    EXPECT_NE(message.find(run.data_file()), std::string::npos) << "standard error: '" << message << "'";
    if (!what_is_said.empty()) {
        EXPECT_NE(message.find(what_is_said), std::string::npos) << "standard error: '" << message << "'";
    }
    EXPECT_NE(message.find('\n'), std::string::npos) << "no line end: '" << message << "'";
    EXPECT_FALSE(run.session().alternate_screen());
    EXPECT_TRUE(run.session().cursor_visible());
    EXPECT_FALSE(run.session().screen_contains("Quarrendale")) << run.session().dump();
    EXPECT_EQ(modes_changed(run.session()), "");
}

TEST(StartupErrors, DirectoryInPlaceOfTheDataFile)
{
    QlkpRun run;
    std::filesystem::create_directory(run.data_file());
    expect_refused(run, "qlkp: cannot open phone book " + run.data_file() + ": ");
    EXPECT_TRUE(std::filesystem::is_directory(run.data_file()));
    EXPECT_TRUE(std::filesystem::is_empty(run.data_file()));
}

TEST(StartupErrors, LinkToNowhereInPlaceOfTheDataFile)
{
    QlkpRun run;
    const std::string target = run.dir().file("gone/QLKP10.DAT");
    std::filesystem::create_symlink(target, run.data_file());
    expect_refused(run, "symbolic link to " + target + ", which does not exist");
    EXPECT_TRUE(std::filesystem::is_symlink(run.data_file()));
    EXPECT_FALSE(std::filesystem::exists(run.dir().file("gone")));
}

TEST(StartupErrors, DirectoryThatCannotBeWritten)
{
    QlkpRun run;
    const auto options = unprivileged_options(run);
    if (!options) GTEST_SKIP() << "no unprivileged user can run the program here";
    // Standard error's file is made first: an ordinary user could not make it
    // in the directory afterwards.
    testing::write_bytes(run.error_file(), "");
    ::chmod(run.error_file().c_str(), 0666);
    ::chmod(run.dir().path().c_str(), 0555);
    expect_cannot_open(run, *options);
    EXPECT_FALSE(std::filesystem::exists(run.data_file()));
}

// The file's owner may neither write it, or neither read it.
TEST(StartupErrors, DataFileThatCannotBeOpenedForReadingAndWriting)
{
    for (const mode_t mode : {0444U, 0200U}) {
        SCOPED_TRACE("mode " + std::to_string(mode));
        QlkpRun run;
        const auto options = unprivileged_options(run);
        if (!options) GTEST_SKIP() << "no unprivileged user can run the program here";
        const std::string book = testing::phone_book_bytes(testing::numbered_entries(2));
        testing::write_bytes(run.data_file(), book);
        if (options->user_id >= 0) {
            ASSERT_EQ(::chown(run.data_file().c_str(), static_cast<uid_t>(options->user_id),
                              static_cast<gid_t>(options->group_id)),
                      0);
        }
        ::chmod(run.data_file().c_str(), mode);
        expect_cannot_open(run, *options);
        ::chmod(run.data_file().c_str(), 0600);  // so that its owner can read it back
        EXPECT_EQ(testing::read_bytes(run.data_file()), book);
    }
}

// Given with -f, a FIFO or a device is refused at once by qlkp and by the
// exchange programs (a dry run included), and stays as it was; a program
// that waited on it would show as this test's time-out.
TEST(StartupErrors, FifoOrDeviceGivenAsThePhoneBook)
{
    testing::TempDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string book;
        std::string said;
    } books[] = {{fifo, "it is a FIFO (a named pipe), not a regular file"},
                 {"/dev/null", "it is a character device, not a regular file"}};
    for (const auto& book : books) {
        SCOPED_TRACE(book.book);
        QlkpRun run;
        LaunchOptions options = run.options();
        options.arguments = {QLKP_BINARY, "-f", book.book};
        ASSERT_TRUE(run.session().start(options));
        ASSERT_TRUE(run.ended_with_status(1));
        EXPECT_NE(run.standard_error().find("qlkp: cannot open phone book " + book.book + ": " + book.said),
                  std::string::npos)
            << run.standard_error();
        EXPECT_FALSE(run.session().screen_contains("Quarrendale")) << run.session().dump();

        const std::string err = dir.file("err"), in = dir.file("in");
        testing::write_bytes(in, "First Name\nAnn\n");
        for (const std::string& command : {std::string(QLKP_EXPORT_BINARY) + " -f '" + book.book + "'",
                                           std::string(QLKP_IMPORT_BINARY) + " --dry-run -f '" + book.book + "' -"}) {
            SCOPED_TRACE(command);
            const int status = std::system((command + " <'" + in + "' >/dev/null 2>'" + err + "'").c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1);
            EXPECT_NE(testing::read_bytes(err).find("cannot open phone book " + book.book + ": " + book.said),
                      std::string::npos)
                << testing::read_bytes(err);
        }
    }
    EXPECT_TRUE(std::filesystem::is_fifo(fifo));
}

// A file that another user planted in a shared directory, empty and open to
// all, or another user's phone book: qlkp and qlkp-import refuse to write
// it, naming it and its owner; qlkp-export and a dry run read it.
TEST(StartupErrors, PhoneBookOfAnotherUser)
{
    if (::geteuid() != 0) GTEST_SKIP() << "only root can make a file of another user";
    const passwd* nobody = ::getpwnam("nobody");
    if (!nobody) GTEST_SKIP() << "no other user here";
    QlkpRun run;
    ::chmod(run.dir().path().c_str(), 01777);
    const std::string trap = run.dir().file("trap.dat");
    const std::string others = run.dir().file("others.DAT");
    testing::write_bytes(trap, "");
    testing::write_bytes(others, testing::phone_book_bytes(testing::numbered_entries(2)));
    for (const std::string& file : {trap, others}) {
        ASSERT_EQ(::chown(file.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        ::chmod(file.c_str(), 0666);
    }
    const std::string refusal = ": it belongs to another user (user id " + std::to_string(nobody->pw_uid);
    const std::string err = run.dir().file("err"), in = run.dir().file("in"), out = run.dir().file("out");
    testing::write_bytes(in, "First Name,Last Name,Home Phone\nAnn,Secret,555-0100\n");
    const auto run_command = [&](const std::string& command) {
        const int status = std::system((command + " <'" + in + "' >'" + out + "' 2>'" + err + "'").c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    for (const std::string& file : {trap, others}) {
        SCOPED_TRACE(file);
        const std::string before = testing::read_bytes(file);
        QlkpRun qlkp;
        LaunchOptions options = qlkp.options();
        options.arguments = {QLKP_BINARY, "-f", file};
        ASSERT_TRUE(qlkp.session().start(options));
        ASSERT_TRUE(qlkp.ended_with_status(1));
        EXPECT_NE(qlkp.standard_error().find("qlkp: cannot open phone book " + file + refusal), std::string::npos)
            << qlkp.standard_error();
        EXPECT_FALSE(qlkp.session().screen_contains("Quarrendale")) << qlkp.session().dump();

        EXPECT_EQ(run_command(std::string(QLKP_IMPORT_BINARY) + " -f '" + file + "' -"), 1);
        EXPECT_NE(testing::read_bytes(err).find("cannot open phone book " + file + refusal), std::string::npos)
            << testing::read_bytes(err);
        EXPECT_NE(testing::read_bytes(err).find("written only by its owner"), std::string::npos)
            << testing::read_bytes(err);
        EXPECT_EQ(run_command(std::string(QLKP_IMPORT_BINARY) + " --dry-run -f '" + file + "' -"), 0)
            << testing::read_bytes(err);
        EXPECT_EQ(testing::read_bytes(file), before);
        EXPECT_FALSE(std::filesystem::exists(file + "-journal"));
    }
    EXPECT_EQ(run_command(std::string(QLKP_EXPORT_BINARY) + " -f '" + others + "'"), 0) << testing::read_bytes(err);
    EXPECT_NE(testing::read_bytes(out).find("First2"), std::string::npos) << testing::read_bytes(out);
}

// Something at the save journal's name that no save of this phone book
// left: the start is refused, naming it and what to do, and nothing is
// rolled back, removed or written.
TEST(StartupErrors, SaveJournalThatIsNotThePhoneBooks)
{
    const struct {
        const char* name;
        std::function<void(const std::string& journal, const std::string& elsewhere)> plant;
        std::string said;
    } journals[] = {
        {"link",
         [](const std::string& journal, const std::string& elsewhere) {
             std::filesystem::create_symlink(elsewhere, journal);
         },
         "is a symbolic link"},
        {"earlier_version",
         [](const std::string& journal, const std::string&) {
             testing::write_bytes(journal, "qlkp save journal 1\nsize 0\ncheck 0000000000000000\n");
         },
         "was left by an earlier version of qlkp"},
        {"fifo", [](const std::string& journal, const std::string&) { ::mkfifo(journal.c_str(), 0600); },
         "is a FIFO (a named pipe), not a file"},
    };
    for (const auto& planted : journals) {
        SCOPED_TRACE(planted.name);
        QlkpRun run;
        const std::string book = testing::phone_book_bytes(testing::numbered_entries(2));
        testing::write_bytes(run.data_file(), book);
        const std::string elsewhere = run.dir().file("notes.txt");
        testing::write_bytes(elsewhere, "notes\n");
        const std::string journal = run.data_file() + "-journal";
        planted.plant(journal, elsewhere);
        expect_refused(run, "its save journal " + journal + " " + planted.said);
        EXPECT_NE(run.standard_error().find("remove it if you need nothing from it"), std::string::npos)
            << run.standard_error();
        EXPECT_EQ(testing::read_bytes(run.data_file()), book);
        EXPECT_EQ(testing::read_bytes(elsewhere), "notes\n");
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(journal)));
    }
}

struct DamagedHeader {
    const char* name;
    std::string header_start;  // the header's first bytes; blanks fill it to 65
};

void PrintTo(const DamagedHeader& damaged, std::ostream* out) { *out << damaged.name; }

class RefusedHeader : public ::testing::TestWithParam<DamagedHeader> {};

TEST_P(RefusedHeader, IsNamedOnStandardErrorAndLeftAsItWas)
{
    QlkpRun run;
    std::string header = GetParam().header_start;
    header.resize(65, ' ');
    const std::string book = header + testing::slot_bytes({"Ada", "Lovelace", "555-0100"});
    testing::write_bytes(run.data_file(), book);
    expect_refused(run);
    EXPECT_EQ(testing::read_bytes(run.data_file()), book);
}

INSTANTIATE_TEST_SUITE_P(
    Headers, RefusedHeader,
    ::testing::Values(DamagedHeader{"length_digit_7", "71234567"}, DamagedHeader{"length_digit_4", "41000"},
                      DamagedHeader{"length_digit_9", "9123456789"}, DamagedHeader{"count_501", "3501"},
                      DamagedHeader{"count_999", "3999"}, DamagedHeader{"letter_among_digits", "32a5"},
                      DamagedHeader{"blank_among_digits", "21 "}, DamagedHeader{"length_digit_0", "09"},
                      DamagedHeader{"notes_not_a_phone_book", "Notes for Monday\n"}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(StartupErrors, SecondProgramOnTheSamePhoneBook)
{
    QlkpRun first;
    ASSERT_TRUE(first.start_at_menu());

    // The second program, argument zero in the same directory.
    PtySession second;
    LaunchOptions options = first.options();
    options.standard_error_file = first.dir().file("second-stderr.txt");
    ASSERT_TRUE(second.start(options));
    const auto status = second.wait_exit();
    ASSERT_TRUE(status.has_value()) << second.dump();
    EXPECT_TRUE(status->exited && status->code == 1) << second.dump();
    const std::string message = testing::read_bytes(options.standard_error_file);
    EXPECT_NE(message.find(first.data_file()), std::string::npos) << message;
    EXPECT_NE(message.find("is in use by another qlkp (process " + std::to_string(first.session().pid()) + ")"),
              std::string::npos)
        << message;
    EXPECT_FALSE(second.screen_contains("Quarrendale")) << second.dump();

    // The first one goes on undisturbed: at its menu, taking keys.
    ASSERT_TRUE(first.session().running());
    EXPECT_TRUE(menu_title_shown(first.session())) << first.session().dump();
    first.session().send("1");
    ASSERT_TRUE(first.session().wait_for_text("Last record entered is 0")) << first.session().dump();
    first.session().send("\x1b");
    ASSERT_TRUE(first.wait_for_menu());
    ASSERT_TRUE(first.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(first.data_file()), EMPTY_HEADER);
}

TEST(StartupErrors, LockIsReleasedWhenTheProgramEnds)
{
    QlkpRun run;
    ASSERT_TRUE(run.start_at_menu());
    ASSERT_TRUE(run.exit_with_escape());

    PtySession again;
    ASSERT_TRUE(again.start(run.options()));
    EXPECT_TRUE(again.wait_for([](const PtySession& s) { return menu_title_shown(s); })) << again.dump();
    again.send("\x1b");
    const auto status = again.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited && status->code == 0);
}

// Without argument zero the program has no path of its own: it says so on
// standard output, where the line stays once the program has ended, and
// goes on with the phone book in the current directory, as a bare name
// gives. An empty argument list reaches the program as no argument at all
// or as one empty argument, as the system has it; the second is tried on
// its own too.
struct MissingArgumentZero {
    const char* name;
    bool without_arguments;
};

void PrintTo(const MissingArgumentZero& missing, std::ostream* out) { *out << missing.name; }

class WithoutArgumentZero : public ::testing::TestWithParam<MissingArgumentZero> {};

TEST_P(WithoutArgumentZero, SaysSoAndRunsOnTheCurrentDirectorysPhoneBook)
{
    QlkpRun run;
    LaunchOptions options = run.options();
    options.without_arguments = GetParam().without_arguments;
    if (!options.without_arguments) options.arguments = {""};
    ASSERT_TRUE(run.session().start(options));
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_TRUE(run.session().wait_for([](const PtySession& s) {
        return s.screen_contains("You must enter a command to start the program");
    })) << run.session().dump();
    EXPECT_EQ(testing::read_bytes(run.data_file()), EMPTY_HEADER);
}

INSTANTIATE_TEST_SUITE_P(Starts, WithoutArgumentZero,
                         ::testing::Values(MissingArgumentZero{"empty_argument_list", true},
                                           MissingArgumentZero{"empty_argument_zero", false}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// With --file the phone book is named, and argument zero is not needed.
TEST(StartupErrors, EmptyArgumentZeroWithAFileRuns)
{
    QlkpRun run;
    const std::string book = run.dir().file("chosen.DAT");
    LaunchOptions options = run.options();
    options.arguments = {"", "--file=" + book};
    ASSERT_TRUE(run.session().start(options));
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(book), EMPTY_HEADER);
    EXPECT_FALSE(std::filesystem::exists(run.data_file()));
}

struct NoTerminal {
    const char* name;
    const char* standard_input;
};

void PrintTo(const NoTerminal& no_terminal, std::ostream* out) { *out << no_terminal.name; }

class WithoutTerminal : public ::testing::TestWithParam<NoTerminal> {};

TEST_P(WithoutTerminal, RefusesWithAMessageAndStatusOne)
{
    QlkpRun run;
    std::string input = GetParam().standard_input;
    if (input.empty()) {
        input = run.dir().file("keys.txt");
        testing::write_bytes(input, "\x1b");
    }
    const harness::DetachedRun result = harness::run_without_terminal(run.options(), input);
    ASSERT_TRUE(result.status.has_value()) << "did not end";
    EXPECT_TRUE(result.status->exited && result.status->code == 1)
        << (result.status->exited ? "status " : "signal ")
        << (result.status->exited ? result.status->code : result.status->signal);
    EXPECT_NE(result.standard_error.find("terminal"), std::string::npos) << result.standard_error;
    EXPECT_EQ(result.standard_error.find('\x1b'), std::string::npos) << "escape sequences on standard error";
    EXPECT_EQ(result.standard_output.find('\x1b'), std::string::npos) << "escape sequences on standard output";
}

INSTANTIATE_TEST_SUITE_P(Inputs, WithoutTerminal,
                         ::testing::Values(NoTerminal{"dev_null", "/dev/null"}, NoTerminal{"file_of_keys", ""}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Keys from the terminal but the screen going elsewhere: no place to draw.
TEST(StartupErrors, StandardOutputNotATerminal)
{
    QlkpRun run;
    LaunchOptions options = run.options();
    options.standard_output_file = run.dir().file("stdout.txt");
    ASSERT_TRUE(run.session().start(options));
    ASSERT_TRUE(run.ended_with_status(1));
    EXPECT_NE(run.standard_error().find("terminal"), std::string::npos) << run.standard_error();
    EXPECT_EQ(testing::read_bytes(options.standard_output_file).find('\x1b'), std::string::npos)
        << "escape sequences written to the file";
}

TEST(StartupErrors, TerminalTypeThatCannotBeDriven)
{
    for (const char* term : {"no-such-terminal-type", "dumb"}) {
        SCOPED_TRACE(std::string("TERM=") + term);
        QlkpRun run;
        ASSERT_TRUE(run.start({{"TERM", term}}));
        ASSERT_TRUE(run.ended_with_status(1));
        const std::string message = run.standard_error();
        EXPECT_NE(message.find("terminal"), std::string::npos) << message;
        EXPECT_TRUE(modes_changed(run.session()).empty()) << modes_changed(run.session());
        EXPECT_FALSE(std::filesystem::exists(run.data_file())) << "a refused run created the phone book";
    }
}

}  // namespace
}  // namespace qlkp::e2e
