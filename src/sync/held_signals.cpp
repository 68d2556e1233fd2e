// Holding the ending signals back around a file's replacement.
#include "sync/held_signals.h"

namespace qlkp::exchange {

namespace {

constexpr int HELD_SIGNALS[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

}  // namespace

HeldSignals::HeldSignals()
{
    sigset_t held;
    sigemptyset(&held);
    for (const int signal_number : HELD_SIGNALS) sigaddset(&held, signal_number);
    sigprocmask(SIG_BLOCK, &held, &before_);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &before_, nullptr); }

}  // namespace qlkp::exchange
