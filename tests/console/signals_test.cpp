// Signal handling: each signal noted as what it means while the program
// holds the terminal, those ignored at start left ignored, and the user's
// dispositions back afterwards.
#include "console/signals.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace qlkp::console {
namespace {

// Lets the blocked signals in, as the key wait does, and takes what was noted.
NotedSignals noted_after_the_wait(const SignalHandling& handling)
{
    // A pending signal that the user's mask lets through is delivered before the first call
    // returns, so its handler has run by the time the second call blocks signals as before.
    sigset_t held;
    ::sigprocmask(SIG_SETMASK, &handling.user_mask(), &held);
    ::sigprocmask(SIG_SETMASK, &held, nullptr);
    // Taking the notes also clears them. The loops below rely on it: each case expects nothing
    // left over from the one before.
    return take_noted_signals();
}

TEST(Signals, EachIsNotedAsWhatItMeansAndHeldUntilTheWait)
{
    struct Case {
        const char* what = nullptr;
        int signal_number = 0;
        // Ending signal, stop, resume and resize, in that order. An ending signal of 0 means that
        // nothing asks the program to end.
        NotedSignals noted;
    };
    const Case cases[] = {
        {"hang-up", SIGHUP, {SIGHUP, false, false, false}},
        {"termination", SIGTERM, {SIGTERM, false, false, false}},
        {"Ctrl+C", SIGINT, {SIGINT, false, false, false}},
        {"a user signal", SIGUSR2, {SIGUSR2, false, false, false}},
        {"a broken pipe", SIGPIPE, {SIGPIPE, false, false, false}},
        {"a real-time signal", SIGRTMIN + 3, {SIGRTMIN + 3, false, false, false}},
        {"the stop key", SIGTSTP, {0, true, false, false}},
        {"continued", SIGCONT, {0, false, true, false}},
        {"resized", SIGWINCH, {0, false, false, true}},
    };
    const SignalHandling handling;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(::raise(c.signal_number), 0);
        // The raised signal is blocked and merely pending at this point, so notes found here would
        // mean that it got through outside the wait.
        const NotedSignals before_the_wait = take_noted_signals();
        EXPECT_EQ(before_the_wait.ending_signal, 0);
        EXPECT_FALSE(before_the_wait.stop || before_the_wait.resume || before_the_wait.resize);
        const NotedSignals noted = noted_after_the_wait(handling);
        EXPECT_EQ(noted.ending_signal, c.noted.ending_signal);
        EXPECT_EQ(noted.stop, c.noted.stop);
        EXPECT_EQ(noted.resume, c.noted.resume);
        EXPECT_EQ(noted.resize, c.noted.resize);
    }
}

// The signal as the terminal sends it for a typed key: from the kernel.
bool raise_as_the_terminal(int signal_number)
{
    siginfo_t info{};
    info.si_signo = signal_number;
    // This code marks the kernel as the sender. The raw system call is needed because sigqueue()
    // fills in a code of its own, and Linux accepts this one only from a process that signals
    // itself.
    info.si_code = SI_KERNEL;
    return ::syscall(SYS_rt_sigqueueinfo, ::getpid(), signal_number, &info) == 0;
}

// Around the shell a Ctrl+C or Ctrl+\ the terminal sends late is the
// shell's; kill() still ends the program, and so do typed ones otherwise.
TEST(Signals, KeyboardSignalsSentByTheTerminalAreDroppedOnlyWhileSetSo)
{
    // One handling serves the whole test, so the switch is flipped while the handlers stay
    // installed. For each of the two keys the order is: typed while dropping, sent by kill() while
    // dropping, typed after dropping ends.
    const SignalHandling handling;
    for (const int signal_number : {SIGINT, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal_number));
        drop_typed_keyboard_signals(true);
        ASSERT_TRUE(raise_as_the_terminal(signal_number));
        const NotedSignals dropped = noted_after_the_wait(handling);
        EXPECT_EQ(dropped.ending_signal, 0);
        EXPECT_TRUE(dropped.output_discarded);  // the terminal threw its output away: the screen is drawn again
        // kill() marks the signal as sent by a process, which sets it apart from a typed key even
        // while those are dropped.
        ASSERT_EQ(::kill(::getpid(), signal_number), 0);
        const NotedSignals killed = noted_after_the_wait(handling);
        EXPECT_EQ(killed.ending_signal, signal_number);
        EXPECT_FALSE(killed.output_discarded);
        drop_typed_keyboard_signals(false);
        ASSERT_TRUE(raise_as_the_terminal(signal_number));
        const NotedSignals typed = noted_after_the_wait(handling);
        EXPECT_EQ(typed.ending_signal, signal_number);
        EXPECT_FALSE(typed.output_discarded);
    }
    drop_typed_keyboard_signals(true);
    // Dropping is confined to the two keyboard signals: a SIGTERM that carries the kernel's code
    // still ends the program.
    ASSERT_TRUE(raise_as_the_terminal(SIGTERM));
    EXPECT_EQ(noted_after_the_wait(handling).ending_signal, SIGTERM);
    drop_typed_keyboard_signals(false);
}

TEST(Signals, IgnoredAtStartStayIgnoredButForContinueAndResize)
{
    const int ignored[] = {SIGHUP, SIGUSR1, SIGTSTP, SIGCONT, SIGWINCH};
    struct sigaction user[std::size(ignored)];
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // Has to come before the SignalHandling below, which goes by the dispositions it finds when it
    // is built. The old ones are kept in user, so the test process gets its own back at the end.
    for (std::size_t i = 0; i < std::size(ignored); ++i) ::sigaction(ignored[i], &ignore, &user[i]);
    {
        const SignalHandling handling;
        for (const int signal_number : ignored) {
            SCOPED_TRACE(strsignal(signal_number));
            struct sigaction now {};
            ::sigaction(signal_number, nullptr, &now);
            // These two are taken over even if ignored at the start; the other three must still
            // read SIG_IGN while the handling is alive.
            const bool noted_anyway = signal_number == SIGCONT || signal_number == SIGWINCH;
            EXPECT_EQ(now.sa_handler == SIG_IGN, !noted_anyway);
        }
        // An ignored signal is discarded when raised, so opening the mask afterwards brings
        // nothing to note.
        ASSERT_EQ(::raise(SIGUSR1), 0);
        EXPECT_EQ(noted_after_the_wait(handling).ending_signal, 0);
    }
    // With the handling gone, the two it took over must be ignored again as well. Each disposition
    // is checked first and only then replaced by the one saved at the top.
    for (std::size_t i = 0; i < std::size(ignored); ++i) {
        struct sigaction now {};
        ::sigaction(ignored[i], nullptr, &now);
        EXPECT_EQ(now.sa_handler, SIG_IGN) << strsignal(ignored[i]);
        ::sigaction(ignored[i], &user[i], nullptr);
    }
}

TEST(Signals, TheUsersDispositionsAndMaskComeBack)
{
    const int signals[] = {SIGTERM, SIGINT, SIGSEGV, SIGXFSZ, SIGWINCH};
    struct sigaction before[std::size(signals)];
    for (std::size_t i = 0; i < std::size(signals); ++i) ::sigaction(signals[i], nullptr, &before[i]);
    sigset_t mask_before;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask_before);
    {
        const SignalHandling handling;
        struct sigaction during {};
        ::sigaction(SIGTERM, nullptr, &during);
        // Entry 0 belongs to SIGTERM, the first in the list. Without proof that the handler
        // changed in between, the comparison after the block would also pass for a handling that
        // did nothing.
        EXPECT_NE(during.sa_handler, before[0].sa_handler);
    }
    for (std::size_t i = 0; i < std::size(signals); ++i) {
        struct sigaction after {};
        ::sigaction(signals[i], nullptr, &after);
        EXPECT_EQ(after.sa_handler, before[i].sa_handler) << strsignal(signals[i]);
    }
    sigset_t mask_after;
    ::sigprocmask(SIG_SETMASK, nullptr, &mask_after);
    // sigset_t is opaque and has no comparison, so the two masks are compared signal by signal.
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        EXPECT_EQ(sigismember(&mask_after, signal_number), sigismember(&mask_before, signal_number)) << signal_number;
}

}  // namespace
}  // namespace qlkp::console
