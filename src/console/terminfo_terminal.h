// The real terminal: the screen model shown through its terminfo strings.
// Presents the screen model and turns the bytes that keys send into the
// console's key codes.
#pragma once

#include <memory>

#include "base/result.h"
#include "console/terminal.h"

namespace qlkp::console {

class TerminfoTerminal : public Terminal {
public:
    // Takes over the user's terminal; fails, with the reason, when standard
    // input and output are not a terminal it can drive.
    static Result<std::unique_ptr<TerminfoTerminal>> open();
    // Whether open would succeed here, without touching the terminal; the
    // failure is the one open would give.
    static Outcome check_can_drive();
    ~TerminfoTerminal() override;  // gives the terminal back as it was
    TerminfoTerminal(const TerminfoTerminal&) = delete;
    TerminfoTerminal& operator=(const TerminfoTerminal&) = delete;

    int read_key(const Screen& screen) override;
    Outcome run_command_shell(const Screen& screen) override;

    // Shows the last screen and gives the terminal back.
    void close(const Screen& screen);

private:
    TerminfoTerminal() = default;
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qlkp::console
