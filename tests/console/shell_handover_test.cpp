// Handing the terminal to a shell: the screen's text on the normal screen.
#include "console/shell_handover.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

struct Handover {
    const char* term;
    bool utf8;
    std::string bytes;
};

void PrintTo(const Handover& handover, std::ostream* out)
{
    *out << handover.term << (handover.utf8 ? " UTF-8" : " ASCII");
}

class ShellHandover : public ::testing::TestWithParam<Handover> {};

// A shell's message on row 3 after a line drawn on row 1, blank rows
// skipped, each row up to its last character, the cursor behind the message.
TEST_P(ShellHandover, LeavesTheScreensTextWithTheCursorBehindIt)
{
    const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of(GetParam().term);
    ASSERT_TRUE(strings);
    Screen screen;
    screen.set_background(BLUE);
    screen.clear_screen();
    screen.move_cursor(5, 1);
    screen.write_text("%s", {"\xcd\xcd"});
    screen.move_cursor(1, 3);
    screen.write_text("Type EXIT to return ");
    EXPECT_EQ(shell_handover_bytes(screen, *strings, GetParam().utf8), GetParam().bytes);
}

std::string case_name(const ::testing::TestParamInfo<Handover>& param)
{
    std::string name = std::string(param.param.term) + (param.param.utf8 ? "_utf8" : "_ascii");
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

INSTANTIATE_TEST_SUITE_P(
    Table, ShellHandover,
    ::testing::Values(Handover{"xterm-256color", true,
                               "\033[H\033[2J\033[1;1H    \u2550\u2550\033[3;1HType EXIT to return\033[3;21H"
                               "\033[?12l\033[?25h"},
                      Handover{"xterm-256color", false,
                               "\033[H\033[2J\033[1;1H    ??\033[3;1HType EXIT to return\033[3;21H\033[?12l\033[?25h"},
                      // Without an alternate screen the screen stands as it is.
                      Handover{"vt220", true, "\033[3;21H\033[?25h"}),
    case_name);

}  // namespace
}  // namespace qlkp::console
