// A program under measurement in a pseudo-terminal, read through the harness.
#include "session.h"

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <thread>

namespace qlkp::bench {

namespace {

// Drives one program through the harness terminal and times its frames by when their last byte
// arrived, not by when a wait returned. start launches the program and waits for its first frame;
// press, press_until_exit and the memory reading then work on that same terminal_, so start must
// have succeeded first. Both start and press take a screen image before and after, whose cells
// carry looks that the two helpers here reduce to plain numbers and flags, so that images can be
// compared.
int palette_number(const harness::Colour& colour)
{
    if (colour.is_default) return -1;
    if (colour.indexed) return colour.index;
    // Bit 24 keeps direct colours apart from palette indices: red 1, green 2, blue 3 give
    // 0x1010203, and direct black gives 0x1000000 instead of index 0.
    return 0x1000000 | (colour.red << 16) | (colour.green << 8) | colour.blue;
}

Look look_of(const harness::Cell& cell)
{
    return {palette_number(cell.foreground), palette_number(cell.background), cell.bold, cell.underline, cell.reverse};
}

}  // namespace

double milliseconds_between(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

std::string escaped(std::string_view bytes)
{
    std::string out;
    for (const char c : bytes) {
        // Where char is signed, a byte such as 0xc3 would otherwise widen to a negative number and
        // print as ffffffc3.
        const auto byte = static_cast<unsigned char>(c);
        if (byte == 0x1b) {
            out += "\\e";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte < 32 || byte >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", byte);
            out += hex;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<Answer> MeasuredSession::start(const Program& program, std::string_view frame_text,
                                             std::chrono::milliseconds timeout)
{
    harness::LaunchOptions options;
    options.program = program.path;
    options.arguments = program.arguments;
    options.environment = program.environment;
    options.environment.emplace_back("TERM", "xterm-256color");
    options.working_directory = program.working_directory;
    options.columns = 80;
    options.rows = 25;

    Answer answer;
    answer.before = image();
    const Clock::time_point started = Clock::now();
    if (!terminal_.start(options)) return std::nullopt;
    if (!terminal_.wait_for_text(frame_text, timeout)) return std::nullopt;
    terminal_.wait_until_quiet(FRAME_QUIET, timeout);
    // Measured to the last byte received, so the quiet wait is left out: a last byte at 30 ms
    // gives 30, though the wait ends some 80 ms later.
    start_milliseconds_ = milliseconds_between(started, last_byte_time());
    answer.arrived = true;
    answer.bytes = terminal_.output_bytes();
    answer.raw = terminal_.output();
    answer.milliseconds = start_milliseconds_;
    answer.after = image();
    return answer;
}

Answer MeasuredSession::press(std::string_view key, std::string_view answer_text, std::chrono::milliseconds timeout,
                              std::chrono::milliseconds quiet)
{
    Answer answer;
    // Output left over from earlier is taken in first, so that neither the image nor the byte
    // count charges it to this key.
    terminal_.absorb_output();
    answer.before = image();
    const std::size_t bytes_before = terminal_.output_bytes();
    const Clock::time_point sent = Clock::now();
    terminal_.send(key);
    // Output first: a text already on the screen must not end the wait
    // before the answer has begun.
    answer.arrived = terminal_.wait_for(
        [&](const harness::PtySession& session) {
            return session.output_bytes() > bytes_before &&
                   (answer_text.empty() || session.screen_contains(answer_text));
        },
        timeout);
    terminal_.wait_until_quiet(quiet, timeout);
    answer.bytes = terminal_.output_bytes() - bytes_before;
    answer.raw = terminal_.output().substr(bytes_before);
    // With no new byte the last chunk is older than the key, so the time stays 0.
    if (answer.bytes > 0) answer.milliseconds = milliseconds_between(sent, last_byte_time());
    answer.after = image();
    return answer;
}

std::optional<double> MeasuredSession::press_until_exit(std::string_view key, std::chrono::milliseconds timeout)
{
    const pid_t pid = terminal_.pid();
    const Clock::time_point sent = Clock::now();
    terminal_.send(key);
    // Polled without reaping, so that the harness still collects the status.
    while (Clock::now() - sent < timeout) {
        siginfo_t info{};
        // With WNOHANG, waitid also returns 0 while the child still runs; si_pid, zeroed above,
        // then stays 0, so only the comparison tells that it has ended.
        if (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            const double elapsed = milliseconds_between(sent, Clock::now());
            terminal_.wait_exit();
            return elapsed;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    return std::nullopt;
}

std::optional<long> MeasuredSession::peak_resident_kilobytes() const
{
    std::ifstream status("/proc/" + std::to_string(terminal_.pid()) + "/status");
    std::string line;
    // A line such as "VmHWM: 5120 kB" gives 5120, as stol skips the blanks and stops at the unit.
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return std::nullopt;
}

ScreenImage MeasuredSession::image() const
{
    ScreenImage image(terminal_.columns(), terminal_.rows());
    for (int row = 1; row <= image.rows; ++row)
        for (int column = 1; column <= image.columns; ++column) {
            const harness::Cell cell = terminal_.cell(column, row);
            // An empty cell is stored as a space, so that its text compares equal to that of a
            // cell the program blanked by writing one.
            image.at(column, row) = {cell.text.empty() ? std::string(" ") : cell.text, look_of(cell)};
        }
    image.cursor_column = terminal_.cursor_column();
    image.cursor_row = terminal_.cursor_row();
    image.cursor_visible = terminal_.cursor_visible();
    image.pen = look_of(terminal_.pen());
    return image;
}

Clock::time_point MeasuredSession::last_byte_time() const
{
    const auto& chunks = terminal_.output_chunks();
    return chunks.empty() ? Clock::now() : chunks.back().received;
}

}  // namespace qlkp::bench
