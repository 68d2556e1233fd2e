// The pseudo-terminal session: the child on its terminal, a reader thread
// draining the output, and the emulator that turns it into a screen.
#include "harness/pty_session.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace qlkp::harness {

namespace {

// Also the pause between two looks at output the reader thread has yet to fetch, in
// wait_until_quiet and wait_exit.
constexpr Milliseconds EXIT_POLL_INTERVAL{10};
// After the child has ended, how long its remaining output may take to come
// when something else (a shell it started) still holds the terminal open.
constexpr Milliseconds FINAL_OUTPUT_GRACE{2000};

// Called by the emulator while feed hands it bytes, hence on the thread that absorbs output and
// not on the reader thread. The user pointer is the session that the constructor registered.
int on_settermprop(VTermProp prop, VTermValue* value, void* user)
{
    auto* session = static_cast<PtySession*>(user);
    if (prop == VTERM_PROP_CURSORVISIBLE) session->note_cursor_visible(value->boolean != 0);
    if (prop == VTERM_PROP_ALTSCREEN) session->note_alternate_screen(value->boolean != 0);
    // Zero would tell the emulator that the change was refused, and it would then not apply it.
    return 1;
}

const VTermScreenCallbacks SCREEN_CALLBACKS = {
    nullptr,         // damage
    nullptr,         // moverect
    nullptr,         // movecursor
    on_settermprop,  // settermprop
    nullptr,         // bell
    nullptr,         // resize
    nullptr,         // sb_pushline
    nullptr,         // sb_popline
};

// Either exited with a code or signal is filled in, never both. A status that is neither leaves
// the defaults.
ExitStatus exit_status_from(int status)
{
    ExitStatus ended;
    if (WIFEXITED(status)) {
        ended.exited = true;
        ended.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        ended.signal = WTERMSIG(status);
        ended.core_dumped = WCOREDUMP(status);
    }
    return ended;
}

// Encodes one code point in one to four bytes, the first telling the length and each later one
// carrying six bits. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C
// give E2 82 AC.
void append_utf8(std::string& out, std::uint32_t code)
{
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Whether the colour is the default is passed in, because the emulator has separate tests for
// foreground and background. A default colour returns early, so that the concrete value the
// emulator keeps for it does not show in comparisons.
Colour colour_of(const VTermColor& colour, bool is_default)
{
    Colour result;
    result.is_default = is_default;
    if (is_default) return result;
    if (VTERM_COLOR_IS_INDEXED(&colour)) {
        result.indexed = true;
        result.index = colour.indexed.idx;
    } else {
        result.red = colour.rgb.red;
        result.green = colour.rgb.green;
        result.blue = colour.rgb.blue;
    }
    return result;
}

// The pointer leads into environment and is null only when the name is absent. A variable given
// with an empty value is found, so it suppresses the defaults in child_environment.
const std::string* find_variable(const std::vector<std::pair<std::string, std::string>>& environment,
                                 const std::string& name)
{
    for (const auto& [key, value] : environment)
        if (key == name) return &value;
    return nullptr;
}

// The environment the child starts with, as NAME=value texts.
std::vector<std::string> child_environment(const LaunchOptions& options)
{
    // The list starts empty instead of from this process's environment, so that a test's result
    // does not depend on the other variables of whoever runs it.
    std::vector<std::pair<std::string, std::string>> variables;
    // The sanitizers' settings reach a program built with them.
    for (const char* inherited : {"PATH", "HOME", "ASAN_OPTIONS", "UBSAN_OPTIONS"})
        if (const char* value = std::getenv(inherited)) variables.emplace_back(inherited, value);
    if (!find_variable(options.environment, "TERM")) variables.emplace_back("TERM", "xterm-256color");
    // The default is added only when the options name none of the three variables. Options with
    // just LC_ALL=C thus get no LANG beside it.
    if (!find_variable(options.environment, "LANG") && !find_variable(options.environment, "LC_ALL") &&
        !find_variable(options.environment, "LC_CTYPE"))
        variables.emplace_back("LANG", "C.UTF-8");
    for (const auto& variable : options.environment) {
        // The options come last and replace a value of the same name in place, so each name
        // appears once. If the options repeat a name, the later value wins.
        auto same = std::find_if(variables.begin(), variables.end(),
                                 [&](const auto& existing) { return existing.first == variable.first; });
        if (same != variables.end())
            same->second = variable.second;
        else
            variables.push_back(variable);
    }
    std::vector<std::string> result;
    result.reserve(variables.size());
    for (const auto& [name, value] : variables) result.push_back(name + "=" + value);
    return result;
}

// The character set the child's locale selects, as the C library decides it.
bool locale_is_utf8(const std::vector<std::string>& environment)
{
    std::string chosen;
    // The order is that of precedence, and an empty value counts as not set. LC_ALL=C gives "C"
    // and false whatever LANG says; with "LC_ALL=" and LANG=C.UTF-8 the search goes on to LANG and
    // the result is true.
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const std::string prefix = std::string(name) + "=";
        for (const std::string& variable : environment)
            if (variable.rfind(prefix, 0) == 0 && variable.size() > prefix.size())
                chosen = variable.substr(prefix.size());
        if (!chosen.empty()) break;
    }
    std::string lower;
    for (char c : chosen) lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    // Both spellings are in use, and the text was put into lower case first, so "de_DE.UTF-8" and
    // "de_DE.utf8" count alike.
    return lower.find("utf-8") != std::string::npos || lower.find("utf8") != std::string::npos;
}

// The final null marks the end for exec. The pointers are good only while the strings in texts
// stay unchanged and in place.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The argument and environment lists for exec, made before the fork so that
// the child only reads them. Not movable: argv and envp point into the texts.
struct ExecLists {
    // An empty argument list in the options means the program's own name as its single argument. A
    // truly empty argv, without even that name, has to be asked for with without_arguments.
    explicit ExecLists(const LaunchOptions& options)
        : arguments(options.without_arguments   ? std::vector<std::string>{}
                    : options.arguments.empty() ? std::vector<std::string>{options.program}
                                                : options.arguments),
          environment(child_environment(options)),
          argv(pointers_to(arguments)),
          envp(pointers_to(environment))
    {
    }
    ~ExecLists() = default;
    ExecLists(const ExecLists&) = delete;
    ExecLists& operator=(const ExecLists&) = delete;

    // The order of these members matters: they are initialised as declared, and argv and envp take
    // pointers into the two lists above them.
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
    std::vector<char*> argv;
    std::vector<char*> envp;
};

// In the child between fork and exec: only async-signal-safe calls.
struct ChildSetup {
    // The pointers are borrowed from the launch options and the ExecLists, which must both live
    // until the fork. After it the child works on its own copy of that memory.
    const char* program;
    char* const* argv;
    char* const* envp;
    const char* directory;        // or null
    const char* standard_input;   // or null: keep the one it has
    const char* standard_output;  // or null: keep the one it has
    const char* standard_error;   // or null: keep the one it has
    int standard_output_fd;       // or -1: keep the one it has
    int standard_error_fd;        // or -1: keep the one it has
    bool core_dumps;
    int user_id;   // or -1
    int group_id;  // or -1
};

bool redirect(const char* path, int flags, int target)
{
    // Opened without O_CLOEXEC, so that the descriptor survives the exec even when it already is
    // the target.
    const int fd = ::open(path, flags, 0600);
    if (fd < 0) return false;
    // When the target was closed before, open may return that very number. Closing it as the spare
    // copy would then undo the redirection.
    if (fd != target) {
        if (::dup2(fd, target) < 0) return false;
        ::close(fd);
    }
    return true;
}

// In the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_program(const ChildSetup& setup)
{
    // Changing the directory comes first, so relative paths for the redirections and the program
    // count from there. A failed step of the set-up exits with 126; 127 is kept for an exec that
    // failed.
    if (setup.directory && ::chdir(setup.directory) != 0) ::_exit(126);
    if (setup.standard_input && !redirect(setup.standard_input, O_RDONLY, STDIN_FILENO)) ::_exit(126);
    if (setup.standard_output && !redirect(setup.standard_output, O_WRONLY | O_CREAT | O_TRUNC, STDOUT_FILENO))
        ::_exit(126);
    if (setup.standard_output_fd >= 0 && ::dup2(setup.standard_output_fd, STDOUT_FILENO) < 0) ::_exit(126);
    if (setup.standard_error_fd >= 0 && ::dup2(setup.standard_error_fd, STDERR_FILENO) < 0) ::_exit(126);
    if (setup.standard_error && !redirect(setup.standard_error, O_WRONLY | O_CREAT | O_TRUNC, STDERR_FILENO))
        ::_exit(126);
    // Groups are dropped before the user, because a process that has given up root may no longer
    // change its groups. The files above were opened before that, with the rights of the user who
    // runs the tests.
    if (setup.group_id >= 0 && (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(setup.group_id)) != 0))
        ::_exit(126);
    if (setup.user_id >= 0 && ::setuid(static_cast<uid_t>(setup.user_id)) != 0) ::_exit(126);
    if (!setup.core_dumps) {
        const struct rlimit none {
            0, 0
        };
        ::setrlimit(RLIMIT_CORE, &none);
    }
    // An exec resets signal handlers but keeps signals that are ignored, so the program would
    // inherit those from the test process. The call fails for SIGKILL and SIGSTOP, which does not
    // matter.
    for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
    // The mask of blocked signals survives an exec too; a blocked signal would stay pending in the
    // program and make send_signal seem to do nothing.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(setup.program, setup.argv, setup.envp);
    ::_exit(127);
}

// The emulator's answers to the program's queries are not sent back.
void discard_answer(const char*, std::size_t, void*) {}

}  // namespace

PtySession::PtySession()
{
    vterm_ = vterm_new(rows_, columns_);
    vterm_output_set_callback(vterm_, discard_answer, nullptr);
    vterm_set_utf8(vterm_, 1);
    screen_ = vterm_obtain_screen(vterm_);
    // The emulator keeps this object's address for its callbacks, so the session must stay where
    // it was constructed.
    vterm_screen_set_callbacks(screen_, &SCREEN_CALLBACKS, this);
    // Lets the emulator keep a separate buffer for the alternate screen, so that the normal one
    // comes back when a full-screen program leaves it.
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
}

PtySession::~PtySession()
{
    // A child that was already reaped is not signalled, as its pid may belong to another process
    // by now. login_tty made the child the leader of a session and group, so the negative pid also
    // reaches what it started in that group.
    if (pid_ > 0 && !exit_status_) {
        ::kill(pid_, SIGKILL);
        ::kill(-pid_, SIGKILL);
        reap(0);
    }
    // The reader is joined before the descriptors it polls are closed. Closed under it, their
    // numbers could be given to other files, from which it would then read.
    stop_reader();
    if (master_ >= 0) ::close(master_);
    for (int& end : wake_pipe_)
        if (end >= 0) ::close(end);
    vterm_free(vterm_);
}

bool PtySession::start(const LaunchOptions& options, std::string* error)
{
    // Adds the text of errno, so it has to be called before anything else can change that value.
    auto fail = [&](const std::string& reason) {
        if (error) *error = reason + ": " + std::strerror(errno);
        return false;
    };
    if (pid_ > 0) {
        // No system call has failed here, so errno is set by hand to give the message a fitting
        // reason.
        errno = EBUSY;
        return fail("session already started");
    }

    ExecLists lists(options);
    // No standard input is named and both descriptors are -1, so the program keeps the terminal
    // for each stream that the options do not send to a file.
    const ChildSetup setup{options.program.c_str(),
                           lists.argv.data(),
                           lists.envp.data(),
                           options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
                           nullptr,
                           options.standard_output_file.empty() ? nullptr : options.standard_output_file.c_str(),
                           options.standard_error_file.empty() ? nullptr : options.standard_error_file.c_str(),
                           -1,
                           -1,
                           options.core_dumps,
                           options.user_id,
                           options.group_id};

    columns_ = options.columns;
    rows_ = options.rows;
    // The emulator gets the size, the character set and a reset before the child exists, so that
    // its first bytes meet the right screen.
    vterm_set_size(vterm_, rows_, columns_);
    vterm_set_utf8(vterm_, locale_is_utf8(lists.environment) ? 1 : 0);
    vterm_screen_reset(screen_, 1);

    if (::pipe2(wake_pipe_, O_CLOEXEC | O_NONBLOCK) != 0) return fail("pipe");
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns_);
    size.ws_row = static_cast<unsigned short>(rows_);
    int slave = -1;
    // The size is given when the terminal is made, so a program that asks at its very start sees
    // it. The initial modes are read next, before the child can alter them.
    if (::openpty(&master_, &slave, nullptr, nullptr, &size) != 0) return fail("openpty");
    ::tcgetattr(slave, &initial_modes_);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(master_);
        // Makes the terminal the child's controlling one and its three standard streams. Signals
        // typed as control characters and the foreground group depend on this.
        if (::login_tty(slave) != 0) ::_exit(126);
        become_program(setup);
    }
    ::close(slave);
    if (pid < 0) return fail("fork");

    // From here the session owns a child to reap. The terminal is then made non-blocking, on which
    // send and the reader rely, and is kept from programs started later, which could otherwise
    // hold it open.
    pid_ = pid;
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    last_output_ = Clock::now();
    // Started after the fork and after the descriptor was set up, since the thread uses it at
    // once.
    reader_ = std::thread([this] { read_output_until_closed(); });
    return true;
}

// Runs on the reader thread and only moves bytes into pending_, each chunk with its time of
// arrival. The emulator is left alone here; it belongs to the thread that calls absorb_output.
void PtySession::read_output_until_closed()
{
    char buffer[65536];
    for (;;) {
        pollfd watched[2] = {{master_, POLLIN, 0}, {wake_pipe_[0], POLLIN, 0}};
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        // The wake-up is checked first, so stop_reader gets through even while the program writes
        // without pause. The output is not marked as ended in that case, as it was only abandoned.
        if (watched[1].revents) return;
        if (!watched[0].revents) continue;
        const ssize_t count = ::read(master_, buffer, sizeof buffer);
        if (count > 0) {
            std::lock_guard lock(mutex_);
            // The time is taken on arrival, so that wait_until_quiet measures the program's pauses
            // and not the delay until a test absorbs the chunk.
            pending_.push_back({Clock::now(), std::string(buffer, static_cast<std::size_t>(count))});
            output_arrived_.notify_all();
            continue;
        }
        // Nothing to read just now is no end; the loop goes back to poll.
        if (count < 0 && (errno == EAGAIN || errno == EINTR)) continue;
        break;  // end of file, or EIO once every holder of the terminal is gone
    }
    std::lock_guard lock(mutex_);
    // Set under the lock, so that a waiter cannot miss it between testing its condition and
    // falling asleep.
    output_ended_ = true;
    output_arrived_.notify_all();
}

// One byte in the wake pipe ends the thread's poll, which has no time-out. A session that never
// started has no thread to join and returns at once.
void PtySession::stop_reader()
{
    if (!reader_.joinable()) return;
    const char wake = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_pipe_[1], &wake, 1);
    reader_.join();
}

bool PtySession::send(std::string_view bytes)
{
    // One deadline covers the whole text. The reader thread drains output meanwhile, so a program
    // that is itself blocked on writing can get on to reading its input.
    const Clock::time_point deadline = Clock::now() + DEFAULT_TIMEOUT;
    while (!bytes.empty()) {
        const ssize_t count = ::write(master_, bytes.data(), bytes.size());
        if (count > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(count));
            continue;
        }
        // A full terminal buffer gives EAGAIN and is waited out with poll; other errors end the
        // sending. On false, part of the text may already have reached the program.
        if (count < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd writable{master_, POLLOUT, 0};
        ::poll(&writable, 1, static_cast<int>(left));
    }
    return true;
}

void PtySession::feed(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }

// Brings the screen up to date. The chunks are taken in one swap under the lock and interpreted
// after it is released, so that a long parse does not hold up the reader.
void PtySession::absorb_output()
{
    std::deque<OutputChunk> arrived;
    {
        std::lock_guard lock(mutex_);
        arrived.swap(pending_);
    }
    for (OutputChunk& chunk : arrived) {
        feed(chunk.bytes);
        absorbed_bytes_ += chunk.bytes.size();
        last_output_ = chunk.received;
        absorbed_.push_back(std::move(chunk));
    }
}

void PtySession::wait_for_output_until(Clock::time_point deadline)
{
    std::unique_lock lock(mutex_);
    // The condition is tested before sleeping, so output that came in since the last absorb_output
    // ends the wait at once.
    output_arrived_.wait_until(lock, deadline, [this] { return !pending_.empty() || output_ended_; });
}

// Both are checked under one lock. A last chunk still in pending_ makes the result false, so
// callers take another turn and see it on the screen before they give up.
bool PtySession::output_ended_and_absorbed()
{
    std::lock_guard lock(mutex_);
    return output_ended_ && pending_.empty();
}

// Asks the kernel how many bytes lie in the terminal that the reader thread has not fetched.
bool PtySession::output_unread() const
{
    int count = 0;
    return master_ >= 0 && ::ioctl(master_, FIONREAD, &count) == 0 && count > 0;
}

bool PtySession::wait_for(const std::function<bool(const PtySession&)>& predicate, Milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        absorb_output();
        // The predicate is tested before the clock, so even a time-out of 0 gives one look at the
        // current screen. Once the output has ended and is absorbed, the screen cannot change any
        // more and waiting is pointless.
        if (predicate(*this)) return true;
        if (output_ended_and_absorbed() || Clock::now() >= deadline) return false;
        wait_for_output_until(deadline);
    }
}

bool PtySession::wait_for_text(std::string_view text, Milliseconds timeout)
{
    const std::string wanted(text);
    return wait_for([&](const PtySession& session) { return session.screen_contains(wanted); }, timeout);
}

bool PtySession::wait_until_quiet(Milliseconds quiet, Milliseconds timeout)
{
    const Clock::time_point called = Clock::now();
    const Clock::time_point deadline = called + timeout;
    for (;;) {
        absorb_output();
        if (output_ended_and_absorbed()) return true;
        // The pause counts from the call at the earliest: with quiet 200 ms, a call at 0 and
        // output at 150, the screen must stay still until 350. An old last_output_ alone would let
        // the call return before the program could react to a key just sent.
        const Clock::time_point still_until = std::max(last_output_, called) + quiet;
        const Clock::time_point now = Clock::now();
        if (now >= still_until) {
            // Output the reader thread has not got to yet (a loaded machine
            // may keep it from running for a while) is no pause.
            if (!output_unread()) return true;
            if (now >= deadline) return false;
            wait_for_output_until(std::min(now + EXIT_POLL_INTERVAL, deadline));
            continue;
        }
        if (now >= deadline) return false;
        // Sleeps to the end of the pause or the deadline, whichever comes first. Output wakes it
        // earlier, and the next turn then moves still_until on.
        wait_for_output_until(std::min(still_until, deadline));
    }
}

std::string PtySession::text(int column, int row, int length) const
{
    std::string result;
    // Counts columns, not characters, and stops at the right edge. The right half of a wide
    // character adds an empty text, so the character appears once although it fills two columns.
    for (int c = column; c < column + length && c <= columns_; ++c) result += cell(c, row).text;
    return result;
}

std::string PtySession::row_text(int row) const { return text(1, row, columns_); }

std::string PtySession::screen_text() const
{
    std::string result;
    for (int row = 1; row <= rows_; ++row) result += row_text(row) + "\n";
    return result;
}

bool PtySession::screen_contains(std::string_view wanted) const
{
    // Rows are searched one by one, so a text that wraps onto the next row is not found.
    for (int row = 1; row <= rows_; ++row)
        if (row_text(row).find(wanted) != std::string::npos) return true;
    return false;
}

Cell PtySession::cell(int column, int row) const
{
    Cell result;
    VTermScreenCell raw{};
    const VTermPos position{row - 1, column - 1};
    // Columns and rows count from 1 here and from 0 in the emulator. Positions outside the screen
    // read as a blank with default attributes, which spares callers a range check.
    if (column < 1 || row < 1 || column > columns_ || row > rows_ || !vterm_screen_get_cell(screen_, position, &raw)) {
        result.text = " ";
        return result;
    }
    if (raw.chars[0] == static_cast<std::uint32_t>(-1)) {
        result.text = "";  // the right half of a wide character
    } else if (raw.chars[0] == 0) {
        result.text = " ";
    } else {
        // A cell can hold a base character with combining marks after it; all are added, up to the
        // first zero.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && raw.chars[i] != 0; ++i) append_utf8(result.text, raw.chars[i]);
    }
    result.foreground = colour_of(raw.fg, VTERM_COLOR_IS_DEFAULT_FG(&raw.fg));
    result.background = colour_of(raw.bg, VTERM_COLOR_IS_DEFAULT_BG(&raw.bg));
    result.bold = raw.attrs.bold;
    result.underline = raw.attrs.underline != 0;
    result.blink = raw.attrs.blink;
    result.reverse = raw.attrs.reverse;
    return result;
}

// The attributes that the next character would be written with, in the form of a cell with empty
// text. The value is a union that each query overwrites, so each is used before the next one is
// made.
Cell PtySession::pen() const
{
    const VTermState* state = vterm_obtain_state(vterm_);
    VTermValue value{};
    Cell result;
    vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &value);
    result.foreground = colour_of(value.color, VTERM_COLOR_IS_DEFAULT_FG(&value.color));
    vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &value);
    result.background = colour_of(value.color, VTERM_COLOR_IS_DEFAULT_BG(&value.color));
    vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &value);
    result.bold = value.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &value);
    result.underline = value.number != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &value);
    result.blink = value.boolean != 0;
    vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &value);
    result.reverse = value.boolean != 0;
    return result;
}

int PtySession::cursor_column() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    // The emulator counts from 0; adding 1 fits the positions that cell and text take.
    return position.col + 1;
}

int PtySession::cursor_row() const
{
    VTermPos position{};
    vterm_state_get_cursorpos(vterm_obtain_state(vterm_), &position);
    return position.row + 1;
}

// For the messages of failed tests: each row between bars under its number, so that trailing
// blanks show, then the cursor, the modes and the amount of output.
std::string PtySession::dump() const
{
    std::string result;
    for (int row = 1; row <= rows_; ++row) {
        char number[16];
        std::snprintf(number, sizeof number, "%2d|", row);
        result += number + row_text(row) + "|\n";
    }
    result += "cursor at (" + std::to_string(cursor_column()) + ", " + std::to_string(cursor_row()) + "), " +
              (cursor_visible_ ? "visible" : "hidden") + "; alternate screen " + (alternate_screen_ ? "on" : "off") +
              "; " + std::to_string(absorbed_bytes_) + " bytes of output\n";
    return result;
}

bool PtySession::resize(int columns, int rows)
{
    absorb_output();  // what came before was laid out for the old size
    columns_ = columns;
    rows_ = rows;
    // The emulator takes the new size before the kernel does. The ioctl makes the kernel send
    // SIGWINCH to the foreground group, and the redrawing that follows must meet a screen of that
    // size.
    vterm_set_size(vterm_, rows, columns);
    struct winsize size {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    return ::ioctl(master_, TIOCSWINSZ, &size) == 0;
}

std::optional<termios> PtySession::terminal_modes() const
{
    termios modes{};
    if (master_ < 0 || ::tcgetattr(master_, &modes) != 0) return std::nullopt;
    return modes;
}

// Refused once the child was reaped, since its pid may then name another process.
bool PtySession::send_signal(int signal) { return pid_ > 0 && !exit_status_ && ::kill(pid_, signal) == 0; }

bool PtySession::send_signal_to_foreground(int signal)
{
    if (master_ < 0) return false;
    // The group is asked for at each call, because a shell puts another in the foreground with
    // each job. It may therefore differ from the child that the session started.
    const pid_t group = ::tcgetpgrp(master_);
    return group > 0 && ::kill(-group, signal) == 0;
}

bool PtySession::reap(int options)
{
    // A child can be waited for only once, so the first result is kept and repeated from then on.
    if (exit_status_) return true;
    int status = 0;
    pid_t result = 0;
    do {
        result = ::waitpid(pid_, &status, options);
    } while (result < 0 && errno == EINTR);
    if (result == 0) return false;
    // If waitpid fails, a default status is stored. That counts as ended, so callers do not wait
    // for a child that is not there.
    exit_status_ = result == pid_ ? exit_status_from(status) : ExitStatus{};
    return true;
}

// Not const, because a child found to have ended is reaped here and its status kept for wait_exit.
bool PtySession::running() { return pid_ > 0 && !reap(WNOHANG); }

std::optional<ExitStatus> PtySession::wait_exit(Milliseconds timeout)
{
    if (pid_ <= 0) return std::nullopt;
    const Clock::time_point deadline = Clock::now() + timeout;
    for (;;) {
        // Absorbing goes on while waiting, so that the screen and the output are current when the
        // child ends or the time runs out.
        absorb_output();
        if (reap(WNOHANG)) break;
        if (Clock::now() >= deadline) return std::nullopt;
        // With the output ended, wait_for_output_until would return at once and this loop would
        // spin, hence a plain sleep.
        if (output_ended_and_absorbed())
            std::this_thread::sleep_for(EXIT_POLL_INTERVAL);  // the terminal is closed, the child not yet reaped
        else
            wait_for_output_until(std::min(deadline, Clock::now() + EXIT_POLL_INTERVAL));
    }
    // Output still on the terminal, which a reader thread kept from running
    // has not read yet, is waited for until the time-out.
    const Clock::time_point last_output_by = std::min(deadline, Clock::now() + FINAL_OUTPUT_GRACE);
    // The child's end does not mean that its last bytes have arrived. If it ends at 1 s with a
    // time-out of 10 s, and a process left behind keeps the terminal open, the loop stops at 3 s,
    // or later while bytes still lie unread.
    while (!output_ended_and_absorbed() &&
           (Clock::now() < last_output_by || (output_unread() && Clock::now() < deadline))) {
        wait_for_output_until(std::min(deadline, std::max(last_output_by, Clock::now() + EXIT_POLL_INTERVAL)));
        absorb_output();
    }
    absorb_output();
    return exit_status_;
}

// The raw bytes, escape sequences included, up to the last absorb_output; chunks still waiting in
// pending_ are not part of it.
std::string PtySession::output() const
{
    std::string result;
    result.reserve(absorbed_bytes_);
    for (const OutputChunk& chunk : absorbed_) result += chunk.bytes;
    return result;
}

namespace {

// One read for each event that poll reports, so neither stream holds up the other. A return of 0
// or a real error marks the stream as closed; an interrupted read leaves it open.
void read_available(int fd, std::string& into, bool& open)
{
    char buffer[4096];
    const ssize_t count = ::read(fd, buffer, sizeof buffer);
    if (count > 0)
        into.append(buffer, static_cast<std::size_t>(count));
    else if (count == 0 || (errno != EAGAIN && errno != EINTR))
        open = false;
}

}  // namespace

// Runs the program with its input from a file and both outputs on pipes, kept apart. If a pipe or
// the fork fails, the run comes back with its default status and no output.
DetachedRun run_without_terminal(const LaunchOptions& options, const std::string& standard_input_file,
                                 Milliseconds timeout)
{
    DetachedRun run;
    int out_pipe[2], error_pipe[2];
    if (::pipe2(out_pipe, O_CLOEXEC) != 0) return run;
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return run;
    }
    ExecLists lists(options);
    // The pipes are passed as descriptors and the input as a path. The pipes' close-on-exec flag
    // does not carry over to the copies that dup2 makes, so the program keeps only those.
    const ChildSetup setup{options.program.c_str(),
                           lists.argv.data(),
                           lists.envp.data(),
                           options.working_directory.empty() ? nullptr : options.working_directory.c_str(),
                           standard_input_file.c_str(),
                           nullptr,
                           nullptr,
                           out_pipe[1],
                           error_pipe[1],
                           options.core_dumps,
                           options.user_id,
                           options.group_id};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();  // no controlling terminal: the program must not find one
        become_program(setup);
    }
    ::close(out_pipe[1]);
    ::close(error_pipe[1]);
    if (pid < 0) {
        ::close(out_pipe[0]);
        ::close(error_pipe[0]);
        return run;
    }

    // One deadline for both the reading and the wait for the end of the program.
    const Clock::time_point deadline = Clock::now() + timeout;
    bool out_open = true, error_open = true;
    while ((out_open || error_open) && Clock::now() < deadline) {
        pollfd watched[2] = {{out_pipe[0], static_cast<short>(out_open ? POLLIN : 0), 0},
                             {error_pipe[0], static_cast<short>(error_open ? POLLIN : 0), 0}};
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        // The time left can fall to 0 or below after the loop's own check. The lower bound of 1
        // matters because a negative time-out would make poll wait for ever.
        if (::poll(watched, 2, static_cast<int>(std::max<long long>(left, 1))) <= 0) continue;
        if (watched[0].revents) read_available(out_pipe[0], run.standard_output, out_open);
        if (watched[1].revents) read_available(error_pipe[0], run.standard_error, error_open);
    }
    ::close(out_pipe[0]);
    ::close(error_pipe[0]);

    int status = 0;
    for (;;) {
        const pid_t result = ::waitpid(pid, &status, WNOHANG);
        if (result == pid) {
            run.status = exit_status_from(status);
            break;
        }
        if (result < 0 && errno != EINTR) break;
        // A program that is still running now is killed and reaped. Its status keeps the default,
        // while the output read so far is returned.
        if (Clock::now() >= deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(EXIT_POLL_INTERVAL);
    }
    return run;
}

// Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "Größe" has 7 bytes
// and 5 characters, so 5 columns are compared. Each character is taken to fill one column.
bool text_at(const PtySession& session, int column, int row, std::string_view text)
{
    int characters = 0;
    for (char byte : text)
        if ((static_cast<unsigned char>(byte) & 0xC0) != 0x80) ++characters;
    return session.text(column, row, characters) == text;
}

}  // namespace qlkp::harness
