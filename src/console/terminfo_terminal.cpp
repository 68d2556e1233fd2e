// The real terminal: taking it over, presenting the screen model, keys.
// Takes the user's terminal over, presents the screen model on it as it
// changes, reads and decodes the bytes that keys send, and gives the terminal
// back on every way out, signals included. The parts are units of their
// own: signals.h, crash_restore.h, terminal_modes.h, terminal_setup.h,
// terminal_size.h, shell_handover.h and the presenter.
#include "console/terminfo_terminal.h"

#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <optional>
#include <string_view>
#include <vector>

#include "console/colour_map.h"
#include "console/command_shell.h"
#include "console/key_codes.h"
#include "console/key_decoder.h"
#include "console/presentation.h"
#include "console/shell_handover.h"
#include "console/signals.h"
#include "console/terminal_modes.h"
#include "console/terminal_setup.h"
#include "console/terminal_size.h"
#include "console/terminal_strings.h"
#include "console/terminal_type.h"
#include "console/terminfo.h"
#include "console/terminfo_presenter.h"

namespace qlkp::console {

namespace {

constexpr std::size_t INPUT_CHUNK = 256;

Milliseconds now()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string cursor_address_text(const TerminalStrings& strings, int row, int column)
{
    std::string bytes;
    strings.cursor_address.append(bytes, row, column);
    return bytes;
}

}  // namespace

struct TerminfoTerminal::State {
    bool have_description = false;  // the terminfo library holds the terminal's description
    struct termios user_mode {};
    struct termios raw_mode {};
    bool have_user_mode = false;
    std::optional<SignalHandling> signals;
    std::optional<ProgramModes> modes;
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
    bool showing_too_small = false;
    bool dropping_keys = false;  // keys have been dropped since the screen last fitted
    bool leave_asked = false;    // ESC typed while the screen could not be seen

    State() = default;
    State(const State&) = delete;
    State& operator=(const State&) = delete;
    ~State() { give_back_for_good(); }

    Outcome take_over(const char* term);
    void enter_program_mode();
    void leave_program_mode();
    void give_back_for_good();
    [[noreturn]] void end_by_signal(int signal_number);

    void present(const Screen& screen, bool plain_is_default);
    void show_too_small();
    bool fits() const { return screen_fits(columns, rows); }
    void drop_unseen_keys();

    void act_on_signals();
    void stop_until_continued();
    void adopt_terminal_size();
    void wait_for_bytes();
    void take(std::vector<int> codes) { pending_codes.insert(pending_codes.end(), codes.begin(), codes.end()); }

    void hand_to_shell(const Screen& screen);
    void take_back_from_shell();
    void learn_character_set();
};

Outcome TerminfoTerminal::State::take_over(const char* term)
{
    if (::tcgetattr(STDIN_FILENO, &user_mode) != 0)
        return failure(std::string("cannot read the terminal's mode: ") + std::strerror(errno));
    have_user_mode = true;
    raw_mode = raw_mode_of(user_mode);
    signals.emplace();
    // The check before the phone book was opened leaves the description
    // loaded only when it can drive the terminal; otherwise it is checked
    // and loaded here.
    if (!terminfo::loaded()) {
        if (Outcome usable = check_terminal_type(term, true); !usable) return usable;
    }
    have_description = true;
    strings = read_terminal_strings();

    colours = colour_support_for(strings.colours, colour_refused(std::getenv("NO_COLOR")));
    default_colours = colours != ColourSupport::NONE && !strings.default_colours.empty();

    presenter.emplace(strings, colours, utf8);
    modes.emplace(user_mode, write_to_terminal);
    adopt_terminal_size();
    enter_program_mode();
    return {};
}

// Raw input, the alternate screen where there is one, a known pen: the
// crash restore armed before any of them.
void TerminfoTerminal::State::enter_program_mode()
{
    std::string entry = strings.enter_alternate_screen;
    entry += presenter->reset_pen();
    modes->enter(std::move(entry), leaving_bytes(strings, rows));
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &raw_mode);
    repaint_needed = true;  // the next frame is drawn whole
}

void TerminfoTerminal::State::learn_character_set()
{
    if (character_set_known) return;
    utf8 = user_locale_is_utf8();
    presenter->use_character_set(utf8);
    character_set_known = true;
}

void TerminfoTerminal::State::leave_program_mode()
{
    drop_typed_keyboard_signals(false);  // typed in the normal mode from now on, they are for the program
    if (!modes || !modes->entered()) return;
    modes->leave();
    ::tcsetattr(STDIN_FILENO, TCSADRAIN, &user_mode);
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
    end_by(signal_number);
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
    modes->send(presenter->frame(screen, plain_is_default && default_colours, columns, rows));
}

void TerminfoTerminal::State::show_too_small()
{
    if (showing_too_small && !repaint_needed) return;
    modes->send(presenter->too_small_frame(columns, rows));
    showing_too_small = true;
    repaint_needed = false;
}

// Keys do nothing while the screen cannot be seen, but ESC, which asks to
// leave the program. The decoder goes on reading while it is too small, so
// that a lone ESC becomes a key once the wait for what may follow it is
// over. Once the terminal has grown back, none typed while it was too small
// reaches the screen: neither one the decoder holds nor those typed before
// and still unread.
void TerminfoTerminal::State::drop_unseen_keys()
{
    if (fits()) {
        if (!dropping_keys) return;
        discard_unread_input();
        dropping_keys = false;
        if (decoder) decoder->drop_pending();
    } else {
        dropping_keys = true;
        if (holds_esc_key(pending_codes)) leave_asked = true;
    }
    pending_codes.clear();
}

void TerminfoTerminal::State::act_on_signals()
{
    const NotedSignals noted = take_noted_signals();
    if (noted.ending_signal != 0) end_by_signal(noted.ending_signal);
    if (noted.stop) stop_until_continued();
    if (noted.resume) {
        // Stopped by a signal that cannot be caught: whatever ran meanwhile
        // may have changed the terminal's modes and drawn over the screen.
        adopt_terminal_size();
        enter_program_mode();
    }
    if (noted.resize) adopt_terminal_size();
    if (noted.output_discarded) repaint_needed = true;
}

// The user's terminal back while the program is stopped, as a shell expects
// of a job it suspends; the program's again once it is continued.
void TerminfoTerminal::State::stop_until_continued()
{
    leave_program_mode();
    console::stop_until_continued();
    adopt_terminal_size();
    enter_program_mode();
}

void TerminfoTerminal::State::adopt_terminal_size()
{
    const TerminalSize size = current_terminal_size();
    columns = size.columns;
    rows = size.rows;
    repaint_needed = true;
    modes->change_leaving(leaving_bytes(strings, rows));  // its way back to the last row depends on the size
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
    // The terminal may send a signal for a key typed now even after it is
    // back in the raw mode: such a one is the shell's too.
    drop_typed_keyboard_signals(true);
    write_to_terminal(shell_handover_bytes(screen, strings, utf8));
}

void TerminfoTerminal::State::take_back_from_shell()
{
    adopt_terminal_size();  // the shell may have seen the terminal resized
    enter_program_mode();   // keys typed from now on are not echoed, nor signals
    discard_keyboard_signals();
}

TerminfoTerminal::~TerminfoTerminal() = default;

namespace {
Outcome check_is_terminal()
{
    if (!::isatty(STDIN_FILENO)) return failure("standard input is not a terminal");
    if (!::isatty(STDOUT_FILENO)) return failure("standard output is not a terminal");
    return {};
}
}  // namespace

Outcome TerminfoTerminal::check_can_drive()
{
    if (Outcome terminal = check_is_terminal(); !terminal) return terminal;
    return check_terminal_type(std::getenv("TERM"), true);
}

// The terminal type is checked on the description that the terminal is then
// driven by, so that it is read only once here.
Result<std::unique_ptr<TerminfoTerminal>> TerminfoTerminal::open()
{
    const char* term = std::getenv("TERM");
    if (Outcome terminal = check_is_terminal(); !terminal) return terminal.failure();
    if (Outcome named = check_terminal_named(term); !named) return named.failure();
    std::unique_ptr<TerminfoTerminal> terminal(new TerminfoTerminal());
    terminal->state_ = std::make_unique<State>();
    if (Outcome taken = terminal->state_->take_over(term); !taken) return taken.failure();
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
        state.drop_unseen_keys();
        if (state.leave_asked) return LEAVE_PROGRAM;
        state.present(screen, false);
        if (state.fits() && !state.pending_codes.empty()) {
            const int code = state.pending_codes.front();
            state.pending_codes.pop_front();
            state.scan_code_due = code == EXTENDED_KEY;
            return code;
        }
        state.wait_for_bytes();
    }
}

Outcome TerminfoTerminal::run_command_shell(const Screen& screen)
{
    State& state = *state_;
    state.present(screen, true);
    state.hand_to_shell(screen);
    Outcome started = run_interactive_shell(state.signals->user_mask());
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
    if (!left_alternate_screen) write_to_terminal(home);
}

}  // namespace qlkp::console
