// The real terminal: its set-up through terminfo, presentation, keys and signals.
// Takes the user's terminal over, presents the screen model on it as it
// changes, reads and decodes the bytes that keys send, and gives the terminal
// back on every way out, signals included.
#include "console/terminfo_terminal.h"

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "charset/utf8.h"
#include "console/colour_map.h"
#include "console/command_shell.h"
#include "console/key_codes.h"
#include "console/key_decoder.h"
#include "console/presentation.h"
#include "console/terminal_strings.h"
#include "console/terminal_type.h"
#include "console/terminfo.h"
#include "console/terminfo_presenter.h"

namespace qlkp::console {

namespace {

// Signal handlers only note what arrived; the key wait acts on it. A handler
// reaches nothing but globals, so these four and crash_restore are the
// program's only mutable globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t resize_noted = 0;
volatile sig_atomic_t ending_signal_noted = 0;
volatile sig_atomic_t stop_noted = 0;      // SIGTSTP: give the terminal back, then stop
volatile sig_atomic_t continue_noted = 0;  // SIGCONT: the screen may have been drawn over
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void note_resize(int) { resize_noted = 1; }
void note_ending_signal(int signal_number) { ending_signal_noted = signal_number; }
void note_stop(int) { stop_noted = 1; }
void note_continue(int) { continue_noted = 1; }
// A write past the file-size limit then fails with EFBIG, which a save
// reports, rather than ending the program.
void let_write_fail(int) {}

// Signals that end the program once the terminal is given back: every one
// whose default is to end it, but for faults of the program itself and the
// real-time signals, which are added to these.
constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                  SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
// Signals of a fault in the program itself.
constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

constexpr std::size_t CRASH_RESET_CAPACITY = 256;
constexpr std::size_t CRASH_STACK_SIZE = 64 * 1024;
constexpr std::size_t INPUT_CHUNK = 256;

// What a crash handler needs to give the terminal back with async-signal-safe
// calls alone. Prepared while the program holds the terminal; a handler can
// reach nothing but a global, so this is one, read only by the handler.
struct CrashRestore {
    struct termios user_mode {};
    char reset[CRASH_RESET_CAPACITY] = {};
    std::size_t reset_length = 0;
    volatile sig_atomic_t armed = 0;
};
CrashRestore crash_restore;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

void write_all_signal_safe(int fd, const char* bytes, std::size_t length)
{
    while (length > 0) {
        const ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Gives the terminal back, then lets the signal take its default course so
// that the exit status and any core dump are those of the fault.
void restore_terminal_and_reraise(int signal_number)
{
    const int saved_errno = errno;
    if (crash_restore.armed) {
        crash_restore.armed = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &crash_restore.user_mode);
        write_all_signal_safe(STDOUT_FILENO, crash_restore.reset, crash_restore.reset_length);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved_errno;
}

// Memory for the crash handler's stack, mapped rather than allocated so that
// it takes no resident memory until a crash uses it.
class CrashStack {
public:
    CrashStack()
    {
        void* memory = ::mmap(nullptr, CRASH_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory != MAP_FAILED) memory_ = memory;
    }
    ~CrashStack()
    {
        if (memory_ != nullptr) ::munmap(memory_, CRASH_STACK_SIZE);
    }
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

    void* memory() const { return memory_; }

private:
    void* memory_ = nullptr;
};

struct sigaction action_with(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    return action;
}

// The program's signal dispositions while it holds the terminal; the user's
// come back when it is destroyed.
class SignalHandling {
public:
    SignalHandling()
    {
        // Noted signals are blocked but while waiting for a key, so none can
        // slip in between a look at the flags and the wait. They are blocked
        // before their handlers go in, so that one found ignored can be given
        // back its disposition before anything arrives for it.
        saved_.reserve(NSIG);  // one a signal at most, in one allocation
        sigset_t candidates;
        sigemptyset(&candidates);
        for_each_noted_signal([&](int signal_number, void (*)(int), bool) { sigaddset(&candidates, signal_number); });
        ::sigprocmask(SIG_BLOCK, &candidates, &user_mask_);
        sigset_t blocked = user_mask_;
        for_each_noted_signal([&](int signal_number, void (*handler)(int), bool kept_ignored) {
            if (note(signal_number, handler, kept_ignored)) sigaddset(&blocked, signal_number);
        });
        install(SIGXFSZ, action_with(let_write_fail, 0));
        ::sigprocmask(SIG_SETMASK, &blocked, nullptr);

        stack_t stack{};
        stack.ss_sp = alternate_stack_.memory();
        stack.ss_size = CRASH_STACK_SIZE;
        has_alternate_stack_ = stack.ss_sp != nullptr && ::sigaltstack(&stack, &saved_stack_) == 0;
        for (int signal_number : CRASH_SIGNALS) {
            install(signal_number, action_with(restore_terminal_and_reraise, SA_ONSTACK | SA_RESETHAND | SA_NODEFER));
        }
    }
    ~SignalHandling()
    {
        for (const Saved& saved : saved_) ::sigaction(saved.number, &saved.action, nullptr);
        ::sigprocmask(SIG_SETMASK, &user_mask_, nullptr);
        if (has_alternate_stack_) ::sigaltstack(&saved_stack_, nullptr);
    }
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;

    // The signal mask the program started with: the key wait's, the shell's.
    const sigset_t& user_mask() const { return user_mask_; }

private:
    struct Saved {
        int number;
        struct sigaction action;
    };
    // Every signal the program notes, with the handler that notes it and
    // whether one ignored at start (nohup, a background job) stays ignored;
    // SIGCONT and SIGWINCH are noted whatever they were.
    template <typename Visit>
    static void for_each_noted_signal(Visit visit)
    {
        for (int signal_number : ENDING_SIGNALS) visit(signal_number, note_ending_signal, true);
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
            visit(signal_number, note_ending_signal, true);
        visit(SIGTSTP, note_stop, true);
        visit(SIGCONT, note_continue, false);
        visit(SIGWINCH, note_resize, false);
    }
    // Whether the signal is noted. One kept ignored gets SIG_IGN back, which
    // discards whatever arrived for it meanwhile.
    bool note(int signal_number, void (*handler)(int), bool kept_ignored)
    {
        install(signal_number, action_with(handler, 0));
        if (!kept_ignored || saved_.back().action.sa_handler != SIG_IGN) return true;
        ::sigaction(signal_number, &saved_.back().action, nullptr);
        saved_.pop_back();
        return false;
    }
    void install(int signal_number, const struct sigaction& action)
    {
        Saved saved{signal_number, {}};
        ::sigaction(signal_number, &action, &saved.action);
        saved_.push_back(saved);
    }

    std::vector<Saved> saved_;
    sigset_t user_mask_{};
    CrashStack alternate_stack_;
    stack_t saved_stack_{};
    bool has_alternate_stack_ = false;
};

Milliseconds now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// A string capability of the current terminal; nullptr when it has none.
const char* capability(const char* name) { return terminfo::string(name); }

std::string cursor_address_text(const TerminalStrings& strings, int row, int column)
{
    std::string bytes;
    strings.cursor_address.append(bytes, row, column);
    return bytes;
}

// The user's locale is taken only for what the program uses of it, its
// character set: whether the terminal takes UTF-8. The program's messages,
// the system's error texts in them too, are English, as the exchange
// programs' are.
bool user_locale_is_utf8()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0) std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    const std::string_view name = codeset != nullptr ? codeset : "";
    return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

std::vector<KeySequence> terminfo_key_sequences()
{
    std::vector<KeySequence> sequences;
    for (const TerminfoKey& key : terminfo_keys()) {
        if (const char* bytes = capability(key.capability))
            sequences.push_back(KeySequence{bytes, key.key, "terminfo"});
    }
    return sequences;
}

// No signals from keys, no echo, no translation of CR and LF, no flow control:
// every byte a key sends reaches the decoder. A line feed written is a line
// feed, which the presenter moves down by.
struct termios raw_mode_of(const struct termios& user_mode)
{
    struct termios mode = user_mode;
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    mode.c_oflag &= ~static_cast<tcflag_t>(ONLCR | OCRNL | ONLRET);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    return mode;
}

void write_bytes(const std::string& bytes) { write_all_signal_safe(STDOUT_FILENO, bytes.data(), bytes.size()); }

}  // namespace

struct TerminfoTerminal::State {
    bool have_description = false;  // the terminfo library holds the terminal's description
    bool in_program_mode = false;   // the terminal is in the program's modes
    struct termios user_mode {};
    struct termios raw_mode {};
    bool have_user_mode = false;
    std::optional<SignalHandling> signals;
    std::optional<KeyDecoder> decoder;  // made at the first wait for a key, after the first frame
    std::optional<TerminfoPresenter> presenter;
    TerminalStrings strings;
    bool utf8 = false;
    // The locale is read for the character set only when a screen first
    // holds more than printable ASCII, or at the first wait for a key: the
    // first frame, the menu, goes out without it.
    bool character_set_known = false;
    ColourSupport colours = ColourSupport::NONE;
    bool default_colours = false;  // the terminal's own colours can be asked for
    int columns = SCREEN_COLUMNS;
    int rows = SCREEN_ROWS;

    std::deque<int> pending_codes;
    bool scan_code_due = false;  // the 0 of an extended key has been given

    bool repaint_needed = true;
    // The bytes that put the terminal in the program's modes, held until the
    // frame that follows them, so that both reach the terminal in one write.
    std::string unsent_entry;
    bool showing_too_small = false;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { give_back_for_good(); }

    bool take_over(const char* term, std::string& error);
    void enter_program_mode();
    void leave_program_mode();
    std::string leaving_bytes() const;
    void give_back_for_good();
    [[noreturn]] void end_by_signal(int signal_number);

    void present(const Screen& screen, bool plain_is_default);
    void show_too_small();
    bool fits() const { return screen_fits(columns, rows); }

    void act_on_signals();
    void stop_until_continued();
    void adopt_terminal_size();
    void wait_for_bytes();
    void take(std::vector<int> codes) { pending_codes.insert(pending_codes.end(), codes.begin(), codes.end()); }

    void hand_to_shell(const Screen& screen);
    void take_back_from_shell();
    void arm_crash_restore();
    void send(const std::string& bytes);
    void learn_character_set();
};

bool TerminfoTerminal::State::take_over(const char* term, std::string& error)
{
    if (::tcgetattr(STDIN_FILENO, &user_mode) != 0) {
        error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
        return false;
    }
    have_user_mode = true;
    raw_mode = raw_mode_of(user_mode);
    signals.emplace();
    // The check before the phone book was opened leaves the description
    // loaded only when it can drive the terminal; otherwise it is checked
    // and loaded here.
    if (!terminfo::loaded()) {
        if (std::optional<std::string> problem = terminal_type_problem(term, true)) {
            error = *problem;
            return false;
        }
    }
    have_description = true;
    strings = read_terminal_strings();

    const char* no_color = std::getenv("NO_COLOR");
    const bool colour_refused = no_color != nullptr && *no_color != '\0';
    colours = colour_support_for(strings.colours, colour_refused);
    default_colours = colours != ColourSupport::NONE && !strings.default_colours.empty();

    presenter.emplace(strings, colours, utf8);
    adopt_terminal_size();
    enter_program_mode();
    return true;
}

// Raw input, the alternate screen where there is one, a known pen.
void TerminfoTerminal::State::enter_program_mode()
{
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
    in_program_mode = true;
    unsent_entry = strings.enter_alternate_screen;
    unsent_entry += presenter->reset_pen();
    repaint_needed = true;  // the next frame is drawn whole
    arm_crash_restore();
}

void TerminfoTerminal::State::learn_character_set()
{
    if (character_set_known) return;
    utf8 = user_locale_is_utf8();
    presenter->use_character_set(utf8);
    character_set_known = true;
}

void TerminfoTerminal::State::send(const std::string& bytes)
{
    if (unsent_entry.empty()) {
        write_bytes(bytes);
        return;
    }
    write_bytes(unsent_entry + bytes);
    unsent_entry.clear();
    arm_crash_restore();  // the terminal is in the program's modes from now on
}

// Normal attributes and colours, the cursor shown, the normal screen back
// or, on a terminal without one, the cursor on the last line.
std::string TerminfoTerminal::State::leaving_bytes() const
{
    std::string bytes = strings.reset_attributes;
    bytes += strings.default_colours;
    bytes += strings.cursor_normal;
    if (strings.has_alternate_screen())
        bytes += strings.leave_alternate_screen;
    else
        bytes += cursor_address_text(strings, rows - 1, 0);
    return bytes;
}

void TerminfoTerminal::State::leave_program_mode()
{
    crash_restore.armed = 0;
    if (!in_program_mode) return;
    // Modes that never reached the terminal need no undoing.
    if (unsent_entry.empty()) write_bytes(leaving_bytes());
    unsent_entry.clear();
    in_program_mode = false;
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &user_mode);
}

void TerminfoTerminal::State::arm_crash_restore()
{
    const std::string reset = unsent_entry.empty() ? leaving_bytes() : std::string();
    crash_restore.armed = 0;
    crash_restore.user_mode = user_mode;
    crash_restore.reset_length = std::min(reset.size(), CRASH_RESET_CAPACITY);
    std::memcpy(crash_restore.reset, reset.data(), crash_restore.reset_length);
    crash_restore.armed = 1;
}

void TerminfoTerminal::State::give_back_for_good()
{
    leave_program_mode();
    if (have_description) terminfo::release();
    have_description = false;
    if (have_user_mode) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &user_mode);
    have_user_mode = false;
    signals.reset();
}

void TerminfoTerminal::State::end_by_signal(int signal_number)
{
    give_back_for_good();
    ::signal(signal_number, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal_number);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

void TerminfoTerminal::State::present(const Screen& screen, bool plain_is_default)
{
    if (!fits()) {
        show_too_small();
        return;
    }
    if (!character_set_known && !shows_only_ascii(screen)) learn_character_set();
    if (repaint_needed) presenter->forget_terminal();  // the too-small frame forgets it too
    repaint_needed = false;
    showing_too_small = false;
    send(presenter->frame(screen, plain_is_default && default_colours, columns, rows));
}

void TerminfoTerminal::State::show_too_small()
{
    if (showing_too_small && !repaint_needed) return;
    send(presenter->too_small_frame(columns));
    showing_too_small = true;
    repaint_needed = false;
}

void TerminfoTerminal::State::act_on_signals()
{
    if (ending_signal_noted != 0) end_by_signal(ending_signal_noted);
    if (stop_noted != 0) {
        stop_noted = 0;
        stop_until_continued();
    }
    if (continue_noted != 0) {
        continue_noted = 0;
        // Stopped by a signal that cannot be caught: whatever ran meanwhile
        // may have changed the terminal's modes and drawn over the screen.
        adopt_terminal_size();
        enter_program_mode();
    }
    if (resize_noted != 0) {
        resize_noted = 0;
        adopt_terminal_size();
    }
}

namespace {
// Takes the blocked signals of the set that are pending, without acting on them.
void discard_pending(const sigset_t& signals)
{
    const struct timespec no_wait {
    };
    while (::sigtimedwait(&signals, nullptr, &no_wait) > 0) {
    }
}

// The SIGCONT that ended a stop the program itself asked for.
void discard_pending_continue()
{
    sigset_t continued;
    sigemptyset(&continued);
    sigaddset(&continued, SIGCONT);
    discard_pending(continued);
    continue_noted = 0;
}
}  // namespace

// The user's terminal back while the program is stopped, as a shell expects
// of a job it suspends; the program's again once it is continued.
void TerminfoTerminal::State::stop_until_continued()
{
    leave_program_mode();
    struct sigaction noted {};
    const struct sigaction stop = action_with(SIG_DFL, 0);
    ::sigaction(SIGTSTP, &stop, &noted);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, SIGTSTP);
    ::raise(SIGTSTP);  // held until unblocked, then the process stops
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::sigaction(SIGTSTP, &noted, nullptr);
    ::sigprocmask(SIG_BLOCK, &only, nullptr);
    discard_pending_continue();
    adopt_terminal_size();
    enter_program_mode();
}

void TerminfoTerminal::State::adopt_terminal_size()
{
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
        rows = size.ws_row;
        columns = size.ws_col;
    } else {
        rows = std::max(terminfo::number("lines"), 1);
        columns = std::max(terminfo::number("cols"), 1);
    }
    repaint_needed = true;
    arm_crash_restore();  // its way back to the last line depends on the size
}

void TerminfoTerminal::State::wait_for_bytes()
{
    if (!decoder) {
        learn_character_set();
        decoder.emplace(terminfo_key_sequences(), utf8);
    }
    struct timespec timeout {};
    struct timespec* wait_limit = nullptr;
    if (const std::optional<Milliseconds> deadline = decoder->deadline()) {
        const Milliseconds left = std::max<Milliseconds>(0, *deadline - now());
        timeout.tv_sec = static_cast<time_t>(left / 1000);
        timeout.tv_nsec = static_cast<long>((left % 1000) * 1000000);
        wait_limit = &timeout;
    }
    struct pollfd input {
        STDIN_FILENO, POLLIN, 0
    };
    const int ready = ::ppoll(&input, 1, wait_limit, &signals->user_mask());
    if (ready < 0) {
        if (errno == EINTR || errno == EAGAIN) return;
        end_by_signal(SIGHUP);
    }
    if (ready == 0) {
        take(decoder->expire(now()));
        return;
    }
    char bytes[INPUT_CHUNK];
    const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
    if (count > 0) {
        take(decoder->feed(std::string_view(bytes, static_cast<std::size_t>(count)), now()));
        return;
    }
    if (count < 0 && (errno == EINTR || errno == EAGAIN)) return;
    end_by_signal(SIGHUP);  // the terminal has gone away
}

// The shell gets the terminal in its normal mode, on the normal screen, with
// the message still to be read and the cursor right behind it.
void TerminfoTerminal::State::hand_to_shell(const Screen& screen)
{
    learn_character_set();
    leave_program_mode();
    std::string text;
    if (strings.has_alternate_screen()) {
        text += strings.clear_screen;
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            std::string line;
            std::size_t shown = 0;
            for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
                const char32_t glyph = glyph_for(screen.cell(column, row).character, utf8);
                if (utf8)
                    charset::append_utf8(line, glyph);
                else
                    line.push_back(static_cast<char>(glyph));
                if (glyph != U' ') shown = line.size();
            }
            if (shown == 0) continue;
            text += cursor_address_text(strings, row - 1, 0);
            text.append(line, 0, shown);
        }
    }
    text += cursor_address_text(strings, screen.cursor_row() - 1, screen.cursor_column() - 1);
    text += strings.cursor_normal;
    write_bytes(text);
}

namespace {
// A Ctrl+C or Ctrl+\ typed while the terminal was in its normal mode for the
// shell, before or after it ran, was meant for the shell, not the phone book.
void discard_keyboard_signals()
{
    sigset_t keyboard;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    discard_pending(keyboard);
}
}  // namespace

void TerminfoTerminal::State::take_back_from_shell()
{
    adopt_terminal_size();  // the shell may have seen the terminal resized
    enter_program_mode();   // keys typed from now on are not echoed, nor signals
    discard_keyboard_signals();
}

TerminfoTerminal::~TerminfoTerminal() = default;

namespace {
std::optional<std::string> not_a_terminal_problem()
{
    if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    return std::nullopt;
}
}  // namespace

std::optional<std::string> TerminfoTerminal::cannot_drive()
{
    if (std::optional<std::string> problem = not_a_terminal_problem()) return problem;
    return terminal_type_problem(std::getenv("TERM"), true);
}

// The terminal type is checked on the description that the terminal is then
// driven by, so that it is read only once here.
std::unique_ptr<TerminfoTerminal> TerminfoTerminal::open(std::string& error)
{
    const char* term = std::getenv("TERM");
    std::optional<std::string> problem = not_a_terminal_problem();
    if (!problem) problem = unnamed_terminal_problem(term);
    if (problem) {
        error = *problem;
        return nullptr;
    }
    std::unique_ptr<TerminfoTerminal> terminal(new TerminfoTerminal());
    terminal->state_ = std::make_unique<State>();
    if (!terminal->state_->take_over(term, error)) return nullptr;
    return terminal;
}

int TerminfoTerminal::read_key(const Screen& screen)
{
    State& state = *state_;
    if (state.scan_code_due && !state.pending_codes.empty()) {
        state.scan_code_due = false;
        const int scan_code = state.pending_codes.front();
        state.pending_codes.pop_front();
        return scan_code;
    }
    state.scan_code_due = false;
    for (;;) {
        state.act_on_signals();
        state.present(screen, false);
        if (!state.fits()) {
            state.pending_codes.clear();  // keys do nothing while the screen cannot be seen
        } else if (!state.pending_codes.empty()) {
            const int code = state.pending_codes.front();
            state.pending_codes.pop_front();
            state.scan_code_due = code == EXTENDED_KEY;
            return code;
        }
        state.wait_for_bytes();
    }
}

bool TerminfoTerminal::run_command_shell(const Screen& screen)
{
    State& state = *state_;
    state.present(screen, true);
    state.hand_to_shell(screen);
    const bool started = run_interactive_shell(state.signals->user_mask());
    state.take_back_from_shell();
    return started;
}

void TerminfoTerminal::close(const Screen& screen)
{
    State& state = *state_;
    // Leaving the alternate screen discards whatever was drawn on it, so the
    // last screen is worth sending only to a terminal that keeps it.
    const bool left_alternate_screen = state.strings.has_alternate_screen();
    if (!left_alternate_screen) state.present(screen, true);
    const std::string home = cursor_address_text(state.strings, 0, 0);
    state.give_back_for_good();
    // Without an alternate screen the cleared screen stays; the user's shell
    // goes on from its top left rather than from its last line.
    if (!left_alternate_screen) write_all_signal_safe(STDOUT_FILENO, home.data(), home.size());
}

}  // namespace qlkp::console
