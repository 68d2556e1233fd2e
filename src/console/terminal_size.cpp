// The terminal's size: the window size asked for, the description's as a fallback.
#include "console/terminal_size.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

#include "console/terminfo.h"

namespace qlkp::console {

// The reported size counts only as a whole: 80 columns with 0 rows gives way to the description's.
// Each described value is raised on its own, so {-1, 24} becomes {1, 24}.
TerminalSize terminal_size_from(TerminalSize reported, TerminalSize described)
{
    if (reported.rows > 0 && reported.columns > 0) return reported;
    return {std::max(described.columns, 1), std::max(described.rows, 1)};
}

TerminalSize current_terminal_size()
{
    struct winsize size {};
    TerminalSize reported{0, 0};
    if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0) reported = {size.ws_col, size.ws_row};
    // The description is asked only from here on; a failed ioctl leaves 0, 0 and gets there too.
    if (reported.rows > 0 && reported.columns > 0) return reported;
    return terminal_size_from(reported, {terminfo::number("cols"), terminfo::number("lines")});
}

}  // namespace qlkp::console
