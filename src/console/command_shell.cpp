// Running the user's interactive shell from the phone book and waiting for it.
#include "console/command_shell.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// The process environment; POSIX leaves its declaration to the program.
// NOLINTNEXTLINE(readability-redundant-declaration,cppcoreguidelines-avoid-non-const-global-variables)
extern char** environ;

namespace qlkp::console {

namespace {

constexpr const char* DEFAULT_SHELL = "/bin/sh";
// The child ends with this status when exec fails, the one a shell itself gives for a command it
// cannot find; the parent looks for it after the wait.
constexpr int EXEC_FAILED_STATUS = 127;
constexpr std::string_view EXIT_ALIAS = "alias EXIT=exit\n";

// bash is not in the list because shell_family_of tests it first: it takes its start-up file by
// option rather than through ENV.
constexpr std::array<std::string_view, 9> SH_FAMILY = {"sh",   "dash", "ash",   "ksh", "ksh93",
                                                       "mksh", "lksh", "pdksh", "posh"};

// The part after the last slash: "/usr/bin/mksh" gives "mksh", and "mksh" gives itself. The view
// points into path, so it must not outlive it.
std::string_view base_name(std::string_view path)
{
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// With HOME unset the name lands directly under the root, such as /.kshrc.
std::string home_file(const char* name)
{
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/" + name;
}

// Keeps unset (nullopt) apart from set but empty (""), a difference sh_start_up_text writes out as
// "unset ENV" or ENV=''.
std::optional<std::string> environment_value(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// The file an interactive shell of this name reads when ENV is not set.
std::optional<std::string> default_env_file(std::string_view shell_name)
{
    if (shell_name == "mksh" || shell_name == "lksh") return home_file(".mkshrc");
    if (shell_name == "ksh" || shell_name == "ksh93") return home_file(".kshrc");
    return std::nullopt;
}

// A start-up file that lives as long as the shell that reads it.
class StartUpFile {
public:
    // Leaves path_ empty when the file cannot be created or written in full, so callers must ask
    // exists() before they use path(). No half-written file stays behind.
    explicit StartUpFile(const std::string& text)
    {
        const char* directory = std::getenv("TMPDIR");
        std::string pattern = std::string(directory != nullptr && *directory != '\0' ? directory : "/tmp") +
                              "/qlkp-shell-XXXXXX";
        // mkostemp replaces the six X in place, so pattern holds the real file name from here on.
        const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (fd < 0) return;
        const bool written = write_all(fd, text);
        ::close(fd);
        if (!written) {
            ::unlink(pattern.c_str());
            return;
        }
        path_ = pattern;
    }
    ~StartUpFile()
    {
        if (!path_.empty()) ::unlink(path_.c_str());
    }
    StartUpFile(const StartUpFile&) = delete;
    StartUpFile& operator=(const StartUpFile&) = delete;

    bool exists() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

private:
    static bool write_all(int fd, std::string_view text)
    {
        // A write may take only part of the text: if 4 of 10 bytes go out, the next turn offers
        // the remaining 6. An interrupted write is tried again; a result of 0 counts as failure,
        // so the loop cannot spin.
        while (!text.empty()) {
            const ssize_t n = ::write(fd, text.data(), text.size());
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            text.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }
    std::string path_;
};

// The shell's command line and environment, built before the fork so that
// the child only has to exec.
struct ShellLaunch {
    std::string program;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;

    // An argument or environment list in the form exec takes, ended by a null pointer. The
    // pointers lead into the strings themselves, so texts must not be changed or destroyed while
    // they are in use.
    std::vector<char*> pointers_to(std::vector<std::string>& texts)
    {
        std::vector<char*> pointers;
        pointers.reserve(texts.size() + 1);
        for (std::string& text : texts) pointers.push_back(text.data());
        pointers.push_back(nullptr);
        return pointers;
    }
};

// Copies the environment without any earlier entry for name, then adds the new one, so that the
// shell finds exactly one. The "=" in the prefix keeps longer names: for ENV, "ENV=x" is dropped
// but "ENVIRONMENT=x" stays.
std::vector<std::string> environment_with(const char* name, const std::string& value)
{
    std::vector<std::string> environment;
    const std::string prefix = std::string(name) + "=";
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0) environment.emplace_back(*entry);
    }
    environment.push_back(prefix + value);
    return environment;
}

std::vector<std::string> current_environment()
{
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) environment.emplace_back(*entry);
    return environment;
}

// SIGINT and SIGQUIT from the keyboard belong to the shell while it runs.
class KeyboardSignalsIgnored {
public:
    KeyboardSignalsIgnored()
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        ::sigaction(SIGINT, &ignore, &saved_interrupt_);
        ::sigaction(SIGQUIT, &ignore, &saved_quit_);
    }
    ~KeyboardSignalsIgnored() { restore(); }
    KeyboardSignalsIgnored(const KeyboardSignalsIgnored&) = delete;
    KeyboardSignalsIgnored& operator=(const KeyboardSignalsIgnored&) = delete;

    // Called by the child before exec as well as by the destructor in the parent. It puts back the
    // same saved actions each time, so repeating it does no harm.
    void restore() const
    {
        ::sigaction(SIGINT, &saved_interrupt_, nullptr);
        ::sigaction(SIGQUIT, &saved_quit_, nullptr);
    }

private:
    struct sigaction saved_interrupt_ {};
    struct sigaction saved_quit_ {};
};

// Gives the raw wait status, to be read with WIFEXITED and its like, or -1 when waitpid fails for
// a reason other than an interruption.
int wait_for(pid_t child)
{
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

// A shell with job control may leave its own process group in the
// foreground; the phone book takes the terminal back before it draws.
void take_back_foreground()
{
    if (::tcgetpgrp(STDIN_FILENO) == ::getpgrp()) return;
    // Setting the foreground group from a background group raises SIGTTOU, which by default would
    // stop the phone book; ignoring it for this one call lets the change go through.
    struct sigaction ignore {};
    struct sigaction saved {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGTTOU, &ignore, &saved);
    ::tcsetpgrp(STDIN_FILENO, ::getpgrp());
    ::sigaction(SIGTTOU, &saved, nullptr);
}

}  // namespace

// Only the exact base name counts: "/bin/dash" is SH, while "zsh" or an empty name is OTHER.
ShellFamily shell_family_of(std::string_view shell_path)
{
    const std::string_view name = base_name(shell_path);
    if (name == "bash") return ShellFamily::BASH;
    for (std::string_view member : SH_FAMILY) {
        if (name == member) return ShellFamily::SH;
    }
    return ShellFamily::OTHER;
}

// Nothing is special between single quotes except the quote itself, so each one closes the word,
// adds an escaped quote and opens the word again: it's becomes 'it'\''s'.
std::string shell_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// The alias comes last, so that neither sourced file can replace it.
std::string bash_start_up_text()
{
    return "# Start-up file of a shell run from the phone book; removed when the shell ends.\n"
           "if [ -f /etc/bash.bashrc ]; then . /etc/bash.bashrc; fi\n"
           "if [ -f ~/.bashrc ]; then . ~/.bashrc; fi\n" +
           std::string(EXIT_ALIAS);
}

std::string sh_start_up_text(const std::optional<std::string>& user_file, const std::optional<std::string>& user_env)
{
    std::string text = "# Start-up file of a shell run from the phone book; removed when the shell ends.\n";
    // The shell was started with ENV naming the temporary file. ENV is put right before the user's
    // file is sourced, so that this file and any shell started later see the user's own value and
    // not a path that is removed when this shell ends.
    if (user_env)
        text += "ENV=" + shell_quoted(*user_env) + "; export ENV\n";
    else
        text += "unset ENV\n";
    if (user_file) {
        const std::string file = shell_quoted(*user_file);
        text += "if [ -r " + file + " ]; then . " + file + "; fi\n";
    }
    return text + std::string(EXIT_ALIAS);
}

// Everything that allocates is done before the fork: the program, its arguments, the start-up file
// and the environment. The child then only sets its signals and descriptors and execs, while the
// parent waits and takes the terminal back.
Outcome run_interactive_shell(const sigset_t& child_signal_mask)
{
    const char* shell_variable = std::getenv("SHELL");
    ShellLaunch launch;
    // An empty SHELL counts as unset. A name without a slash is looked up along PATH by execvpe.
    launch.program = shell_variable != nullptr && *shell_variable != '\0' ? shell_variable : DEFAULT_SHELL;
    launch.arguments.emplace_back(base_name(launch.program));
    launch.environment = current_environment();

    // Declared at function level so that the file outlasts the wait; it is removed on every
    // return, a failed fork included.
    std::optional<StartUpFile> start_up;
    switch (shell_family_of(launch.program)) {
    case ShellFamily::BASH:
        start_up.emplace(bash_start_up_text());
        // Without the file the shell still runs, only without the EXIT alias.
        if (start_up->exists()) {
            launch.arguments.emplace_back("--rcfile");
            launch.arguments.push_back(start_up->path());
        }
        break;
    case ShellFamily::SH: {
        const std::optional<std::string> user_env = environment_value("ENV");
        // An ENV that is set but empty selects the shell's default file, yet user_env still
        // carries the empty value to be put back.
        const std::optional<std::string> user_file = user_env && !user_env->empty()
                                                         ? user_env
                                                         : default_env_file(base_name(launch.program));
        start_up.emplace(sh_start_up_text(user_file, user_env));
        if (start_up->exists()) launch.environment = environment_with("ENV", start_up->path());
        break;
    }
    case ShellFamily::OTHER: break;
    }
    // Built only after the switch, since adding an argument or replacing the environment would
    // leave these pointers dangling.
    std::vector<char*> argv = launch.pointers_to(launch.arguments);
    std::vector<char*> envp = launch.pointers_to(launch.environment);

    // Sends buffered output out now, so that it appears ahead of what the shell writes.
    std::fflush(nullptr);
    KeyboardSignalsIgnored keyboard_signals;
    const pid_t child = ::fork();
    if (child < 0) return failure("no shell could be started: " + std::string(std::strerror(errno)));
    if (child == 0) {
        // An ignored signal stays ignored across exec, so without this Ctrl+C would do nothing to
        // the shell.
        keyboard_signals.restore();
        ::sigprocmask(SIG_SETMASK, &child_signal_mask, nullptr);
        ::close_range(3, ~0U, 0);
        ::execvpe(launch.program.c_str(), argv.data(), envp.data());
        ::_exit(EXEC_FAILED_STATUS);
    }
    const int status = wait_for(child);
    take_back_foreground();
    // A shell killed by a signal did start, so it is not a failure.
    if (status < 0 || (WIFEXITED(status) && WEXITSTATUS(status) == EXEC_FAILED_STATUS))
        return failure("the shell " + launch.program + " could not be started");
    return {};
}

}  // namespace qlkp::console
