// The console the screens draw on and read keys from: the screen model with
// the terminal that presents it.
#pragma once

#include "console/screen.h"
#include "console/terminal.h"

namespace qlkp::console {

class Console : public Screen {
public:
    explicit Console(Terminal& terminal) : terminal_(terminal) {}

    int read_key() { return terminal_.read_key(*this); }
    bool run_command_shell() { return terminal_.run_command_shell(*this); }

private:
    Terminal& terminal_;
};

}  // namespace qlkp::console
