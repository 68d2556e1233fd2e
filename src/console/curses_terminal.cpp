// The real terminal: its set-up through ncurses, presentation, keys and signals.
// Takes the user's terminal over, presents the screen model on it as it
// changes, reads and decodes the bytes that keys send, and gives the terminal
// back on every way out, signals included.
#include "console/curses_terminal.h"

#include <curses.h>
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
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/colour_map.h"
#include "console/command_shell.h"
#include "console/console.h"
#include "charset/cp437.h"
#include "charset/utf8.h"
#include "console/key_decoder.h"
#include "console/presentation.h"
#include "console/terminal_type.h"

namespace qlkp::console {

namespace {

// Signal handlers only note what arrived; the key wait acts on it. A handler
// reaches nothing but globals, so these two and crash_restore are the
// program's only mutable globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t resize_noted = 0;
volatile sig_atomic_t ending_signal_noted = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void note_resize(int) { resize_noted = 1; }
void note_ending_signal(int signal_number) { ending_signal_noted = signal_number; }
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
        sigset_t blocked;
        sigemptyset(&blocked);
        for (int signal_number : ENDING_SIGNALS) note_unless_ignored(signal_number, blocked);
        for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
            note_unless_ignored(signal_number, blocked);
        install(SIGXFSZ, action_with(let_write_fail, 0));
        install(SIGWINCH, action_with(note_resize, 0));
        sigaddset(&blocked, SIGWINCH);
        // Noted signals are blocked but while waiting for a key, so none can
        // slip in between a look at the flags and the wait.
        ::sigprocmask(SIG_BLOCK, &blocked, &user_mask_);

        stack_t stack {};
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
    // A signal ignored at start (nohup, a background job) stays ignored.
    void note_unless_ignored(int signal_number, sigset_t& blocked)
    {
        struct sigaction current {};
        ::sigaction(signal_number, nullptr, &current);
        if (current.sa_handler == SIG_IGN) return;
        install(signal_number, action_with(note_ending_signal, 0));
        sigaddset(&blocked, signal_number);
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
const char* capability(const char* name)
{
    const char* value = tigetstr(name);
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') return nullptr;
    return value;
}

// A capability as bytes to write directly, without ncurses' padding marks.
std::string without_padding(const char* text)
{
    std::string bytes;
    for (const char* p = text; *p != '\0'; ++p) {
        if (p[0] == '$' && p[1] == '<') {
            const char* end = std::strchr(p, '>');
            if (end != nullptr) {
                p = end;
                continue;
            }
        }
        bytes += *p;
    }
    return bytes;
}

std::string cursor_address_text(int row, int column)
{
    const char* address = capability("cup");
    const char* text = address != nullptr ? tiparm(address, row, column) : nullptr;
    return text != nullptr ? without_padding(text) : std::string();
}

void append_capability(std::string& out, const char* name)
{
    if (const char* value = capability(name)) out += without_padding(value);
}

bool has_alternate_screen() { return capability("smcup") != nullptr && capability("rmcup") != nullptr; }

bool locale_is_utf8()
{
    const char* codeset = ::nl_langinfo(CODESET);
    const std::string_view name = codeset != nullptr ? codeset : "";
    return name == "UTF-8" || name == "utf-8" || name == "UTF8" || name == "utf8";
}

std::vector<KeySequence> terminfo_key_sequences()
{
    std::vector<KeySequence> sequences;
    for (const TerminfoKey& key : terminfo_keys()) {
        if (const char* bytes = capability(key.capability)) sequences.push_back(KeySequence{bytes, key.key, "terminfo"});
    }
    return sequences;
}

// No signals from keys, no echo, no translation of CR and LF, no flow control:
// every byte a key sends reaches the decoder.
void enter_raw_mode()
{
    raw();
    noecho();
    nonl();
    struct termios mode {};
    if (::tcgetattr(STDIN_FILENO, &mode) == 0) {
        mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
        mode.c_cflag = (mode.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
        mode.c_cc[VMIN] = 1;
        mode.c_cc[VTIME] = 0;
        ::tcsetattr(STDIN_FILENO, TCSANOW, &mode);
    }
    def_prog_mode();
}

}  // namespace

struct CursesTerminal::State {
    SCREEN* screen = nullptr;
    bool in_curses = false;
    struct termios user_mode {};
    bool have_user_mode = false;
    std::optional<SignalHandling> signals;
    std::optional<KeyDecoder> decoder;
    bool utf8 = false;
    ColourSupport colours = ColourSupport::NONE;
    bool default_colours = false;  // the terminal's own colours can be asked for

    std::deque<int> pending_codes;
    bool scan_code_due = false;  // the 0 of an extended key has been given

    // The screen as last presented, to send only what changed, and which
    // screen it was copied from.
    Screen presented;
    const Screen* presented_source = nullptr;
    bool presented_plain_is_default = false;
    bool repaint_needed = true;
    bool showing_too_small = false;
    int presented_cursor_shape = -1;
    int presented_cursor_column = 0;
    int presented_cursor_row = 0;

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { give_back_for_good(); }

    bool take_over(const char* term, std::string& error);
    void give_back_for_good();
    [[noreturn]] void end_by_signal(int signal_number);

    struct Look {
        attr_t attributes;
        short pair;
    };
    Look look_of(std::uint8_t attribute, bool plain_is_default);
    void present(const Screen& screen, bool plain_is_default);
    void erase_to(std::optional<std::uint8_t> backdrop, bool plain_is_default);
    void set_background(std::uint8_t attribute, bool plain_is_default);
    void reset_background();
    bool unchanged_since_presented(const Screen& screen) const
    {
        return &screen == presented_source && screen.changes() == presented.changes();
    }
    void draw_run(const Screen& screen, const CellRun& run, bool plain_is_default);
    void place_cursor(const Screen& screen, std::optional<std::uint8_t> cleared_to);
    void show_too_small();
    bool fits() const { return screen_fits(COLS, LINES); }
    bool fills_terminal() const { return COLS == SCREEN_COLUMNS && LINES == SCREEN_ROWS; }

    void act_on_signals();
    void adopt_terminal_size();
    void wait_for_bytes();
    void take(std::vector<int> codes) { pending_codes.insert(pending_codes.end(), codes.begin(), codes.end()); }

    void hand_to_shell(const Screen& screen);
    void take_back_from_shell();
    void arm_crash_restore();
};

bool CursesTerminal::State::take_over(const char* term, std::string& error)
{
    if (::tcgetattr(STDIN_FILENO, &user_mode) != 0) {
        error = std::string("cannot read the terminal's mode: ") + std::strerror(errno);
        return false;
    }
    have_user_mode = true;
    // Before ncurses starts, so that it keeps its own handlers off them.
    signals.emplace();
    screen = newterm(term, stdout, stdin);
    if (screen == nullptr) {
        error = std::string("the terminal library cannot drive terminal type \"") + term + "\"";
        return false;
    }
    set_term(screen);
    in_curses = true;
    if (std::optional<std::string> problem = loaded_description_problem(term)) {
        error = *problem;
        return false;
    }
    enter_raw_mode();
    typeahead(-1);  // drawing never stops to look at the keyboard
    leaveok(stdscr, TRUE);

    const char* no_color = std::getenv("NO_COLOR");
    const bool colour_refused = no_color != nullptr && *no_color != '\0';
    int colour_count = 0;
    if (!colour_refused && has_colors() && start_color() == OK) {
        colour_count = COLORS;
        default_colours = use_default_colors() == OK;
    }
    colours = colour_support_for(colour_count, colour_refused);

    utf8 = locale_is_utf8();
    decoder.emplace(terminfo_key_sequences(), utf8);
    arm_crash_restore();
    return true;
}

void CursesTerminal::State::arm_crash_restore()
{
    std::string reset;
    append_capability(reset, "sgr0");
    append_capability(reset, "op");
    append_capability(reset, "cnorm");
    if (has_alternate_screen()) append_capability(reset, "rmcup");
    else reset += cursor_address_text(LINES - 1, 0);
    crash_restore.armed = 0;
    crash_restore.user_mode = user_mode;
    crash_restore.reset_length = std::min(reset.size(), CRASH_RESET_CAPACITY);
    std::memcpy(crash_restore.reset, reset.data(), crash_restore.reset_length);
    crash_restore.armed = 1;
}

void CursesTerminal::State::give_back_for_good()
{
    crash_restore.armed = 0;
    if (screen != nullptr) {
        if (in_curses) endwin();
        in_curses = false;
        delscreen(screen);
        screen = nullptr;
    }
    if (have_user_mode) ::tcsetattr(STDIN_FILENO, TCSADRAIN, &user_mode);
    have_user_mode = false;
    signals.reset();
}

void CursesTerminal::State::end_by_signal(int signal_number)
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

void CursesTerminal::State::present(const Screen& screen, bool plain_is_default)
{
    if (!fits()) {
        show_too_small();
        return;
    }
    plain_is_default = plain_is_default && default_colours;
    const bool full = repaint_needed || showing_too_small || plain_is_default != presented_plain_is_default;
    if (!full && unchanged_since_presented(screen)) return;
    std::vector<CellRun> runs;
    std::optional<std::uint8_t> backdrop;
    if (full) {
        // Beyond a larger terminal's 80x25 the erased cells stay plain.
        if (fills_terminal()) backdrop = commonest_blank_attribute(screen);
        erase_to(backdrop, plain_is_default);
        runs = backdrop ? runs_over_backdrop(screen, *backdrop) : all_runs(screen);
    } else {
        runs = changed_runs(presented, screen);
    }
    const bool cursor_moved = screen.cursor_shape() != presented_cursor_shape ||
                              (screen.cursor_shape() != CURSOR_HIDDEN &&
                               (screen.cursor_column() != presented_cursor_column || screen.cursor_row() != presented_cursor_row));
    if (!full && runs.empty() && !cursor_moved) return;

    for (const CellRun& run : runs) draw_run(screen, run, plain_is_default);
    presented = screen;
    presented_source = &screen;
    presented_plain_is_default = plain_is_default;
    repaint_needed = false;
    showing_too_small = false;
    place_cursor(screen, backdrop);
}

// A full repaint starts from blanks of the screen's commonest backdrop, so
// that only the cells that differ are handed to ncurses and the terminal is
// cleared straight to that colour.
void CursesTerminal::State::erase_to(std::optional<std::uint8_t> backdrop, bool plain_is_default)
{
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    if (backdrop) set_background(*backdrop, plain_is_default);
    werase(stdscr);
    reset_background();
    clearok(curscr, TRUE);
}

CursesTerminal::State::Look CursesTerminal::State::look_of(std::uint8_t attribute, bool plain_is_default)
{
    const CellStyle style = style_for(attribute, colours, plain_is_default);
    attr_t attributes = A_NORMAL;
    if (style.bold) attributes |= A_BOLD;
    if (style.reverse) attributes |= A_REVERSE;
    int pair = 0;
    if (colours != ColourSupport::NONE) pair = std::max(0, alloc_pair(style.foreground, style.background));
    return Look{attributes, static_cast<short>(pair)};
}

void CursesTerminal::State::set_background(std::uint8_t attribute, bool plain_is_default)
{
    const Look look = look_of(attribute, plain_is_default);
    cchar_t blank {};
    setcchar(&blank, L" ", look.attributes, look.pair, nullptr);
    wbkgrndset(stdscr, &blank);
}

// Drawn cells take their whole look from their own attributes: ncurses
// would merge a coloured background into them.
void CursesTerminal::State::reset_background()
{
    cchar_t blank {};
    setcchar(&blank, L" ", A_NORMAL, 0, nullptr);
    wbkgrndset(stdscr, &blank);
}

void CursesTerminal::State::draw_run(const Screen& screen, const CellRun& run, bool plain_is_default)
{
    const Look look = look_of(run.attribute, plain_is_default);
    wattr_set(stdscr, look.attributes, look.pair, nullptr);

    const int row = run.row - 1;
    const int column = run.first_column - 1;
    const auto cells =
        screen.row_cells(run.row).subspan(static_cast<std::size_t>(column), static_cast<std::size_t>(run.length));
    if (utf8) {
        std::wstring text;
        for (const Cell& cell : cells) text.push_back(static_cast<wchar_t>(glyph_for(cell.character, true)));
        mvwaddnwstr(stdscr, row, column, text.c_str(), run.length);
    } else {
        std::string text;
        for (const Cell& cell : cells) text.push_back(static_cast<char>(glyph_for(cell.character, false)));
        mvwaddnstr(stdscr, row, column, text.c_str(), run.length);
    }
}

// The cursor is shown only once it stands where it belongs, and hidden
// before the drawing starts. After a full repaint's erase (cleared_to), the
// update clears the terminal straight to that backdrop.
void CursesTerminal::State::place_cursor(const Screen& screen, std::optional<std::uint8_t> cleared_to)
{
    const bool visible = screen.cursor_shape() != CURSOR_HIDDEN;
    if (!visible) curs_set(0);
    leaveok(stdscr, visible ? FALSE : TRUE);
    if (visible) wmove(stdscr, screen.cursor_row() - 1, screen.cursor_column() - 1);
    if (cleared_to) set_background(*cleared_to, presented_plain_is_default);
    wnoutrefresh(stdscr);
    doupdate();
    if (cleared_to) reset_background();
    if (visible) curs_set(1);
    presented_cursor_shape = screen.cursor_shape();
    presented_cursor_column = screen.cursor_column();
    presented_cursor_row = screen.cursor_row();
}

void CursesTerminal::State::show_too_small()
{
    if (showing_too_small && !repaint_needed) return;
    curs_set(0);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    werase(stdscr);
    clearok(curscr, TRUE);
    mvwaddnstr(stdscr, 0, 0, TOO_SMALL_MESSAGE.data(),
                 std::min(static_cast<int>(TOO_SMALL_MESSAGE.size()), std::max(COLS - 1, 1)));
    leaveok(stdscr, TRUE);
    wnoutrefresh(stdscr);
    doupdate();
    showing_too_small = true;
    repaint_needed = false;
    presented_cursor_shape = -1;
}

void CursesTerminal::State::act_on_signals()
{
    if (ending_signal_noted != 0) end_by_signal(ending_signal_noted);
    if (resize_noted != 0) {
        resize_noted = 0;
        adopt_terminal_size();
    }
}

void CursesTerminal::State::adopt_terminal_size()
{
    struct winsize size {};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
        (size.ws_row != LINES || size.ws_col != COLS)) {
        resizeterm(size.ws_row, size.ws_col);
    }
    repaint_needed = true;
    arm_crash_restore();  // its way back to the last line depends on the size
}

void CursesTerminal::State::wait_for_bytes()
{
    struct timespec timeout {};
    struct timespec* wait_limit = nullptr;
    if (const std::optional<Milliseconds> deadline = decoder->deadline()) {
        const Milliseconds left = std::max<Milliseconds>(0, *deadline - now());
        timeout.tv_sec = static_cast<time_t>(left / 1000);
        timeout.tv_nsec = static_cast<long>((left % 1000) * 1000000);
        wait_limit = &timeout;
    }
    struct pollfd input {STDIN_FILENO, POLLIN, 0};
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
void CursesTerminal::State::hand_to_shell(const Screen& screen)
{
    crash_restore.armed = 0;
    endwin();
    in_curses = false;
    std::string text;
    if (has_alternate_screen()) {
        append_capability(text, "clear");
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            std::string line;
            std::size_t shown = 0;
            for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
                const char32_t glyph = glyph_for(screen.cell(column, row).character, utf8);
                if (utf8) charset::append_utf8(line, glyph);
                else line.push_back(static_cast<char>(glyph));
                if (glyph != U' ') shown = line.size();
            }
            if (shown == 0) continue;
            text += cursor_address_text(row - 1, 0);
            text.append(line, 0, shown);
        }
    }
    text += cursor_address_text(screen.cursor_row() - 1, screen.cursor_column() - 1);
    append_capability(text, "cnorm");
    std::fflush(stdout);
    write_all_signal_safe(STDOUT_FILENO, text.data(), text.size());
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
    const struct timespec no_wait {};
    while (::sigtimedwait(&keyboard, nullptr, &no_wait) > 0) {
    }
}
}  // namespace

void CursesTerminal::State::take_back_from_shell()
{
    reset_prog_mode();  // keys typed from now on are not echoed, nor signals
    discard_keyboard_signals();
    in_curses = true;
    adopt_terminal_size();  // the shell may have seen the terminal resized
}

CursesTerminal::~CursesTerminal() = default;

namespace {
std::optional<std::string> not_a_terminal_problem()
{
    if (!::isatty(STDIN_FILENO)) return "standard input is not a terminal";
    if (!::isatty(STDOUT_FILENO)) return "standard output is not a terminal";
    return std::nullopt;
}

// The user's locale, taken once: the check sets it for the messages written
// before the terminal is opened, and opening needs it for UTF-8.
void adopt_user_locale()
{
    const char* current = std::setlocale(LC_ALL, nullptr);
    if (current == nullptr || std::strcmp(current, "C") == 0) std::setlocale(LC_ALL, "");
}
}  // namespace

std::optional<std::string> CursesTerminal::cannot_drive()
{
    if (std::optional<std::string> problem = not_a_terminal_problem()) return problem;
    adopt_user_locale();
    return terminal_type_problem(std::getenv("TERM"));
}

// The terminal type is checked on the description that newterm reads, so
// that it is read only once here.
std::unique_ptr<CursesTerminal> CursesTerminal::open(std::string& error)
{
    const char* term = std::getenv("TERM");
    std::optional<std::string> problem = not_a_terminal_problem();
    if (!problem) problem = unnamed_terminal_problem(term);
    if (problem) {
        error = *problem;
        return nullptr;
    }
    adopt_user_locale();
    std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
    terminal->state_ = std::make_unique<State>();
    if (!terminal->state_->take_over(term, error)) return nullptr;
    return terminal;
}

int CursesTerminal::read_key(const Screen& screen)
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

bool CursesTerminal::run_command_shell(const Screen& screen)
{
    State& state = *state_;
    state.present(screen, true);
    state.hand_to_shell(screen);
    const bool started = run_interactive_shell(state.signals->user_mask());
    state.take_back_from_shell();
    return started;
}

void CursesTerminal::close(const Screen& screen)
{
    State& state = *state_;
    // Leaving the alternate screen discards whatever was drawn on it, so the
    // last screen is worth sending only to a terminal that keeps it.
    const bool left_alternate_screen = has_alternate_screen();
    if (!left_alternate_screen) state.present(screen, true);
    const std::string home = cursor_address_text(0, 0);
    state.give_back_for_good();
    // Without an alternate screen the cleared screen stays; the user's shell
    // goes on from its top left rather than from its last line.
    if (!left_alternate_screen) write_all_signal_safe(STDOUT_FILENO, home.data(), home.size());
}

}  // namespace qlkp::console
