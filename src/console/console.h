// The console the screens draw on and read keys from: the screen model with
// the terminal that presents it.
#pragma once

#include "console/key_codes.h"
#include "console/screen.h"
#include "console/terminal.h"

namespace qlkp::console {

class Console : public Screen {
public:
    explicit Console(Terminal& terminal) : terminal_(terminal) {}

    // The terminal's next key; LEAVE_PROGRAM from the first the terminal
    // gives on, without waiting for it again.
    int read_key()
    {
        if (leaving_) return LEAVE_PROGRAM;
        const int key = terminal_.read_key(*this);
        leaving_ = key == LEAVE_PROGRAM;
        return key;
    }
    Outcome run_command_shell() { return terminal_.run_command_shell(*this); }

private:
    Terminal& terminal_;
    bool leaving_ = false;
};

}  // namespace qlkp::console
