// The program on every common terminal type: colours or their colourless
// fallback, each terminal's own key sequences, sizes and every way out.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "e2e/terminfo_keys.h"
#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

// Between groups of keys the program gets time to react, so that they come
// as separate reads; within a group they come back to back.
constexpr harness::Milliseconds BETWEEN_KEYS{100};
constexpr std::size_t KEYS_PER_GROUP = 6;

using TerminalType = testing::MatrixTerminal;

bool prompt_shown(const PtySession& s)
{
    return harness::text_at(s, 2, 2, "Last record entered is 0") && harness::text_at(s, 41, 3, "   ") &&
           s.cursor_visible() && s.cursor_column() == 41 && s.cursor_row() == 3;
}

// A key with an effect on the screen, and the key that takes it back.
struct VisibleKey {
    const char* name;
    const char* key;
    bool (*shown)(const PtySession&);
    const char* back;
    bool (*back_shown)(const PtySession&);
};

// At the menu: "1" opens the prompt, ESC brings the menu back.
const VisibleKey AT_THE_MENU{"1 at the menu", "1", prompt_shown, "\x1b",
                             [](const PtySession& s) { return menu_title_shown(s) && !s.cursor_visible(); }};
// At the prompt: "7" is typed, Backspace clears it.
const VisibleKey AT_THE_PROMPT{"7 at the prompt", "7",
                               [](const PtySession& s) {
                                   return harness::text_at(s, 41, 3, "7  ") && s.cursor_column() == 42;
                               },
                               "\x7f", prompt_shown};

std::string test_name(const char* term)
{
    std::string name = term;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class OnTerminal : public ::testing::TestWithParam<TerminalType> {
protected:
    Environment environment() const { return {{"TERM", GetParam().term}}; }

    // Sends the keys and expects the screen exactly as it was, the program
    // running. The visible key sent after them, and the one that takes its
    // effect back, show that the program has dealt with every key before
    // the screen is compared, so that a late reaction cannot pass unseen.
    void expect_screen_undisturbed_by(const std::vector<KeySequence>& keys, const VisibleKey& visible)
    {
        PtySession& session = run.session();
        // The screen as the visible key leaves it: a blank's foreground and a
        // hidden cursor's place may differ from the first drawing.
        ASSERT_NO_FATAL_FAILURE(press_and_take_back(visible));
        const ScreenSnapshot before = screen_snapshot(session);
        for (std::size_t first = 0; first < keys.size(); first += KEYS_PER_GROUP) {
            std::string group, names;
            for (std::size_t i = first; i < std::min(keys.size(), first + KEYS_PER_GROUP); ++i) {
                group += keys[i].bytes;
                names += keys[i].name + " ";
            }
            SCOPED_TRACE("after " + names + ::testing::PrintToString(group));
            ASSERT_TRUE(session.send(group));
            ASSERT_TRUE(session.wait_until_quiet(BETWEEN_KEYS));
            ASSERT_TRUE(session.running()) << session.dump();
        }
        ASSERT_NO_FATAL_FAILURE(press_and_take_back(visible));
        EXPECT_TRUE(screen_unchanged(before, session));
    }

    void press_and_take_back(const VisibleKey& visible)
    {
        PtySession& session = run.session();
        ASSERT_TRUE(session.send(visible.key));
        ASSERT_TRUE(session.wait_for(visible.shown)) << "the effect of " << visible.name << " did not show\n"
                                                     << session.dump();
        ASSERT_TRUE(session.send(visible.back));
        ASSERT_TRUE(session.wait_for(visible.back_shown))
            << "the effect of " << visible.name << " was not taken back\n"
            << session.dump();
    }

    QlkpRun run;
};

TEST_P(OnTerminal, MenuInTheTerminalsColours)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    EXPECT_TRUE(settles_to(run.session(), [&](const PtySession& s) { return menu_shown(s, GetParam().depth); }));
}

TEST_P(OnTerminal, NoColourShowsLightBackgroundsReversedAndBrightForegroundsBold)
{
    Environment environment = this->environment();
    environment.emplace_back("NO_COLOR", "1");
    ASSERT_TRUE(run.start_at_menu(environment));
    EXPECT_TRUE(settles_to(run.session(), [&](const PtySession& s) { return menu_shown(s, ColourDepth::NONE); }));
}

TEST_P(OnTerminal, EscapeEndsWithStatusZeroAndRestoresTheTerminal)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_TRUE(terminal_restored(run.session()));
}

// Every key the terminal sends, at the menu and then at the record number
// prompt, where a stray digit of a sequence would show in the input area.
TEST_P(OnTerminal, TerminfoKeysLeaveTheMenuAndThePromptAlone)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    const std::vector<KeySequence> keys = terminfo_keys(GetParam().term);
    ASSERT_GT(keys.size(), 10u) << "no terminfo entry for " << GetParam().term;
    expect_screen_undisturbed_by(keys, AT_THE_MENU);
    run.session().send("1");
    ASSERT_TRUE(run.session().wait_for(prompt_shown)) << run.session().dump();
    expect_screen_undisturbed_by(keys, AT_THE_PROMPT);
    run.session().send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
}

TEST_P(OnTerminal, XtermAndControlKeysLeaveTheMenuAndThePromptAlone)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    std::vector<KeySequence> keys = xterm_keys();
    keys.insert(keys.end(), control_keys().begin(), control_keys().end());
    expect_screen_undisturbed_by(keys, AT_THE_MENU);
    run.session().send("1");
    ASSERT_TRUE(run.session().wait_for(prompt_shown)) << run.session().dump();
    expect_screen_undisturbed_by(keys, AT_THE_PROMPT);
    run.session().send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
}

// "1" opens the record number prompt, whose input area must show on this
// terminal; ESC there brings the menu back whole.
TEST_P(OnTerminal, OneOpensTheRecordNumberPromptAndEscapeComesBack)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    PtySession& session = run.session();
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    ASSERT_TRUE(session.wait_until_quiet());
    for (int column = 41; column <= 43; ++column) {
        const Cell cell = session.cell(column, 3);
        EXPECT_EQ(cell_fault(cell, PC_BLACK, PC_LIGHT_GREY, GetParam().depth), "")
            << "input area (" << column << ", 3) " << describe(cell);
    }
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(settles_to(session, [&](const PtySession& s) { return menu_shown(s, GetParam().depth); }));
    ASSERT_TRUE(run.exit_with_escape());
}

// "3" opens the search screen, whose input field must show on this terminal.
TEST_P(OnTerminal, ThreeOpensTheSearchScreenAndEscapeComesBack)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    PtySession& session = run.session();
    session.send("3");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 1, 4, "Search String: ") && s.cursor_visible() && s.cursor_column() == 1 &&
               s.cursor_row() == 5;
    })) << session.dump();
    ASSERT_TRUE(session.wait_until_quiet());
    for (int column = 1; column <= 20; ++column) {
        const Cell cell = session.cell(column, 5);
        EXPECT_EQ(cell_fault(cell, PC_BLACK, PC_LIGHT_GREY, GetParam().depth), "")
            << "input field (" << column << ", 5) " << describe(cell);
    }
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(settles_to(session, [&](const PtySession& s) { return menu_shown(s, GetParam().depth); }));
    ASSERT_TRUE(run.exit_with_escape());
}

TEST_P(OnTerminal, CrashSignalRestoresTheTerminalAndEndsTheProcessByThatSignal)
{
    ASSERT_TRUE(run.start_at_menu(environment()));
    ASSERT_TRUE(run.session().send_signal(SIGSEGV));
    const auto status = run.session().wait_exit();
    ASSERT_TRUE(status.has_value()) << run.session().dump();
    EXPECT_FALSE(status->exited) << "exited with status " << status->code;
    EXPECT_EQ(status->signal, SIGSEGV) << strsignal(status->signal);
    EXPECT_TRUE(run.session().cursor_visible()) << run.session().dump();
    EXPECT_FALSE(run.session().alternate_screen()) << run.session().dump();
    const Cell pen = run.session().pen();
    EXPECT_TRUE(pen.foreground.is_default && pen.background.is_default && !pen.bold && !pen.reverse) << describe(pen);
    EXPECT_EQ(modes_changed(run.session()), "");
}

// The keys the screens act on, as one way of typing them sends them.
struct EditingKeys {
    std::string backspace, shift_tab, up, down, page_up, page_down, f1;
};

// The terminal's own sequences; a key its terminfo lacks is typed through
// the control-key alias the program gives every extended key.
EditingKeys terminfo_editing_keys(const std::string& term)
{
    const auto capabilities = terminfo_strings(term);
    auto key = [&](const char* name, const char* alias) {
        const auto found = capabilities.find(name);
        return found != capabilities.end() ? found->second : std::string(alias);
    };
    return {key("kbs", "\x08"), key("kcbt", "\x17"), key("kcuu1", "\x10"), key("kcud1", "\x0e"),
            key("kpp", "\x15"), key("knp", "\x04"),  key("kf1", "\x13")};
}

const EditingKeys CONTROL_KEY_ALIASES = {"\x08", "\x17", "\x10", "\x0e", "\x15", "\x04", "\x13"};

bool cursor_at(const PtySession& s, int column, int row)
{
    return s.cursor_visible() && s.cursor_column() == column && s.cursor_row() == row;
}

// Adds a record through the entry form with every editing key: typing,
// Backspace, Shift+Tab, Down, Up and F1.
void add_record_with(QlkpRun& run, const EditingKeys& keys)
{
    PtySession& session = run.session();
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    session.send("1\r");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 1, 1, "First name : ") && cursor_at(s, 1, 2);
    })) << session.dump();
    session.send("Ada");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return cursor_at(s, 4, 2); })) << session.dump();
    session.send(keys.shift_tab);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return cursor_at(s, 1, 2) && harness::text_at(s, 1, 2, "   ");
    })) << "Shift+Tab did not clear the field\n"
        << session.dump();
    session.send("Bob");
    session.send(keys.backspace);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return cursor_at(s, 3, 2) && harness::text_at(s, 1, 2, "Bo ");
    })) << "Backspace did not erase\n"
        << session.dump();
    session.send(keys.down);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return cursor_at(s, 1, 4); }))
        << "Down did not move to the last name\n"
        << session.dump();
    session.send("Lee");
    session.send(keys.up);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return cursor_at(s, 3, 2); }))
        << "Up did not move back to the first name\n"
        << session.dump();
    session.send(keys.f1);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 2, 2, "Last record entered is 1") && cursor_at(s, 41, 3);
    })) << "F1 did not save\n"
        << session.dump();
    EXPECT_EQ(testing::read_bytes(run.data_file()), testing::phone_book_bytes({{"Bo", "Lee", ""}}));
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
}

bool bar_on_row(const PtySession& s, int row, ColourDepth depth)
{
    return cell_fault(s.cell(1, row), PC_BLACK, PC_LIGHT_GREY, depth).empty() &&
           !cell_fault(s.cell(1, row == 1 ? 2 : 1), PC_BLACK, PC_LIGHT_GREY, depth).empty();
}

// Pages through 25 records with Down, Up, PageDown and PageUp.
void browse_with(QlkpRun& run, const EditingKeys& keys, ColourDepth depth)
{
    PtySession& session = run.session();
    session.send("2");
    ASSERT_TRUE(session.wait_for([&](const PtySession& s) {
        return harness::text_at(s, 1, 1, "1__Last1") && bar_on_row(s, 1, depth);
    })) << session.dump();
    session.send(keys.down);
    ASSERT_TRUE(session.wait_for([&](const PtySession& s) { return bar_on_row(s, 2, depth); }))
        << "Down did not move the bar\n"
        << session.dump();
    session.send(keys.up);
    ASSERT_TRUE(session.wait_for([&](const PtySession& s) { return bar_on_row(s, 1, depth); }))
        << "Up did not move the bar\n"
        << session.dump();
    session.send(keys.page_down);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return harness::text_at(s, 1, 1, "21__Last21"); }))
        << "PageDown did not turn the page\n"
        << session.dump();
    session.send(keys.page_up);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return harness::text_at(s, 1, 1, "1__Last1 "); }))
        << "PageUp did not turn the page back\n"
        << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
}

TEST_P(OnTerminal, TerminalsOwnKeysEditAndBrowse)
{
    const EditingKeys keys = terminfo_editing_keys(GetParam().term);
    {
        QlkpRun editing;
        ASSERT_TRUE(editing.start_at_menu(environment()));
        add_record_with(editing, keys);
        ASSERT_TRUE(editing.exit_with_escape());
    }
    testing::write_bytes(run.data_file(), testing::phone_book_bytes(testing::numbered_entries(25)));
    ASSERT_TRUE(run.start_at_menu(environment()));
    browse_with(run, keys, GetParam().depth);
    ASSERT_TRUE(run.exit_with_escape());
}

// The control keys stand in for the extended keys that terminals keep for
// themselves.
TEST(ControlKeyAliases, EditAndBrowse)
{
    {
        QlkpRun editing;
        ASSERT_TRUE(editing.start_at_menu());
        add_record_with(editing, CONTROL_KEY_ALIASES);
        ASSERT_TRUE(editing.exit_with_escape());
    }
    QlkpRun run;
    testing::write_bytes(run.data_file(), testing::phone_book_bytes(testing::numbered_entries(25)));
    ASSERT_TRUE(run.start_at_menu());
    browse_with(run, CONTROL_KEY_ALIASES, ColourDepth::SIXTEEN);
    ASSERT_TRUE(run.exit_with_escape());
}

INSTANTIATE_TEST_SUITE_P(Matrix, OnTerminal, ::testing::ValuesIn(testing::MATRIX_TERMINALS),
                         [](const auto& case_info) { return test_name(case_info.param.term); });

// NO_COLOR counts only when it is not empty.
TEST(NoColour, EmptyValueKeepsTheColours)
{
    QlkpRun run;
    ASSERT_TRUE(run.start_at_menu({{"TERM", "xterm-256color"}, {"NO_COLOR", ""}}));
    EXPECT_TRUE(settles_to(run.session(), [&](const PtySession& s) { return menu_shown(s, ColourDepth::SIXTEEN); }));
}

struct WayOut {
    const char* name;
    int signal;
    bool ends_by_that_signal;  // a crash is re-raised; a hang-up or termination may end either way
};

void PrintTo(const WayOut& way, std::ostream* out) { *out << way.name; }

class SignalEnding : public ::testing::TestWithParam<WayOut> {};

TEST_P(SignalEnding, RestoresTheTerminal)
{
    QlkpRun run;
    ASSERT_TRUE(run.start_at_menu());
    ASSERT_TRUE(run.session().send_signal(GetParam().signal));
    const auto status = run.session().wait_exit();
    ASSERT_TRUE(status.has_value()) << "still running\n" << run.session().dump();
    if (GetParam().ends_by_that_signal) {
        EXPECT_FALSE(status->exited) << "exited with status " << status->code;
        EXPECT_EQ(status->signal, GetParam().signal) << strsignal(status->signal);
    }
    EXPECT_TRUE(run.session().cursor_visible()) << run.session().dump();
    EXPECT_FALSE(run.session().alternate_screen()) << run.session().dump();
    const Cell pen = run.session().pen();
    EXPECT_TRUE(pen.foreground.is_default && pen.background.is_default && !pen.bold && !pen.reverse) << describe(pen);
    EXPECT_EQ(modes_changed(run.session()), "");
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalEnding,
                         ::testing::Values(WayOut{"SIGSEGV", SIGSEGV, true}, WayOut{"SIGABRT", SIGABRT, true},
                                           WayOut{"SIGBUS", SIGBUS, true}, WayOut{"SIGFPE", SIGFPE, true},
                                           WayOut{"SIGILL", SIGILL, true}, WayOut{"SIGTRAP", SIGTRAP, true},
                                           WayOut{"SIGSYS", SIGSYS, true}, WayOut{"SIGTERM", SIGTERM, false},
                                           WayOut{"SIGHUP", SIGHUP, false}, WayOut{"SIGINT", SIGINT, true},
                                           WayOut{"SIGQUIT", SIGQUIT, true}, WayOut{"SIGUSR1", SIGUSR1, true},
                                           WayOut{"SIGUSR2", SIGUSR2, true}, WayOut{"SIGALRM", SIGALRM, true},
                                           WayOut{"SIGXCPU", SIGXCPU, true}, WayOut{"SIGVTALRM", SIGVTALRM, true},
                                           WayOut{"SIGPROF", SIGPROF, true}, WayOut{"SIGPIPE", SIGPIPE, true},
                                           WayOut{"SIGIO", SIGIO, true}, WayOut{"SIGPWR", SIGPWR, true},
                                           WayOut{"SIGSTKFLT", SIGSTKFLT, true}, WayOut{"SIGRTMIN", SIGRTMIN, true},
                                           WayOut{"SIGRTMAX", SIGRTMAX, true}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Signals ignored when the program starts (nohup, a shell's trap '') stay
// ignored while it runs.
TEST(IgnoredSignals, StayIgnored)
{
    QlkpRun run;
    LaunchOptions launch = run.options();
    launch.program = "/bin/sh";
    launch.arguments = {"sh", "-c", "trap '' HUP USR1 RTMIN; exec \"$0\"", run.program_path()};
    PtySession& session = run.session();
    ASSERT_TRUE(session.start(launch));
    ASSERT_TRUE(run.wait_for_menu());
    for (int signal_number : {SIGHUP, SIGUSR1, SIGRTMIN}) ASSERT_TRUE(session.send_signal(signal_number));
    // Still at the menu and taking keys: "1" opens the prompt, ESC comes back.
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(menu_shown(session, ColourDepth::SIXTEEN)) << session.dump();
    ASSERT_TRUE(run.exit_with_escape());
}

// Suspended as a job of a shell with job control, the program gives the user
// the terminal back until the shell brings it to the foreground again.
TEST(Suspending, GivesTheTerminalBackUntilContinued)
{
    QlkpRun run;
    LaunchOptions launch = run.options();
    launch.program = "/bin/bash";
    // An interactive shell for job control, without the user's start-up files.
    launch.arguments = {"bash", "--norc", "--noprofile", "-i", "-c", "\"$0\"; read -r line; fg", run.program_path()};
    PtySession& session = run.session();
    ASSERT_TRUE(session.start(launch));
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(session.send_signal_to_foreground(SIGTSTP));
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return modes_changed(s).empty() && !s.alternate_screen() && s.cursor_visible();
    })) << modes_changed(session)
        << session.dump();
    session.send("\r");  // the shell's read ends; its fg continues the program
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(settles_to(session, [](const PtySession& s) { return menu_shown(s, ColourDepth::SIXTEEN); }));
    EXPECT_TRUE(session.alternate_screen());
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(modes_changed(session), "");
}

// Stopped by a signal it cannot catch, the program draws its whole screen
// again when continued: whatever ran meanwhile may have drawn over it.
TEST(Suspending, RepaintsWhenContinuedAfterAStop)
{
    QlkpRun run;
    PtySession& session = run.session();
    ASSERT_TRUE(run.start_at_menu());
    ASSERT_TRUE(session.wait_until_quiet());
    const std::size_t before = session.output_bytes();
    ASSERT_TRUE(session.send_signal(SIGSTOP));
    ASSERT_TRUE(session.send_signal(SIGCONT));
    ASSERT_TRUE(session.wait_for([before](const PtySession& s) { return s.output_bytes() > before; }))
        << "no repaint: " << session.output_bytes() - before << " bytes\n"
        << session.dump();
    EXPECT_TRUE(settles_to(session, [&](const PtySession& s) { return menu_shown(s, ColourDepth::SIXTEEN); }));
    ASSERT_TRUE(run.exit_with_escape());
}

// A record whose names hold every control byte, C1 CSI and an escape
// sequence: on the browse screen each byte is one cell, and the screen
// around it stays whole.
struct StoredBytes {
    const char* name;
    const char* language;
    std::string last_name_shown;   // bytes 1 to 20
    std::string first_name_shown;  // bytes 21 to 31, 127, 0x9b, 0x81, then ESC [ 2 J
};

void PrintTo(const StoredBytes& stored, std::ostream* out) { *out << stored.name; }

class DataFileBytes : public ::testing::TestWithParam<StoredBytes> {};

TEST_P(DataFileBytes, NeverReachTheTerminalAsControls)
{
    std::string last_name, first_name;
    for (int byte = 1; byte <= 20; ++byte) last_name.push_back(static_cast<char>(byte));
    for (int byte = 21; byte <= 31; ++byte) first_name.push_back(static_cast<char>(byte));
    first_name += "\x7f\x9b\x81\x1b[2J";
    QlkpRun run;
    testing::write_bytes(run.data_file(), testing::phone_book_bytes({{first_name, last_name, "555"}}));
    ASSERT_TRUE(run.start_at_menu({{"LANG", GetParam().language}}));
    PtySession& session = run.session();
    session.send("2");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 14, 22, " [PageUp] - previous page * [PageDown] - next page ");
    })) << session.dump();
    ASSERT_TRUE(session.wait_until_quiet());
    EXPECT_TRUE(harness::text_at(session, 1, 1, "1__")) << session.dump();
    EXPECT_EQ(session.text(4, 1, 20), GetParam().last_name_shown) << session.dump();
    EXPECT_TRUE(harness::text_at(session, 24, 1, ", ")) << session.dump();
    EXPECT_EQ(session.text(26, 1, 20), GetParam().first_name_shown) << session.dump();
    EXPECT_TRUE(harness::text_at(session, 46, 1, " * 555" + std::string(22, ' '))) << session.dump();
    EXPECT_TRUE(harness::text_at(session, 14, 24, "                [ESC] previous menu                "))
        << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(run.data_file()), testing::phone_book_bytes({{first_name, last_name, "555"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Locales, DataFileBytes,
    ::testing::Values(StoredBytes{"utf8", "C.UTF-8", "☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶", "§▬↨↑↓→←∟↔▲▼⌂¢ü←[2J  "},
                      StoredBytes{"c_locale", "C", "????????????????????", "???????????????[2J  "}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Where the menu's title stands: the screen's (1, 1) is 21 columns to its
// left and 2 rows above.
std::optional<std::pair<int, int>> screen_origin(const PtySession& session)
{
    for (int row = 1; row <= session.rows(); ++row) {
        const std::string text = session.row_text(row);
        const auto found = text.find(MENU_TITLE);
        if (found != std::string::npos) return std::make_pair(static_cast<int>(found) + 1 - 21, row - 2);
    }
    return std::nullopt;
}

// Everything outside the 80x25 screen is blank in the terminal's own colours.
::testing::AssertionResult blank_outside_screen(const PtySession& session, int origin_column, int origin_row)
{
    for (int row = 1; row <= session.rows(); ++row)
        for (int column = 1; column <= session.columns(); ++column) {
            const bool inside = column >= origin_column && column < origin_column + 80 && row >= origin_row &&
                                row < origin_row + 25;
            if (inside) continue;
            const Cell cell = session.cell(column, row);
            if (cell.text != " " || !cell.background.is_default || cell.reverse)
                return ::testing::AssertionFailure()
                       << "(" << column << ", " << row << ") outside the screen is " << describe(cell) << "\n"
                       << session.dump();
        }
    return ::testing::AssertionSuccess();
}

// The whole menu drawn on a larger terminal, wherever it stands.
bool menu_shown_somewhere(const PtySession& session)
{
    const auto origin = screen_origin(session);
    return origin && menu_shown(session, ColourDepth::SIXTEEN, origin->first, origin->second);
}

bool says_size_needed(const PtySession& session)
{
    if (session.screen_contains("Quarrendale")) return false;
    for (int row = 1; row <= session.rows(); ++row) {
        const std::string text = session.row_text(row);
        if (text.find("80") != std::string::npos && text.find("25") != std::string::npos) return true;
    }
    return false;
}

TEST(TerminalSize, LargerTerminalShowsTheScreenWholeAndTheRestBlank)
{
    QlkpRun run;
    ASSERT_TRUE(run.start({}, 100, 30));
    PtySession& session = run.session();
    session.wait_for(menu_shown_somewhere);
    ASSERT_TRUE(session.wait_until_quiet());
    ASSERT_TRUE(screen_origin(session).has_value()) << session.dump();
    const auto [column, row] = *screen_origin(session);
    ASSERT_GE(column, 1);
    ASSERT_GE(row, 1);
    ASSERT_LE(column + 79, 100);
    ASSERT_LE(row + 24, 30);
    EXPECT_TRUE(menu_shown(session, ColourDepth::SIXTEEN, column, row));
    EXPECT_TRUE(blank_outside_screen(session, column, row));
    ASSERT_TRUE(run.exit_with_escape());
}

// Waits until the program has stopped; false when it has ended instead.
bool wait_until_stopped(const PtySession& session)
{
    siginfo_t info{};
    int result = 0;
    do {
        result = ::waitid(P_PID, static_cast<id_t>(session.pid()), &info, WSTOPPED | WEXITED | WNOWAIT);
    } while (result != 0 && errno == EINTR);
    return result == 0 && info.si_code == CLD_STOPPED;
}

TEST(TerminalSize, SmallerTerminalSaysWhatItNeedsIgnoresKeysButEscAndGrowingBackRestoresTheMenu)
{
    QlkpRun run;
    ASSERT_TRUE(run.start({}, 70, 20));
    PtySession& session = run.session();
    ASSERT_TRUE(session.wait_for(says_size_needed)) << session.dump();

    // Keys while too small do nothing but ESC: neither a menu key nor q nor
    // Ctrl+C nor an extended key. Nothing shows while the screen is too
    // small; the "1" sent at the menu below shows that none was taken: after
    // the "1" the prompt would be up and that "1" typed at it.
    ASSERT_TRUE(session.send("1"));
    ASSERT_TRUE(session.send("q"));
    ASSERT_TRUE(session.send("\x03"));
    ASSERT_TRUE(session.send("\x1bOP"));
    ASSERT_TRUE(session.wait_until_quiet());
    ASSERT_TRUE(session.resize(80, 25));
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(settles_to(session, [&](const PtySession& s) { return menu_shown(s, ColourDepth::SIXTEEN); }));
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());

    // Nor one typed while too small that the program has not read yet when
    // it learns that the terminal has grown back: an ESC typed while the
    // program is stopped, the terminal grown back before it is continued.
    ASSERT_TRUE(session.resize(70, 20));
    ASSERT_TRUE(session.wait_for(says_size_needed)) << session.dump();
    ASSERT_TRUE(session.send_signal(SIGSTOP));
    ASSERT_TRUE(wait_until_stopped(session));
    ASSERT_TRUE(session.send("\x1b"));
    ASSERT_TRUE(session.resize(80, 25));
    ASSERT_TRUE(session.send_signal(SIGCONT));
    ASSERT_TRUE(run.wait_for_menu());
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.wait_for_menu());
    ASSERT_TRUE(run.exit_with_escape());
}

// The message and, on the line below, the way out.
bool says_how_to_leave(const PtySession& session)
{
    return session.row_text(1).rfind("The phone book needs 80 columns and 25 rows. ", 0) == 0 &&
           session.row_text(2).rfind("Press ESC to leave. ", 0) == 0;
}

// ESC on a terminal too small leaves the program as ESC at the menu does,
// from the entry form too: the entry half typed there is not saved, and the
// terminal is given back.
TEST(TerminalSize, EscOnATerminalTooSmallLeavesWithoutSaving)
{
    QlkpRun run;
    ASSERT_TRUE(run.start_at_menu());
    PtySession& session = run.session();
    session.send("1");
    ASSERT_TRUE(session.wait_for(prompt_shown)) << session.dump();
    session.send("1\rAnn");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) {
        return harness::text_at(s, 1, 1, "First name : ") && harness::text_at(s, 1, 2, "Ann ");
    })) << session.dump();

    ASSERT_TRUE(session.resize(60, 20));
    ASSERT_TRUE(session.wait_for(says_how_to_leave)) << session.dump();
    session.send("\x1b");
    ASSERT_TRUE(run.ended_with_status(0));
    EXPECT_TRUE(terminal_restored(session));
    EXPECT_EQ(testing::read_bytes(run.data_file()), EMPTY_HEADER);
}

TEST(TerminalSize, ResizingBetweenSizesKeepsTheScreen)
{
    QlkpRun run;
    ASSERT_TRUE(run.start_at_menu());
    PtySession& session = run.session();

    ASSERT_TRUE(session.resize(70, 20));
    ASSERT_TRUE(session.wait_for(says_size_needed)) << session.dump();

    ASSERT_TRUE(session.resize(100, 30));
    session.wait_for(menu_shown_somewhere);
    ASSERT_TRUE(session.wait_until_quiet());
    ASSERT_TRUE(screen_origin(session).has_value()) << session.dump();
    const auto [column, row] = *screen_origin(session);
    EXPECT_TRUE(menu_shown(session, ColourDepth::SIXTEEN, column, row));
    EXPECT_TRUE(blank_outside_screen(session, column, row));

    ASSERT_TRUE(session.resize(80, 24));
    ASSERT_TRUE(session.wait_for(says_size_needed)) << session.dump();

    ASSERT_TRUE(session.resize(80, 25));
    ASSERT_TRUE(run.wait_for_menu());
    EXPECT_TRUE(settles_to(session, [&](const PtySession& s) { return menu_shown(s, ColourDepth::SIXTEEN); }));
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_TRUE(terminal_restored(session));
}

}  // namespace
}  // namespace qlkp::e2e
