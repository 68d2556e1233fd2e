// The real program on a 16-colour and an 8-colour terminal: the main menu as
// drawn, its keys, shut-down and the data file it creates.
#include <gtest/gtest.h>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

struct MenuTerminal {
    const char* term;
    ColourDepth depth;
};

void PrintTo(const MenuTerminal& terminal, std::ostream* out) { *out << "TERM=" << terminal.term; }

class MenuOnTerminal : public ::testing::TestWithParam<MenuTerminal> {
protected:
    Environment environment() const { return {{"TERM", GetParam().term}}; }
    ColourDepth depth() const { return GetParam().depth; }
    QlkpRun run;
};

TEST_P(MenuOnTerminal, ShowsEveryTextAtItsPlaceInItsColoursWithTheCursorHidden)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    EXPECT_TRUE(settles_to(run.session(), [&](const PtySession& s) { return menu_shown(s, depth()); }));
}

TEST_P(MenuOnTerminal, EscapeEndsWithStatusZeroAndRestoresTheTerminal)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_TRUE(terminal_restored(run.session()));
}

TEST_P(MenuOnTerminal, CreatesTheEmptyDataFileBesideTheProgram)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    EXPECT_EQ(testing::read_bytes(run.data_file()), EMPTY_HEADER);
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(run.data_file()), EMPTY_HEADER);
}

TEST_P(MenuOnTerminal, KeepsAnExistingPhoneBookAsItIs)
{
    const std::string book = testing::phone_book_bytes(testing::numbered_entries(3));
    testing::write_bytes(run.data_file(), book);
    ASSERT_TRUE(run.start_at_menu(environment()));
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(run.data_file()), book);
}

bool empty_prompt_shown(const PtySession& s)
{
    return harness::text_at(s, 2, 2, "Last record entered is 0") && harness::text_at(s, 41, 3, "   ") &&
           s.cursor_column() == 41 && s.cursor_row() == 3;
}

// Keys that the menu does not take, and "2" with no records, must leave the
// menu exactly as it was and the program running. After each, "1" must
// open the prompt with nothing typed and ESC bring the menu back, which
// shows that the input was dealt with whole: a late reaction, or a sequence
// left waiting for more, would take the "1" or type into the prompt.
TEST_P(MenuOnTerminal, IgnoredKeysAndUnknownSequencesChangeNothing)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    PtySession& session = run.session();
    // The menu as it stands after the prompt: a blank's foreground and a
    // hidden cursor's place may differ from the first drawing.
    ASSERT_TRUE(session.send("1"));
    ASSERT_TRUE(session.wait_for(empty_prompt_shown)) << session.dump();
    ASSERT_TRUE(session.send("\x1b"));
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(session.wait_until_quiet());
    const ScreenSnapshot before = screen_snapshot(session);
    const std::vector<std::string> inputs = {
        "2", "x", "0", "4", "\r", " ", "\x03", "\x7f", "\x1b[1;23x", "\x1bOz", "\x1b[?99;7$q", "\x1b[200~",
    };
    for (const std::string& input : inputs) {
        SCOPED_TRACE("after sending " + ::testing::PrintToString(input));
        ASSERT_TRUE(session.send(input));
        ASSERT_TRUE(session.wait_until_quiet());
        ASSERT_TRUE(screen_unchanged(before, session));
        ASSERT_TRUE(session.send("1"));
        ASSERT_TRUE(session.wait_for(empty_prompt_shown)) << session.dump();
        ASSERT_TRUE(session.send("\x1b"));
        ASSERT_TRUE(run.wait_for_menu());
        ASSERT_TRUE(screen_unchanged(before, session));
    }
    ASSERT_TRUE(run.exit_with_escape());
}

// At the record number prompt a stray byte of a sequence taken as a digit
// would show in the input area.
TEST_P(MenuOnTerminal, UnknownSequencesTypeNothingAtThePrompt)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    PtySession& session = run.session();
    session.send("1");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 2, 2, "Last record entered is 0") && s.cursor_column() == 41 && s.cursor_row() == 3;
    })) << session.dump();
    ASSERT_TRUE(session.wait_until_quiet());
    const ScreenSnapshot before = screen_snapshot(session);
    // After each, a "7" typed must stand alone in the input area, which shows
    // that the sequence typed nothing, late or not; Backspace clears it.
    for (const std::string input : {"\x1b[1;23x", "\x1bOz", "\x1b[12;2$y", "\x1b[>1;2;3c", "\x1b[<0;12;5M"}) {
        SCOPED_TRACE("after sending " + ::testing::PrintToString(input));
        ASSERT_TRUE(session.send(input));
        ASSERT_TRUE(session.send("7"));
        ASSERT_TRUE(session.wait_for([](const PtySession& s) {
            return harness::text_at(s, 41, 3, "7  ") && s.cursor_column() == 42;
        })) << session.dump();
        ASSERT_TRUE(session.send("\x7f"));
        ASSERT_TRUE(session.wait_for(empty_prompt_shown)) << session.dump();
        ASSERT_TRUE(screen_unchanged(before, session));
    }
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
}

INSTANTIATE_TEST_SUITE_P(Terminals, MenuOnTerminal,
                         ::testing::Values(MenuTerminal{"xterm-256color", ColourDepth::SIXTEEN},
                                           MenuTerminal{"screen", ColourDepth::EIGHT}),
                         [](const auto& case_info) {
                             std::string name = case_info.param.term;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

}  // namespace
}  // namespace qlkp::e2e
