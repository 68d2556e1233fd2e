// One program run in a pseudo-terminal, its output read through a terminal
// emulator, for the end-to-end tests and the benchmark.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace qlkp::harness {

using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

// Long enough for a loaded CI machine; a wait that runs out means a fault.
inline constexpr Milliseconds DEFAULT_TIMEOUT{10000};
// How long the output must pause for the screen to count as still.
inline constexpr Milliseconds DEFAULT_QUIET{300};

struct LaunchOptions {
    std::string program;                 // the file executed
    std::vector<std::string> arguments;  // argument zero first; empty: just the program path
    bool without_arguments = false;      // exec with an empty list, not even argument zero
    // The child's whole environment is PATH and HOME from this process plus
    // these; TERM defaults to xterm-256color and LANG to C.UTF-8 when none of
    // LANG, LC_ALL, LC_CTYPE is given.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string working_directory;  // empty: this process's
    // Standard error goes to this file when given, apart from the terminal,
    // so that a test can tell what the program wrote there.
    std::string standard_error_file;
    std::string standard_output_file;  // the same for standard output
    bool core_dumps = false;           // off: a crash leaves no core file behind
    // Run as this user and group (when not -1), so that file permissions
    // bind even when the tests run as root.
    int user_id = -1;
    int group_id = -1;
    int columns = 80;
    int rows = 25;
};

struct Colour {
    bool is_default = true;  // the terminal's default foreground or background
    bool indexed = false;    // a palette colour; index holds its number
    int index = -1;
    std::uint8_t red = 0, green = 0, blue = 0;  // only when neither of the above
};

struct Cell {
    std::string text;  // UTF-8; " " for an empty cell
    Colour foreground;
    Colour background;
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
};

struct ExitStatus {
    bool exited = false;  // ended by exit(); code holds the status
    int code = -1;
    int signal = 0;  // the signal that ended it, when not exited
    bool core_dumped = false;
};

struct OutputChunk {
    Clock::time_point received;
    std::string bytes;
};

// Screen positions are (column, row) from (1, 1) at the top left, as the
// program itself counts them.
class PtySession {
public:
    PtySession();
    ~PtySession();  // kills a child that is still running
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Forks the program on a new pseudo-terminal. False (with a reason in
    // error) when the terminal or the child cannot be made; a program that
    // cannot be executed ends with status 127.
    bool start(const LaunchOptions& options, std::string* error = nullptr);

    // Writes bytes to the program's terminal as typed keys.
    bool send(std::string_view bytes);

    // Feeds the emulator with the output until the predicate holds on the
    // screen or the time-out passes. False on time-out, or when the program
    // has ended and its last output did not make the predicate hold.
    bool wait_for(const std::function<bool(const PtySession&)>& predicate, Milliseconds timeout = DEFAULT_TIMEOUT);
    bool wait_for_text(std::string_view text, Milliseconds timeout = DEFAULT_TIMEOUT);
    // True once no output has come for the quiet period (or the program has
    // ended and all its output is read); false when output never paused.
    bool wait_until_quiet(Milliseconds quiet = DEFAULT_QUIET, Milliseconds timeout = DEFAULT_TIMEOUT);
    // Feeds the emulator with whatever output has arrived, without waiting.
    void absorb_output();

    // The screen as fed so far.
    int columns() const { return columns_; }
    int rows() const { return rows_; }
    std::string text(int column, int row, int length) const;
    std::string row_text(int row) const;  // the whole row, trailing blanks kept
    std::string screen_text() const;      // every row, each ending in '\n'
    bool screen_contains(std::string_view wanted) const;
    Cell cell(int column, int row) const;
    // The attributes that output would get next (text left empty): after a
    // clean exit, the terminal's normal ones.
    Cell pen() const;
    int cursor_column() const;
    int cursor_row() const;
    bool cursor_visible() const { return cursor_visible_; }
    bool alternate_screen() const { return alternate_screen_; }
    // The rows with their numbers and the cursor, for failure messages.
    std::string dump() const;

    // Changes the terminal's size; the program gets SIGWINCH.
    bool resize(int columns, int rows);
    bool send_signal(int signal);
    // Sends the signal to the terminal's foreground process group, as the
    // terminal does for a key such as Ctrl+Z.
    bool send_signal_to_foreground(int signal);
    // The terminal's modes as they were when the program started, and as they
    // are now (the program's raw input mode while it runs).
    const termios& initial_modes() const { return initial_modes_; }
    std::optional<termios> terminal_modes() const;
    pid_t pid() const { return pid_; }
    bool running();
    // Waits for the program to end, reading its output meanwhile (its last
    // output is fed to the emulator); nothing when it is still running.
    std::optional<ExitStatus> wait_exit(Milliseconds timeout = DEFAULT_TIMEOUT);

    // Everything the program wrote and the emulator has been fed, in order.
    const std::vector<OutputChunk>& output_chunks() const { return absorbed_; }
    std::string output() const;
    std::size_t output_bytes() const { return absorbed_bytes_; }

    // Callbacks from the emulator.
    void note_cursor_visible(bool visible) { cursor_visible_ = visible; }
    void note_alternate_screen(bool active) { alternate_screen_ = active; }

private:
    void read_output_until_closed();
    void stop_reader();
    bool reap(int options);
    void feed(const std::string& bytes);
    // Waits until output arrives, the output ends or the deadline passes.
    void wait_for_output_until(Clock::time_point deadline);
    bool output_ended_and_absorbed();
    // Bytes on the terminal that the reader thread has not read yet.
    bool output_unread() const;

    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    int columns_ = 80;
    int rows_ = 25;
    bool cursor_visible_ = true;
    bool alternate_screen_ = false;

    pid_t pid_ = -1;
    int master_ = -1;
    termios initial_modes_{};
    int wake_pipe_[2] = {-1, -1};
    std::optional<ExitStatus> exit_status_;

    // Shared with the reader thread, which drains the terminal continuously
    // so that the program never blocks on a full buffer.
    std::mutex mutex_;
    std::condition_variable output_arrived_;
    std::deque<OutputChunk> pending_;
    bool output_ended_ = false;
    std::thread reader_;

    std::vector<OutputChunk> absorbed_;
    std::size_t absorbed_bytes_ = 0;
    Clock::time_point last_output_ = Clock::now();
};

struct DetachedRun {
    std::optional<ExitStatus> status;  // nothing when it had to be killed
    std::string standard_output;
    std::string standard_error;
};

// Runs the program without a terminal: standard input from that file,
// standard output and error captured. Killed after the time-out.
DetachedRun run_without_terminal(const LaunchOptions& options, const std::string& standard_input_file,
                                 Milliseconds timeout = DEFAULT_TIMEOUT);

// True when every character of text stands at (column, row) onwards.
bool text_at(const PtySession& session, int column, int row, std::string_view text);

}  // namespace qlkp::harness
