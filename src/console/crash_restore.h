// The crash restore: what a crash signal writes to give the terminal back.
// Armed from before the first byte of the program's modes goes out until
// the terminal is given back, so that a crash at any moment between finds
// the user's mode and the bytes that undo the program's.
#pragma once

#include <termios.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace qlkp::console {

inline constexpr std::size_t CRASH_RESET_CAPACITY = 256;

// From now on a crash restores user_mode and writes reset (up to
// CRASH_RESET_CAPACITY bytes). Arming again replaces both at once: a crash
// meanwhile finds the one or the other, never neither.
void arm_crash_restore(const struct termios& user_mode, std::string_view reset);
void disarm_crash_restore();

// The bytes a crash would write now; none when disarmed. Not a failure:
// being disarmed is one of the two states, for tests to see.
std::optional<std::string> armed_crash_reset();

// The crash signals' handler: gives the terminal back, then lets the signal
// take its default course, so that the exit status and any core dump are
// those of the fault. Async-signal-safe.
void restore_terminal_and_reraise(int signal_number);

// Writes all the bytes, going on after an interruption. Async-signal-safe.
void write_all_signal_safe(int fd, const char* bytes, std::size_t length);

}  // namespace qlkp::console
