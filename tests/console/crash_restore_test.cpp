// The crash restore: what a crash signal writes, in a child process that
// crashes by each of the crash signals.
#include "console/crash_restore.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string>

#include "console/signals.h"

namespace qlkp::console {
namespace {

// Checks the bytes armed for a crash, first by reading them back in this process, then by crashing
// forked children. crash_child lets a child raise a signal, with or without bytes armed, and
// returns its wait status with what it wrote to a pipe. Arming inside the child leaves the test
// process disarmed, and the first test disarms at its end, so later children start with nothing
// armed.
TEST(CrashRestore, ArmingAgainReplacesTheBytesAndDisarmingLeavesNone)
{
    EXPECT_EQ(armed_crash_reset(), std::nullopt);
    arm_crash_restore(termios{}, "first");
    EXPECT_EQ(armed_crash_reset(), "first");
    arm_crash_restore(termios{}, "second");
    EXPECT_EQ(armed_crash_reset(), "second");
    arm_crash_restore(termios{}, std::string(CRASH_RESET_CAPACITY + 10, 'x'));
    EXPECT_EQ(armed_crash_reset(), std::string(CRASH_RESET_CAPACITY, 'x'));
    disarm_crash_restore();
    EXPECT_EQ(armed_crash_reset(), std::nullopt);
}

struct Crash {
    int status = 0;
    std::string written;
};

// A child with the program's signal handling, its standard output a pipe
// and its standard input no terminal, raises the signal.
std::optional<Crash> crash_child(int signal_number, bool armed)
{
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        ::close(out[0]);
        // Stays in scope until the raise. If the signal does not end the child, _exit(99) does, so
        // the status then shows an exit and no signal.
        const SignalHandling handling;
        if (armed) arm_crash_restore(termios{}, "<restored>");
        ::raise(signal_number);
        ::_exit(99);
    }
    ::close(out[1]);
    // With the parent's write end closed above, read returns 0 once the child is gone; left open,
    // it would block the loop for ever.
    Crash crash;
    char buffer[256];
    ssize_t n = 0;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) crash.written.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    // Reaped only after the pipe is drained, as a child blocked on a full pipe would not end.
    if (::waitpid(child, &crash.status, 0) != child) return std::nullopt;
    return crash;
}

TEST(CrashRestore, EachCrashSignalWritesTheArmedBytesAndEndsByThatSignal)
{
    for (const int signal_number : CRASH_SIGNALS) {
        SCOPED_TRACE(strsignal(signal_number));
        const std::optional<Crash> crash = crash_child(signal_number, true);
        ASSERT_TRUE(crash);
        EXPECT_EQ(crash->written, "<restored>");
        ASSERT_TRUE(WIFSIGNALED(crash->status)) << "status " << crash->status;
        EXPECT_EQ(WTERMSIG(crash->status), signal_number);
    }
}

TEST(CrashRestore, DisarmedCrashWritesNothing)
{
    const std::optional<Crash> crash = crash_child(SIGSEGV, false);
    ASSERT_TRUE(crash);
    EXPECT_EQ(crash->written, "");
    ASSERT_TRUE(WIFSIGNALED(crash->status));
    EXPECT_EQ(WTERMSIG(crash->status), SIGSEGV);
}

}  // namespace
}  // namespace qlkp::console
