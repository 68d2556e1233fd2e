// The device behind the screen model: it presents the model to the user and
// delivers key codes. The real one drives a terminal; tests script one.
#pragma once

#include "base/result.h"
#include "console/screen.h"

namespace qlkp::console {

class Terminal {
public:
    virtual ~Terminal() = default;

    // Shows the screen as it now stands, then waits for one key and gives its
    // code, 0 to 255. An extended key gives 0, then its scan code at the next
    // call. LEAVE_PROGRAM (key_codes.h) instead when the user asks to leave
    // where no screen can be seen.
    virtual int read_key(const Screen& screen) = 0;

    // Shows the screen (the caller has written the shell's message on it),
    // hands the real terminal to the user's interactive shell in its normal
    // input mode and waits until the shell ends. A failure when no shell
    // could be started.
    virtual Outcome run_command_shell(const Screen& screen) = 0;
};

}  // namespace qlkp::console
