// Pen changes: from the pen the terminal holds to a look, on a terminal
// type, the bytes sent and the pen after.
#include "console/pen_changes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

// Follows pen changes from the wish to the bytes on the wire. The parameterised test takes a
// terminal type, the pen held and the look wanted, reads the type's terminfo strings, asks for the
// change twice and checks the bytes and the resulting pen. Two further tests take free functions
// on their own: one joins several settings into one SGR sequence, the other tells from a reset's
// bytes whether it brings back the terminal's own colours.
constexpr short OWN = TERMINAL_DEFAULT_COLOUR;
constexpr short BLACK_COLOUR = 0;
constexpr short BLUE_COLOUR = 4;
constexpr short CYAN_COLOUR = 6;
constexpr short YELLOW_COLOUR = 3;
// The bright colour is yellow's 3 plus 8. The xterm-256color rows expect it as SGR 93, while the
// linux rows ask for plain yellow with bold and expect 1;33.
constexpr short BRIGHT_YELLOW_COLOUR = 11;

struct Change {
    const char* what;
    const char* term;
    CellStyle from;
    CellStyle look;
    // A blank draws no glyph, so its foreground and bold do not count, unless reverse video fills
    // the cell with the foreground.
    bool blank;
    std::string bytes;
};

// GoogleTest finds this by argument-dependent lookup and prints it for a failing row, where it
// would otherwise dump the struct's raw bytes.
void PrintTo(const Change& change, std::ostream* out) { *out << change.term << ": " << change.what; }

class PenChange : public ::testing::TestWithParam<Change> {};

TEST_P(PenChange, SendsTheShortestSettingAndLeavesAPenThatShowsTheLook)
{
    const Change& change = GetParam();
    const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of(change.term);
    // Stops the test here, since the next line dereferences the optional. A machine without the
    // terminfo entry therefore fails the row instead of skipping it.
    ASSERT_TRUE(strings) << "no terminfo entry for " << change.term;
    const PenChanges pens(*strings);
    PenChanges::Pen after;
    EXPECT_EQ(pens.change(change.from, change.look, change.blank, after), change.bytes);
    // Compares what the pen shows, not the pen with the look, because the two may differ under a
    // blank. The row that sends just ESC[46m leaves bright yellow as the foreground although the
    // look asks for black.
    EXPECT_TRUE(PenChanges::shows(after, change.look, change.blank));
    // Worked out once, the same the second time.
    PenChanges::Pen again;
    EXPECT_EQ(pens.change(change.from, change.look, change.blank, again), change.bytes);
    EXPECT_EQ(again, after);
}

// GoogleTest takes only letters, digits and underscores in a parameter's name and wants the names
// unique, so "xterm-256color" becomes "xterm_256color". Rows of one terminal whose descriptions
// differ in punctuation alone would collide.
std::string case_name(const ::testing::TestParamInfo<Change>& param)
{
    std::string name = std::string(param.param.term) + "_" + param.param.what;
    // The cast keeps a negative char away from isalnum, which is undefined for it.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// A style lists foreground, background, bold and reverse; {} stands for the terminal's own colours
// with neither attribute. Going back to them on xterm-256color takes the reset, 6 bytes, over
// ESC[39;49m, 8 bytes. Switching bold off also goes through the reset, which loses the colours, so
// 93 and 44 follow its 0 again.
INSTANTIATE_TEST_SUITE_P(
    Table, PenChange,
    ::testing::Values(Change{"both colours in one setting",
                             "xterm-256color",
                             {},
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             false,
                             "\033[93;44m"},
                      Change{"both changed",
                             "xterm-256color",
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             {BLACK_COLOUR, CYAN_COLOUR},
                             false,
                             "\033[30;46m"},
                      Change{"the pen shows it already",
                             "xterm-256color",
                             {BLACK_COLOUR, CYAN_COLOUR},
                             {BLACK_COLOUR, CYAN_COLOUR},
                             false,
                             ""},
                      Change{"a blank on the same background",
                             "xterm-256color",
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             {BLACK_COLOUR, BLUE_COLOUR},
                             true,
                             ""},
                      Change{"a blank: only its background",
                             "xterm-256color",
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             {BLACK_COLOUR, CYAN_COLOUR},
                             true,
                             "\033[46m"},
                      Change{"own colours: the reset is shorter",
                             "xterm-256color",
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             {},
                             false,
                             "\033(B\033[m"},
                      Change{"bold off: only from a reset",
                             "xterm-256color",
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR, true},
                             {BRIGHT_YELLOW_COLOUR, BLUE_COLOUR},
                             false,
                             "\033(B\033[0;93;44m"},
                      Change{"bright as bold, in one setting",
                             "linux",
                             {},
                             {YELLOW_COLOUR, BLUE_COLOUR, true},
                             false,
                             "\033[1;33;44m"},
                      Change{"bold kept",
                             "linux",
                             {YELLOW_COLOUR, BLUE_COLOUR, true},
                             {YELLOW_COLOUR, CYAN_COLOUR, true},
                             false,
                             "\033[46m"},
                      Change{"a blank under bold: bold does not show",
                             "linux",
                             {YELLOW_COLOUR, BLUE_COLOUR, true},
                             {BLACK_COLOUR, BLUE_COLOUR},
                             true,
                             ""},
                      Change{"reverse video", "vt220", {}, {OWN, OWN, false, true}, false, "\033[7m"},
                      Change{"reverse off, bold on: a reset first",
                             "vt220",
                             {OWN, OWN, false, true},
                             {OWN, OWN, true, false},
                             false,
                             "\033(B\033[0;1m"},
                      Change{"a reversed blank shows its foreground",
                             "vt220",
                             {OWN, OWN, true, true},
                             {OWN, OWN, false, true},
                             true,
                             "\033(B\033[0;7m"}),
    case_name);

// Bytes that are not SGR go out first, then one SGR holds the parameters in the order given. The
// reset's empty parameter means 0 and has to be spelled out once others follow it: ESC[m, ESC[1m
// and ESC[38;5;11m become ESC[0;1;38;5;11m. Without an SGR among the settings none is added, as
// the lone shift-in shows.
TEST(PenChanges, SettingsAreJoinedIntoOneSgrAfterTheOtherBytes)
{
    const std::string reset = "\033(B\033[m";
    const std::string bold = "\033[1m";
    const std::string colour = "\033[38;5;11m";
    const std::string shift_in = "\017";
    const std::pair<std::vector<const std::string*>, std::string> cases[] = {
        {{&bold}, "\033[1m"},
        {{&reset, &bold, &colour}, "\033(B\033[0;1;38;5;11m"},
        {{&shift_in, &bold}, "\017\033[1m"},
        {{&shift_in}, "\017"},
    };
    for (const auto& [capabilities, bytes] : cases) EXPECT_EQ(combined_settings(capabilities), bytes);
}

// An SGR without parameters counts as a 0, so ESC[m passes just as ESC[0m does, whatever stands
// before or behind it. ESC[27m ends reverse video alone, and a bare shift-in touches no colour.
TEST(PenChanges, ResetGivesOwnColoursWhereItsSgrHoldsAZero)
{
    const std::pair<std::string, bool> cases[] = {
        {"\033[m", true}, {"\033[0m", true}, {"\033(B\033[m", true}, {"\033[m\017", true}, {"\033[27m", false},
        {"\017", false},  {"", false},
    };
    for (const auto& [reset, gives] : cases) {
        // Prints the control bytes escaped, so a failure's trace is readable and does not act on
        // the terminal it appears on.
        SCOPED_TRACE(::testing::PrintToString(reset));
        EXPECT_EQ(reset_gives_own_colours(reset), gives);
    }
}

}  // namespace
}  // namespace qlkp::console
