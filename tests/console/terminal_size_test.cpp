// The terminal's size: the reported window size, else the description's.
#include "console/terminal_size.h"

#include <gtest/gtest.h>

namespace qlkp::console {
namespace {

// Checks how terminal_size_from chooses between two sizes, by running a table of reported and
// described pairs through it and comparing the result.
TEST(TerminalSize, ReportedSizeWinsAndTheDescriptionStandsInForNone)
{
    struct Case {
        const char* what;
        TerminalSize reported;
        TerminalSize described;
        TerminalSize size;
    };
    // A report with a zero side is dropped whole: {100, 0} gives {80, 24}, not {100, 24}. With
    // {-1, -1} described as well, the result is {1, 1}.
    const Case cases[] = {
        {"reported", {100, 30}, {80, 24}, {100, 30}},
        {"smaller than the screen", {40, 10}, {80, 24}, {40, 10}},
        {"none reported", {0, 0}, {80, 24}, {80, 24}},
        {"no rows reported", {100, 0}, {80, 24}, {80, 24}},
        {"no columns reported", {0, 30}, {80, 24}, {80, 24}},
        {"neither has one", {0, 0}, {-1, -1}, {1, 1}},
    };
    for (const Case& c : cases) EXPECT_EQ(terminal_size_from(c.reported, c.described), c.size) << c.what;
}

}  // namespace
}  // namespace qlkp::console
