// The terminal type check before the phone book takes the terminal over.
#include "console/terminal_type.h"

#include <unistd.h>

#include "console/terminfo.h"

namespace qlkp::console {

namespace {
// Tests run from the cheapest on: a missing name, then loading the description, then its
// capabilities. The first problem ends the check and comes back as text; no value means the
// terminal passed. Loading fills the library's global state, which the capability tests read.
std::string quoted(const char* term) { return std::string("\"") + term + "\""; }

// What rules out the description the terminal library holds now.
std::optional<std::string> loaded_description_problem(const char* term)
{
    if (terminfo::flag("hc")) return "terminal type " + quoted(term) + " is a hardcopy terminal";
    if (terminfo::string("cup") == nullptr) return "terminal type " + quoted(term) + " cannot position the cursor";
    return std::nullopt;
}
}  // namespace

std::optional<std::string> unnamed_terminal_problem(const char* term)
{
    if (term == nullptr || *term == '\0') return "the terminal type is not set (TERM is empty)";
    return std::nullopt;
}

std::optional<std::string> terminal_type_problem(const char* term, bool keep_description)
{
    // Must come first: setupterm takes a null name as a request to read TERM itself, and quoted()
    // needs a real string.
    if (std::optional<std::string> problem = unnamed_terminal_problem(term)) return problem;
    int status = 0;
    if (!terminfo::load(term, STDOUT_FILENO, status)) {
        if (status == 0) return "terminal type " + quoted(term) + " is not known to the terminal library";
        return std::string("the terminal library finds no terminal descriptions (terminfo database)");
    }
    std::optional<std::string> problem = loaded_description_problem(term);
    // Failed loads have returned already, so a description is held here. One without "cup" is
    // released even when keep_description is true.
    if (problem || !keep_description) terminfo::release();
    return problem;
}

}  // namespace qlkp::console
