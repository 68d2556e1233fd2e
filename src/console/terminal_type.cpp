// The terminal type check before the phone book takes the terminal over.
#include "console/terminal_type.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace qlkp::console {

std::optional<std::string> terminal_type_problem(const char* term)
{
    if (term == nullptr || *term == '\0') return "the terminal type is not set (TERM is empty)";
    const std::string quoted = std::string("\"") + term + "\"";
    int status = 0;
    if (setupterm(term, STDOUT_FILENO, &status) != OK) {
        if (status == 0) return "terminal type " + quoted + " is not known to the terminal library";
        return std::string("the terminal library finds no terminal descriptions (terminfo database)");
    }
    std::optional<std::string> problem;
    const char* address = tigetstr("cup");
    if (tigetflag("hc") > 0) problem = "terminal type " + quoted + " is a hardcopy terminal";
    else if (address == nullptr || address == reinterpret_cast<const char*>(-1) || *address == '\0')
        problem = "terminal type " + quoted + " cannot position the cursor";
    del_curterm(cur_term);
    return problem;
}

}  // namespace qlkp::console
