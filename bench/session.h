// One measured run of a program in an 80x25 pseudo-terminal: when its frames
// end, how many bytes each key brings, and what the screen looks like between.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "harness/pty_session.h"
#include "least_bytes.h"

namespace qlkp::bench {

using harness::Clock;

// How long output must pause before a frame counts as complete: ncurses
// writes one frame in many writes.
inline constexpr std::chrono::milliseconds FRAME_QUIET{80};
// How long to wait for a screen that should come; one that does not is a
// screen that is not there (yet).
inline constexpr std::chrono::milliseconds SCREEN_TIMEOUT{3000};

double milliseconds_between(Clock::time_point from, Clock::time_point to);

// Bytes with control characters shown as \e, \r, \xNN, for reading.
std::string escaped(std::string_view bytes);

// The answer to one key: the bytes it brought, when the last of them came,
// and the screen before and after.
struct Answer {
    bool arrived = false;  // the awaited text came (or, with none awaited, output came)
    std::size_t bytes = 0;
    double milliseconds = 0;  // key byte sent to the last byte of the answer
    std::string raw;          // the bytes themselves
    ScreenImage before{80, 25};
    ScreenImage after{80, 25};

    std::size_t least() const { return least_bytes(before, after); }
};

class MeasuredSession {
public:
    struct Program {
        std::string path;
        std::vector<std::string> arguments;  // argument zero first
        std::vector<std::pair<std::string, std::string>> environment;
        std::string working_directory;
    };

    // Starts the program and waits for its first frame: the text has come and
    // the output has then been quiet. Nothing when it never came.
    std::optional<Answer> start(const Program& program, std::string_view frame_text,
                                std::chrono::milliseconds timeout = SCREEN_TIMEOUT);
    double start_milliseconds() const { return start_milliseconds_; }

    // Sends one key and waits for its answer: the text (if any) on the screen,
    // then quiet. Without a text, any output counts as the start of the answer.
    Answer press(std::string_view key, std::string_view answer_text = {},
                 std::chrono::milliseconds timeout = SCREEN_TIMEOUT, std::chrono::milliseconds quiet = FRAME_QUIET);

    // Sends one key and waits for the process to end; milliseconds from the
    // key to the end, nothing when it did not end.
    std::optional<double> press_until_exit(std::string_view key, std::chrono::milliseconds timeout = SCREEN_TIMEOUT);

    // The peak resident set of the process, read from itself (kilobytes).
    std::optional<long> peak_resident_kilobytes() const;

    bool shows(std::string_view text) const { return terminal_.screen_contains(text); }
    ScreenImage image() const;
    harness::PtySession& terminal() { return terminal_; }

private:
    Clock::time_point last_byte_time() const;

    harness::PtySession terminal_;
    double start_milliseconds_ = 0;
};

}  // namespace qlkp::bench
