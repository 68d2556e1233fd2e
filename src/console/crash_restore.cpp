// The crash restore: two prepared slots, one armed at a time.
#include "console/crash_restore.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace qlkp::console {

namespace {

struct RestoreSlot {
    struct termios user_mode {};
    char reset[CRASH_RESET_CAPACITY] = {};
    std::size_t reset_length = 0;
};

// What a crash handler needs, with async-signal-safe calls alone: a handler
// can reach nothing but a global, so this is one. A slot is filled while the
// other is armed, then armed in one store.
struct CrashRestore {
    RestoreSlot slots[2];
    volatile sig_atomic_t armed = 0;  // 0: none; 1 or 2: that slot
};
CrashRestore crash_restore;  // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

}  // namespace

void arm_crash_restore(const struct termios& user_mode, std::string_view reset)
{
    const int next = crash_restore.armed == 1 ? 2 : 1;
    RestoreSlot& slot = crash_restore.slots[next - 1];
    slot.user_mode = user_mode;
    slot.reset_length = std::min(reset.size(), CRASH_RESET_CAPACITY);
    std::memcpy(slot.reset, reset.data(), slot.reset_length);
    crash_restore.armed = next;
}

void disarm_crash_restore() { crash_restore.armed = 0; }

std::optional<std::string> armed_crash_reset()
{
    const int armed = crash_restore.armed;
    if (armed == 0) return std::nullopt;
    const RestoreSlot& slot = crash_restore.slots[armed - 1];
    return std::string(slot.reset, slot.reset_length);
}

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

void restore_terminal_and_reraise(int signal_number)
{
    const int saved_errno = errno;
    const int armed = crash_restore.armed;
    if (armed != 0) {
        crash_restore.armed = 0;
        const RestoreSlot& slot = crash_restore.slots[armed - 1];
        ::tcsetattr(STDIN_FILENO, TCSANOW, &slot.user_mode);
        write_all_signal_safe(STDOUT_FILENO, slot.reset, slot.reset_length);
    }
    ::signal(signal_number, SIG_DFL);
    ::raise(signal_number);
    errno = saved_errno;
}

}  // namespace qlkp::console
