// The terminal's modes: the raw input mode the program reads keys in, the
// bytes that put the terminal in the program's modes and take it out again,
// and the order in which they go out, the crash restore armed first.
#pragma once

#include <termios.h>

#include <functional>
#include <string>
#include <string_view>

#include "console/terminal_strings.h"

namespace qlkp::console {

// No signals from keys, no echo, no translation of CR and LF, no flow
// control: every byte a key sends reaches the decoder. A line feed written
// is a line feed, which the presenter moves down by.
struct termios raw_mode_of(const struct termios& user_mode);

// Normal attributes and colours, the cursor shown, the normal screen back
// or, on a terminal without one, the cursor on the last of its rows.
std::string leaving_bytes(const TerminalStrings& strings, int rows);

// The program's modes on the terminal: the bytes that enter them are held
// until the first frame, so that both go out in one write; the crash
// restore is armed before either, and disarmed once the modes are left.
class ProgramModes {
public:
    using Write = std::function<void(std::string_view)>;

    // user_mode: the terminal's mode as the user had it, which a crash restores.
    ProgramModes(const struct termios& user_mode, Write write);
    ~ProgramModes() { leave(); }
    ProgramModes(const ProgramModes&) = delete;
    ProgramModes& operator=(const ProgramModes&) = delete;

    // The terminal is about to be put in the program's modes (raw input
    // after this, entry with the next frame); leaving undoes them.
    void enter(std::string entry, std::string leaving);
    // What undoes the modes has changed (the terminal's size).
    void change_leaving(std::string leaving);
    // A frame, after the held entry bytes.
    void send(std::string_view frame);
    // The modes undone, where they reached the terminal.
    void leave();
    bool entered() const { return entered_; }

private:
    struct termios user_mode_;
    Write write_;
    bool entered_ = false;
    std::string unsent_entry_;
    std::string leaving_;
};

// Writes to standard output, all of it.
void write_to_terminal(std::string_view bytes);

// Drops what the terminal on standard input has sent and the program has
// not read yet, keys typed ahead.
void discard_unread_input();

}  // namespace qlkp::console
