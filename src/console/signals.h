// Signal handling while the program holds the terminal: handlers that only
// note what arrived, for the key wait to act on; the crash signals' handler
// on a stack of its own; the user's dispositions and mask given back after.
#pragma once

#include <signal.h>

#include <vector>

namespace qlkp::console {

// What the handlers have noted since the last look.
struct NotedSignals {
    int ending_signal = 0;  // one that ends the program once the terminal is given back; 0: none
    bool stop = false;      // SIGTSTP: give the terminal back, then stop
    bool resume = false;    // SIGCONT: the screen may have been drawn over
    bool resize = false;    // SIGWINCH
    // A Ctrl+C or Ctrl+\ typed for the shell came late: the terminal threw
    // away the output it had not yet shown, so the screen is drawn again.
    bool output_discarded = false;
};

// What was noted, taken: the handlers start afresh.
NotedSignals take_noted_signals();

// Signals that end the program once the terminal is given back: every one
// whose default is to end it, but for faults of the program itself, and
// the real-time signals besides.
inline constexpr int ENDING_SIGNALS[] = {SIGHUP,  SIGTERM,   SIGINT,  SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM,
                                         SIGXCPU, SIGVTALRM, SIGPROF, SIGPIPE, SIGIO,   SIGPWR,  SIGSTKFLT};
// Signals of a fault in the program itself.
inline constexpr int CRASH_SIGNALS[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};

// Memory for the crash handler's stack, mapped rather than allocated so that
// it takes no resident memory until a crash uses it.
class CrashStack {
public:
    CrashStack();
    ~CrashStack();
    CrashStack(const CrashStack&) = delete;
    CrashStack& operator=(const CrashStack&) = delete;

    void* memory() const { return memory_; }

private:
    void* memory_ = nullptr;
};

// The program's signal dispositions while it holds the terminal; the user's
// come back when it is destroyed. Noted signals are blocked but while
// waiting for a key (with user_mask()), so none can slip in between a look
// at what was noted and the wait. One ignored at start (nohup, a background
// job) stays ignored, but for SIGCONT and SIGWINCH.
class SignalHandling {
public:
    SignalHandling();
    ~SignalHandling();
    SignalHandling(const SignalHandling&) = delete;
    SignalHandling& operator=(const SignalHandling&) = delete;

    // The signal mask the program started with: the key wait's, the shell's.
    const sigset_t& user_mask() const { return user_mask_; }

private:
    struct Saved {
        int number;
        struct sigaction action;
    };
    bool note(int signal_number, void (*handler)(int), bool kept_ignored);
    void install(int signal_number, const struct sigaction& action);

    std::vector<Saved> saved_;
    sigset_t user_mask_{};
    CrashStack alternate_stack_;
    stack_t saved_stack_{};
    bool has_alternate_stack_ = false;
};

// Takes the blocked signals of the set that are pending, without acting on them.
void discard_pending(const sigset_t& signals);

// Stops the process as SIGTSTP's default would, until it is continued; the
// SIGCONT that continues it is taken, not noted.
void stop_until_continued();

// A Ctrl+C or Ctrl+\ typed while the terminal was in its normal mode for a
// shell was meant for the shell: taken, not noted.
void discard_keyboard_signals();

// While set, a SIGINT or SIGQUIT that the terminal itself sends is taken,
// not noted; one sent by kill() is noted as ever. Set from the hand-over to
// a shell until the terminal next leaves the program's raw mode: in that
// mode the terminal makes no such signals, so any that come were typed for
// the shell, however late the terminal sends them after the take-back.
void drop_typed_keyboard_signals(bool dropped);

// Ends the process by the signal, as its default would; by exit status
// 128 + the signal when it does not.
[[noreturn]] void end_by(int signal_number);

}  // namespace qlkp::console
