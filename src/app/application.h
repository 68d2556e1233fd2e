// The program from start to end: start-up, the menu loop, shut-down.
#pragma once

namespace qlkp::app {

// Returns the exit status: 0 after ESC at the menu, 1 when the phone book
// or the terminal cannot be used.
int run_application(int argc, const char* const* argv);

}  // namespace qlkp::app
