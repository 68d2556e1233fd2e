// The terminal type check before the phone book takes the terminal over.
#include "console/terminal_type.h"

#include <unistd.h>

#include <string>

#include "console/terminfo.h"

namespace qlkp::console {

namespace {
// Tests run from the cheapest on: a missing name, then loading the description, then its
// capabilities. The first problem ends the check and comes back as text; no value means the
// terminal passed. Loading fills the library's global state, which the capability tests read.
std::string quoted(const char* term) { return std::string("\"") + term + "\""; }

// What rules out the description the terminal library holds now.
Outcome check_loaded_description(const char* term)
{
    if (terminfo::flag("hc")) return failure("terminal type " + quoted(term) + " is a hardcopy terminal");
    if (terminfo::string("cup") == nullptr)
        return failure("terminal type " + quoted(term) + " cannot position the cursor");
    return {};
}
}  // namespace

Outcome check_terminal_named(const char* term)
{
    if (term == nullptr || *term == '\0') return failure("the terminal type is not set (TERM is empty)");
    return {};
}

Outcome check_terminal_type(const char* term, bool keep_description)
{
    if (Outcome named = check_terminal_named(term); !named) return named;
    if (Outcome loaded = terminfo::load(term, STDOUT_FILENO); !loaded) return loaded;
    Outcome usable = check_loaded_description(term);
    if (!usable || !keep_description) terminfo::release();
    return usable;
}

}  // namespace qlkp::console
