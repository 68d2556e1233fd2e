// Which terminal types the phone book refuses to start on, and why.
#include <gtest/gtest.h>

#include "console/terminal_type.h"

namespace qlkp::console {
namespace {

TEST(TerminalType, RefusesWhatCannotHoldAFullScreen)
{
    struct Case {
        const char* term;
        const char* reason;  // nullptr: accepted
    };
    // An empty and a null name must give the same reason. "dumb" is a known type that lacks cursor
    // positioning, so its reason differs from that of an unknown name.
    const Case cases[] = {
        {"xterm-256color", nullptr},
        {"linux", nullptr},
        {"dumb", "terminal type \"dumb\" cannot position the cursor"},
        {"no-such-terminal", "terminal type \"no-such-terminal\" is not known to the terminal library"},
        {"", "the terminal type is not set (TERM is empty)"},
        {nullptr, "the terminal type is not set (TERM is empty)"},
    };
    for (const Case& c : cases) {
        const Outcome checked = check_terminal_type(c.term);
        // Accepted types are checked apart, as they have no reason to compare. For the others
        // "(accepted)" takes the reason's place, so a wrongly accepted type fails with a readable
        // mismatch.
        if (c.reason == nullptr)
            EXPECT_TRUE(checked) << c.term << ": " << checked.reason();
        else
            EXPECT_EQ(checked ? "(accepted)" : checked.reason(), c.reason) << (c.term ? c.term : "(unset)");
    }
}

}  // namespace
}  // namespace qlkp::console
