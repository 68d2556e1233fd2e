// The signals that end a program from the keyboard or the system (hang-up,
// interrupt, quit, termination) held back while a file is written under a
// temporary name and renamed into place: one that comes in the meantime
// takes effect once the file stands whole under its name, and no temporary
// file is left behind.
#pragma once

#include <signal.h>

namespace qlkp::exchange {

class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();  // the signals that came meanwhile are delivered here
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_{};
};

}  // namespace qlkp::exchange
