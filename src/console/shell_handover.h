// Handing the terminal to a shell: the bytes that leave the screen's last
// look on the normal screen, so that the shell's user still reads the
// message, with the cursor right behind it.
#pragma once

#include <string>

#include "console/screen.h"
#include "console/terminal_strings.h"

namespace qlkp::console {

// Sent once the program's modes are left. On a terminal with an alternate
// screen the normal one is cleared and the screen's text drawn on it, each
// row up to its last character, without colours; on one without, the
// screen stands as it is. Then the cursor at the screen's, shown.
std::string shell_handover_bytes(const Screen& screen, const TerminalStrings& strings, bool utf8);

}  // namespace qlkp::console
