// The command shell: shell families, start-up files read by real shells, runs.
#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>

#include "console/command_shell.h"

namespace qlkp::console {
namespace {

namespace fs = std::filesystem;

// The family is judged by the part after the last slash, and that name must match whole. So
// /bin/bashful is OTHER although it begins with bash, and /opt/sh/tcsh is OTHER although one of
// its directories is named sh. A bare name without a slash counts too.
TEST(ShellFamily, ByTheProgramsName)
{
    struct Case {
        const char* path;
        ShellFamily family;
    };
    const Case cases[] = {
        {"/bin/bash", ShellFamily::BASH},
        {"bash", ShellFamily::BASH},
        {"/usr/local/bin/bash", ShellFamily::BASH},
        {"/bin/sh", ShellFamily::SH},
        {"/usr/bin/dash", ShellFamily::SH},
        {"/bin/ash", ShellFamily::SH},
        {"/bin/ksh", ShellFamily::SH},
        {"/bin/mksh", ShellFamily::SH},
        {"/usr/bin/zsh", ShellFamily::OTHER},
        {"/usr/bin/fish", ShellFamily::OTHER},
        {"/bin/bashful", ShellFamily::OTHER},
        {"/opt/sh/tcsh", ShellFamily::OTHER},
    };
    for (const Case& c : cases) EXPECT_EQ(shell_family_of(c.path), c.family) << c.path;
}

TEST(ShellQuoted, KeepsEveryCharacterLiteral)
{
    EXPECT_EQ(shell_quoted("/home/a b/.shrc"), "'/home/a b/.shrc'");
    // Within single quotes a shell takes every character as it stands except the quote itself. For
    // that one the quoted text is closed, an escaped quote is put in and the quoting opens again,
    // while $HOME stays unexpanded.
    EXPECT_EQ(shell_quoted("it's $HOME"), "'it'\\''s $HOME'");
    // The empty string still needs its pair of quotes: with nothing written at all, the shell
    // would see no word there.
    EXPECT_EQ(shell_quoted(""), "''");
}

// A scratch directory with files, removed afterwards.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        // mkdtemp writes the unique name over the six X characters, so it needs a string of its
        // own that it may change, not a literal.
        std::string pattern = (fs::temp_directory_path() / "qlkp-shell-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    // Children forked by these tests leave through _exit, which runs no destructors, so a child
    // never removes the directory its parent still reads.
    ~ScratchDirectory() { fs::remove_all(path_); }
    // A copy would remove the same directory a second time, while the other object still uses it.
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const fs::path& path() const { return path_; }
    fs::path write(const std::string& name, const std::string& text, bool executable = false) const
    {
        fs::path file = path_ / name;
        // The temporary stream is closed at the end of this statement. The text is then on file
        // before anyone reads it, and a script can be run, which Linux refuses while the file is
        // open for writing.
        std::ofstream(file) << text;
        if (executable) fs::permissions(file, fs::perms::owner_all);
        return file;
    }

private:
    fs::path path_;
};

// A file that is missing or cannot be opened gives an empty string, not an error.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Runs body in a child process with a session of its own and standard
// input from /dev/null, and gives its exit status. Whatever it starts, an
// interactive shell with job control too, has no controlling terminal and
// cannot take the terminal the tests were started from for its own jobs.
int in_own_session(const std::function<int()>& body)
{
    // Output still buffered at the fork would exist in both processes and could be printed twice.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::setsid();
        const int null = ::open("/dev/null", O_RDONLY);
        // 126 stands apart from the 0 and 1 the tests' bodies return, so a failed set-up is not
        // taken for a result.
        if (null < 0 || ::dup2(null, STDIN_FILENO) < 0) ::_exit(126);
        // If descriptor 0 was closed beforehand, open gives 0 itself. Closing it then would take
        // away the standard input just set up.
        if (null != STDIN_FILENO) ::close(null);
        ::_exit(body());
    }
    int status = 0;
    // A signal can interrupt the wait before the child has ended, so EINTR waits again. Another
    // error gives -1, which no exit status can equal.
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    // A child killed by a signal counts as 128 plus the signal's number, as in shells: signal 9
    // gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Runs a shell command line, in a session of its own, with its standard
// input from `input`, and gives its standard output.
std::string output_of(const std::string& command, const std::string& input, const ScratchDirectory& scratch)
{
    // The names input and output are fixed, so a second call with the same scratch directory
    // overwrites the files of the first.
    const fs::path input_file = scratch.write("input", input);
    const fs::path output_file = scratch.path() / "output";
    // These redirections replace the /dev/null that in_own_session put on standard input. Standard
    // error is dropped because interactive shells write their prompts there.
    const std::string line = command + " <" + input_file.string() + " >" + output_file.string() + " 2>/dev/null";
    EXPECT_NE(in_own_session([&] {
                  ::execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
                  // Reached just when execl fails. The shell itself also ends with 127 for a
                  // command it cannot find, so the one check covers both.
                  return 127;
              }),
              127);
    return read_file(output_file);
}

// The tests' shells started from a terminal, here one the test makes its
// own: an interactive bash cannot open that terminal, and its foreground
// process group is the same afterwards. A shell on it would take it for its
// jobs, and a make test started there could be stopped.
TEST(ShellTestHygiene, InteractiveShellsOfTheTestsCannotReachTheirTerminal)
{
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    ScratchDirectory scratch;
    // The child reports through a file, because a check that failed in the forked process would
    // not be counted in this one.
    const fs::path result = scratch.path() / "result";
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(master);
        // login_tty starts a new session with the slave side as its controlling terminal and
        // standard streams. From here /dev/tty can be opened, so it is the further session made in
        // output_of that puts it out of bash's reach.
        if (::login_tty(slave) != 0) ::_exit(126);
        // Taken before bash runs, to be compared with the group found afterwards.
        const pid_t foreground = ::tcgetpgrp(STDIN_FILENO);
        const std::string output = output_of("/bin/bash --norc --noprofile -i",
                                             "if : </dev/tty; then echo reached; else echo out of reach; fi\nexit\n",
                                             scratch);
        std::ofstream(result) << output << "foreground "
                              << (::tcgetpgrp(STDIN_FILENO) == foreground ? "kept" : "changed") << "\n";
        ::_exit(0);
    }
    ::close(slave);
    int status = 0;
    // The child is waited for while the master side is still open, since closing that side hangs
    // up the terminal under the child.
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(master);
    const std::string report = read_file(result);
    EXPECT_NE(report.find("out of reach"), std::string::npos) << report;
    // The text "out of reach" does not contain "reached", so the two answers cannot be mistaken
    // for each other.
    EXPECT_EQ(report.find("reached"), std::string::npos) << report;
    EXPECT_NE(report.find("foreground kept"), std::string::npos) << report;
}

TEST(StartUpFile, EXITEndsAnInteractiveShOfTheSystemAfterTheUsersOwnFile)
{
    if (::access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "no /bin/sh";
    ScratchDirectory scratch;
    // The name holds a quote and a space, so the start-up text finds this file only if it quotes
    // the path properly.
    const fs::path user_file = scratch.write("user's env", "USER_FILE_READ=yes\n");
    const fs::path start_up = scratch.write("start-up", sh_start_up_text(user_file.string(), "the user's ENV"));
    // An interactive sh reads the file that ENV names, which is how the start-up text gets in.
    const std::string output = output_of("ENV=" + shell_quoted(start_up.string()) + " /bin/sh -i",
                                         "echo read=$USER_FILE_READ env=\"$ENV\"\nEXIT\necho still running\n",
                                         scratch);
    // The first half shows that the user's file was read, the second that ENV holds the user's
    // value again and not the path of the start-up file.
    EXPECT_NE(output.find("read=yes env=the user's ENV"), std::string::npos) << output;
    // EXIT in capitals is no command of the shell. Were it not defined by the start-up text, the
    // shell would go on to the echo.
    EXPECT_EQ(output.find("still running"), std::string::npos) << output;
}

TEST(StartUpFile, ShWithoutAUserEnvUnsetsIt)
{
    if (::access("/bin/sh", X_OK) != 0) GTEST_SKIP() << "no /bin/sh";
    ScratchDirectory scratch;
    const fs::path start_up = scratch.write("start-up", sh_start_up_text(std::nullopt, std::nullopt));
    // Without a colon, ${ENV-unset} gives the word just for an unset variable. An ENV left empty
    // would print "env=" and fail the check.
    const std::string output = output_of("ENV=" + shell_quoted(start_up.string()) + " /bin/sh -i",
                                         "echo env=${ENV-unset}\nEXIT\necho still running\n", scratch);
    EXPECT_NE(output.find("env=unset"), std::string::npos) << output;
    EXPECT_EQ(output.find("still running"), std::string::npos) << output;
}

TEST(StartUpFile, EXITEndsBashAfterTheUsersBashrc)
{
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    ScratchDirectory scratch;
    scratch.write(".bashrc", "BASHRC_READ=yes\n");
    const fs::path start_up = scratch.write("start-up", bash_start_up_text());
    // With --rcfile bash no longer reads ~/.bashrc by itself, so the start-up text has to do it.
    // HOME leads it to the file written here instead of the one of whoever runs the tests.
    const std::string output = output_of("HOME=" + shell_quoted(scratch.path().string()) + " /bin/bash --rcfile " +
                                             shell_quoted(start_up.string()) + " -i",
                                         "echo bashrc=$BASHRC_READ\nEXIT\necho still running\n", scratch);
    EXPECT_NE(output.find("bashrc=yes"), std::string::npos) << output;
    EXPECT_EQ(output.find("still running"), std::string::npos) << output;
}

TEST(StartUpFile, BashWithoutABashrcStillGetsEXIT)
{
    if (::access("/bin/bash", X_OK) != 0) GTEST_SKIP() << "no bash";
    ScratchDirectory scratch;
    // Nothing was written to this HOME, so the start-up text must get past the absent .bashrc and
    // still define EXIT.
    const fs::path start_up = scratch.write("start-up", bash_start_up_text());
    const std::string output = output_of("HOME=" + shell_quoted(scratch.path().string()) + " /bin/bash --rcfile " +
                                             shell_quoted(start_up.string()) + " -i",
                                         "EXIT\necho still running\n", scratch);
    EXPECT_EQ(output.find("still running"), std::string::npos) << output;
}

// Sets an environment variable for the length of a test.
class EnvironmentVariable {
public:
    EnvironmentVariable(const char* name, const std::string& value) : name_(name)
    {
        // The old value is copied before setenv, which may make the pointer from getenv invalid.
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~EnvironmentVariable()
    {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }
    EnvironmentVariable(const EnvironmentVariable&) = delete;
    EnvironmentVariable& operator=(const EnvironmentVariable&) = delete;

private:
    // Just the pointer is kept, so the name must outlive the object; the tests pass literals.
    const char* name_;
    // Empty means the variable was not set before, which the destructor restores by unsetting it;
    // a variable set to an empty text is kept as such.
    std::optional<std::string> old_;
};

sigset_t empty_mask()
{
    sigset_t mask;
    sigemptyset(&mask);
    return mask;
}

TEST(RunInteractiveShell, RunsTheUsersShellWithItsStartUpFileAndRemovesTheFileAfterwards)
{
    ScratchDirectory scratch;
    const fs::path report = scratch.path() / "report";
    // A stand-in for sh: it reports the start-up file it was given and the
    // descriptors it inherited.
    const fs::path shell = scratch.write(
        "sh",
        "#!/bin/sh\n"
        "{ echo \"env=$ENV\"; test -f \"$ENV\" && echo present; ls /proc/self/fd; } >" +
            report.string() + "\n",
        true);
    EnvironmentVariable shell_variable("SHELL", shell.string());
    const int leaked = ::open("/dev/null", O_RDONLY);  // not close-on-exec
    // Below 3 it would be a standard stream, and the listing could not show it as an extra
    // descriptor.
    ASSERT_GE(leaked, 3);

    EXPECT_EQ(in_own_session([] { return run_interactive_shell(empty_mask()) ? 0 : 1; }), 0);
    ::close(leaked);

    std::istringstream lines(read_file(report));
    std::string env_line, present_line, fd;
    std::getline(lines, env_line);
    std::getline(lines, present_line);
    EXPECT_EQ(present_line, "present");
    const std::string start_up = env_line.substr(std::string("env=").size());
    EXPECT_FALSE(start_up.empty());
    // The script saw the file while it ran, so its absence now means it was removed after the
    // shell ended.
    EXPECT_FALSE(fs::exists(start_up)) << "left behind: " << start_up;
    std::string descriptors;
    while (lines >> fd) descriptors += fd + " ";
    // ls opens the directory on the lowest free descriptor. With nothing passed on that is 3; had
    // the descriptor opened above come through as 3, the listing would read 0 1 2 3 4.
    EXPECT_EQ(descriptors, "0 1 2 3 ") << "only the listing's own descriptor beyond 0, 1 and 2";
}

TEST(RunInteractiveShell, FailsWhenTheShellCannotBeStarted)
{
    ScratchDirectory scratch;
    const std::string missing = (scratch.path() / "no such shell").string();
    EnvironmentVariable shell_variable("SHELL", missing);
    // The reason names the shell that could not be started.
    EXPECT_EQ(in_own_session([&] {
                  // The expected failure is turned into status 1, so a shell that started, or a
                  // wrong reason, gives 0 and fails the check.
                  const Outcome started = run_interactive_shell(empty_mask());
                  return !started && started.reason() == "the shell " + missing + " could not be started" ? 1 : 0;
              }),
              1);
}

TEST(RunInteractiveShell, SucceedsWhateverTheShellsExitStatus)
{
    ScratchDirectory scratch;
    // The name zsh makes this a shell of family OTHER. Its status 3 must not be taken for a
    // failure to start: a shell commonly ends with the status of its last command.
    const fs::path shell = scratch.write("zsh", "#!/bin/sh\nexit 3\n", true);
    EnvironmentVariable shell_variable("SHELL", shell.string());
    EXPECT_EQ(in_own_session([] { return run_interactive_shell(empty_mask()) ? 0 : 1; }), 0);
}

}  // namespace
}  // namespace qlkp::console
