// The user's interactive shell, run from the phone book on its terminal.
// Which shell, the start-up file that makes "EXIT" end it, and the run itself.
#pragma once

#include <signal.h>

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace qlkp::console {

enum class ShellFamily {
    BASH,   // takes a start-up file with --rcfile
    SH,     // the sh family: takes a start-up file through ENV
    OTHER,  // run plainly
};

ShellFamily shell_family_of(std::string_view shell_path);

// The start-up file for bash: what bash reads by itself (the system's
// bash.bashrc and the user's ~/.bashrc, where they exist), then the alias EXIT.
std::string bash_start_up_text();

// The start-up file for the sh family. user_file: the file the shell would
// have read itself (the user's ENV, or its own default), sourced when it is
// readable; user_env: the user's ENV, put back for shells started from this
// one (unset when the user had none).
std::string sh_start_up_text(const std::optional<std::string>& user_file, const std::optional<std::string>& user_env);

// A text as one single-quoted word of the shell.
std::string shell_quoted(std::string_view text);

// Runs the shell that SHELL names (else /bin/sh) on the terminal and waits
// for it to end. The shell starts with child_signal_mask and the signal
// actions the program found; it inherits no descriptor beyond 0, 1 and 2.
// A failure when the shell could not be started; whatever status the shell
// itself ends with is none.
Outcome run_interactive_shell(const sigset_t& child_signal_mask);

}  // namespace qlkp::console
