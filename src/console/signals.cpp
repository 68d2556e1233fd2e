// Signal handling: the noting handlers, the dispositions saved and given back.
#include "console/signals.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>

#include "console/crash_restore.h"

namespace qlkp::console {

namespace {

constexpr std::size_t CRASH_STACK_SIZE = 64 * 1024;

// Signal handlers only note what arrived; a handler reaches nothing but
// globals, so these six and the crash restore are the program's only
// mutable globals.
// NOLINTBEGIN(cppcoreguidelines-avoid-non-const-global-variables)
volatile sig_atomic_t resize_noted = 0;
volatile sig_atomic_t ending_signal_noted = 0;
volatile sig_atomic_t stop_noted = 0;
volatile sig_atomic_t continue_noted = 0;
volatile sig_atomic_t typed_keyboard_signals_dropped = 0;
volatile sig_atomic_t output_discard_noted = 0;
// NOLINTEND(cppcoreguidelines-avoid-non-const-global-variables)

void note_resize(int) { resize_noted = 1; }
void note_ending_signal(int signal_number) { ending_signal_noted = signal_number; }
// SIGINT and SIGQUIT: the terminal sends them (as the kernel, SI_KERNEL)
// only for a key typed in its normal mode, and then throws away the output
// it holds; kill() sends them as a user.
void note_keyboard_signal(int signal_number, siginfo_t* info, void*)
{
    if (typed_keyboard_signals_dropped != 0 && info != nullptr && info->si_code == SI_KERNEL) {
        output_discard_noted = 1;
        return;
    }
    ending_signal_noted = signal_number;
}
void note_stop(int) { stop_noted = 1; }
void note_continue(int) { continue_noted = 1; }
// A write past the file-size limit then fails with EFBIG, which a save
// reports, rather than ending the program.
void let_write_fail(int) {}

struct sigaction action_with(void (*handler)(int), int flags)
{
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    sigemptyset(&action.sa_mask);
    return action;
}

bool is_keyboard_signal(int signal_number) { return signal_number == SIGINT || signal_number == SIGQUIT; }

// The noting action for the signal: the keyboard's two are told apart by
// who sent them.
struct sigaction noting_action(int signal_number, void (*handler)(int))
{
    if (!is_keyboard_signal(signal_number)) return action_with(handler, 0);
    struct sigaction action {};
    action.sa_sigaction = note_keyboard_signal;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    return action;
}

// Every signal the program notes, with the handler that notes it and
// whether one ignored at start stays ignored.
template <typename Visit>
void for_each_noted_signal(Visit visit)
{
    for (int signal_number : ENDING_SIGNALS) visit(signal_number, note_ending_signal, true);
    for (int signal_number = SIGRTMIN; signal_number <= SIGRTMAX; ++signal_number)
        visit(signal_number, note_ending_signal, true);
    visit(SIGTSTP, note_stop, true);
    visit(SIGCONT, note_continue, false);
    visit(SIGWINCH, note_resize, false);
}

sigset_t only(int signal_number)
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    return set;
}

}  // namespace

NotedSignals take_noted_signals()
{
    NotedSignals noted;
    noted.ending_signal = ending_signal_noted;
    ending_signal_noted = 0;
    noted.stop = stop_noted != 0;
    stop_noted = 0;
    noted.resume = continue_noted != 0;
    continue_noted = 0;
    noted.resize = resize_noted != 0;
    resize_noted = 0;
    noted.output_discarded = output_discard_noted != 0;
    output_discard_noted = 0;
    return noted;
}

CrashStack::CrashStack()
{
    void* memory = ::mmap(nullptr, CRASH_STACK_SIZE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory != MAP_FAILED) memory_ = memory;
}

CrashStack::~CrashStack()
{
    if (memory_ != nullptr) ::munmap(memory_, CRASH_STACK_SIZE);
}

SignalHandling::SignalHandling()
{
    // The noted signals are blocked before their handlers go in, so that one
    // found ignored can be given back its disposition before anything
    // arrives for it.
    saved_.reserve(NSIG);  // one a signal at most, in one allocation
    sigset_t candidates;
    sigemptyset(&candidates);
    for_each_noted_signal([&](int signal_number, void (*)(int), bool) { sigaddset(&candidates, signal_number); });
    ::sigprocmask(SIG_BLOCK, &candidates, &user_mask_);
    sigset_t blocked = user_mask_;
    for_each_noted_signal([&](int signal_number, void (*handler)(int), bool kept_ignored) {
        if (note(signal_number, handler, kept_ignored)) sigaddset(&blocked, signal_number);
    });
    install(SIGXFSZ, action_with(let_write_fail, 0));
    ::sigprocmask(SIG_SETMASK, &blocked, nullptr);

    stack_t stack{};
    stack.ss_sp = alternate_stack_.memory();
    stack.ss_size = CRASH_STACK_SIZE;
    has_alternate_stack_ = stack.ss_sp != nullptr && ::sigaltstack(&stack, &saved_stack_) == 0;
    constexpr int CRASH_FLAGS = static_cast<int>(SA_ONSTACK | SA_RESETHAND | SA_NODEFER);
    for (int signal_number : CRASH_SIGNALS)
        install(signal_number, action_with(restore_terminal_and_reraise, CRASH_FLAGS));
}

SignalHandling::~SignalHandling()
{
    for (const Saved& saved : saved_) ::sigaction(saved.number, &saved.action, nullptr);
    ::sigprocmask(SIG_SETMASK, &user_mask_, nullptr);
    if (has_alternate_stack_) ::sigaltstack(&saved_stack_, nullptr);
}

// Whether the signal is noted. One kept ignored gets SIG_IGN back, which
// discards whatever arrived for it meanwhile.
bool SignalHandling::note(int signal_number, void (*handler)(int), bool kept_ignored)
{
    install(signal_number, noting_action(signal_number, handler));
    if (!kept_ignored || saved_.back().action.sa_handler != SIG_IGN) return true;
    ::sigaction(signal_number, &saved_.back().action, nullptr);
    saved_.pop_back();
    return false;
}

void SignalHandling::install(int signal_number, const struct sigaction& action)
{
    Saved saved{signal_number, {}};
    ::sigaction(signal_number, &action, &saved.action);
    saved_.push_back(saved);
}

void discard_pending(const sigset_t& signals)
{
    const struct timespec no_wait {
    };
    while (::sigtimedwait(&signals, nullptr, &no_wait) > 0) {
    }
}

void stop_until_continued()
{
    struct sigaction noted {};
    const struct sigaction stop = action_with(SIG_DFL, 0);
    ::sigaction(SIGTSTP, &stop, &noted);
    const sigset_t tstp = only(SIGTSTP);
    ::raise(SIGTSTP);  // held until unblocked, then the process stops
    ::sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    ::sigaction(SIGTSTP, &noted, nullptr);
    ::sigprocmask(SIG_BLOCK, &tstp, nullptr);
    // The SIGCONT that ended a stop the program itself asked for.
    discard_pending(only(SIGCONT));
    continue_noted = 0;
}

void discard_keyboard_signals()
{
    sigset_t keyboard;
    sigemptyset(&keyboard);
    sigaddset(&keyboard, SIGINT);
    sigaddset(&keyboard, SIGQUIT);
    discard_pending(keyboard);
}

void drop_typed_keyboard_signals(bool dropped) { typed_keyboard_signals_dropped = dropped ? 1 : 0; }

void end_by(int signal_number)
{
    ::signal(signal_number, SIG_DFL);
    const sigset_t signal_only = only(signal_number);
    ::sigprocmask(SIG_UNBLOCK, &signal_only, nullptr);
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

}  // namespace qlkp::console
