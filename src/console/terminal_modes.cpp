// The terminal's modes: raw input, the bytes in and out, the crash restore.
#include "console/terminal_modes.h"

#include <unistd.h>

#include <utility>

#include "console/crash_restore.h"

namespace qlkp::console {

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

std::string leaving_bytes(const TerminalStrings& strings, int rows)
{
    std::string bytes = strings.reset_attributes;
    bytes += strings.default_colours;
    bytes += strings.cursor_normal;
    if (strings.has_alternate_screen())
        bytes += strings.leave_alternate_screen;
    else
        strings.cursor_address.append(bytes, rows - 1, 0);
    return bytes;
}

ProgramModes::ProgramModes(const struct termios& user_mode, Write write)
    : user_mode_(user_mode), write_(std::move(write))
{
}

void ProgramModes::enter(std::string entry, std::string leaving)
{
    leaving_ = std::move(leaving);
    // Before the first byte of the modes goes out: a crash from now on
    // finds what undoes them (harmless on a terminal they have not reached).
    arm_crash_restore(user_mode_, leaving_);
    entered_ = true;
    unsent_entry_ = std::move(entry);
}

void ProgramModes::change_leaving(std::string leaving)
{
    leaving_ = std::move(leaving);
    if (entered_) arm_crash_restore(user_mode_, leaving_);
}

void ProgramModes::send(std::string_view frame)
{
    if (unsent_entry_.empty()) {
        write_(frame);
        return;
    }
    unsent_entry_ += frame;
    write_(unsent_entry_);
    unsent_entry_.clear();
}

void ProgramModes::leave()
{
    disarm_crash_restore();
    if (!entered_) return;
    // Modes that never reached the terminal need no undoing.
    if (unsent_entry_.empty()) write_(leaving_);
    unsent_entry_.clear();
    entered_ = false;
}

void write_to_terminal(std::string_view bytes) { write_all_signal_safe(STDOUT_FILENO, bytes.data(), bytes.size()); }

void discard_unread_input() { ::tcflush(STDIN_FILENO, TCIFLUSH); }

}  // namespace qlkp::console
