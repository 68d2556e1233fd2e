// The harness itself, against small shell scripts whose output is known:
// what the other end-to-end tests read must be what the program wrote.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "harness/pty_session.h"
#include "support/phone_book_fixture.h"

namespace qlkp::harness {
namespace {

// The tests run /bin/sh scripts on a pseudo-terminal and compare the screen, modes, exit status or
// byte count the session reports with what the script is known to do. Most follow one pattern:
// start the script, wait for a text it prints, then look or send a key. The text proves that the
// script has got that far, so a check does not race with it. Many scripts end in a long sleep or a
// read, which keeps the program alive while the test looks.
LaunchOptions shell(const std::string& script, int columns = 80, int rows = 25)
{
    LaunchOptions options;
    options.program = "/bin/sh";
    options.arguments = {"sh", "-c", script};
    options.columns = columns;
    options.rows = rows;
    return options;
}

TEST(PtySession, ReadsTextColoursAttributesAndCursor)
{
    PtySession session;
    // Hiding the cursor comes last, so once the wait below sees it hidden, everything before it
    // has been taken in. The octal bytes are the UTF-8 form of the line character ─.
    ASSERT_TRUE(session.start(shell("printf '\\033[2J\\033[3;5H\\033[34;46mab\\033[1;93;49mC\\033[0;7mr\\033[m"
                                    "\\342\\224\\200\\033[10;20H\\033[?25l'; sleep 30")));
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return !s.cursor_visible(); })) << session.dump();
    // The width counts cells, not bytes: ─ takes three bytes but fills one of the five cells.
    EXPECT_EQ(session.text(5, 3, 5), "abCr─");
    EXPECT_TRUE(text_at(session, 5, 3, "abCr─"));
    EXPECT_TRUE(session.screen_contains("abCr"));

    const Cell a = session.cell(5, 3);
    EXPECT_TRUE(a.foreground.indexed && a.foreground.index == 4 && !a.foreground.is_default);
    EXPECT_TRUE(a.background.indexed && a.background.index == 6);
    EXPECT_FALSE(a.bold);
    const Cell c = session.cell(7, 3);
    // SGR 93 is a bright colour: 93 - 90 = 3, plus 8 for the bright half, gives index 11.
    EXPECT_EQ(c.foreground.index, 11);
    EXPECT_TRUE(c.background.is_default);
    EXPECT_TRUE(c.bold);
    const Cell r = session.cell(8, 3);
    // The 0 before the 7 clears bold and the colours, so only reverse is left.
    EXPECT_TRUE(r.reverse && !r.bold && r.foreground.is_default);
    EXPECT_EQ(session.cell(1, 1).text, " ");
    // The escape sequence gives the row first (10;20), so 20 is the column.
    EXPECT_EQ(session.cursor_column(), 20);
    EXPECT_EQ(session.cursor_row(), 10);
    EXPECT_FALSE(session.alternate_screen());
    EXPECT_TRUE(session.pen().foreground.is_default && !session.pen().reverse);
    EXPECT_GT(session.output_bytes(), 0u);
    EXPECT_EQ(session.output().size(), session.output_bytes());
    EXPECT_FALSE(session.output_chunks().empty());
}

TEST(PtySession, FollowsTheAlternateScreen)
{
    PtySession session;
    // Each read holds the script until the test sends a key, so every screen can be checked before
    // the next replaces it.
    ASSERT_TRUE(session.start(shell("printf 'main'; read a; printf '\\033[?1049hALT'; read b; printf '\\033[?1049l'; "
                                    "read c")));
    ASSERT_TRUE(session.wait_for_text("main"));
    EXPECT_FALSE(session.alternate_screen());
    // The terminal is still in its normal mode and turns the carriage return into the newline that
    // read waits for.
    session.send("\r");
    ASSERT_TRUE(session.wait_for_text("ALT"));
    EXPECT_TRUE(session.alternate_screen());
    EXPECT_FALSE(session.screen_contains("main"));
    session.send("\r");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return !s.alternate_screen(); }));
    EXPECT_TRUE(session.screen_contains("main"));
}

TEST(PtySession, SendsKeysToTheProgram)
{
    PtySession session;
    // "ready" is printed after stty, so the keys arrive in raw mode, where dd gets them without a
    // line end. Echo is off, so the hex dump can only come from bytes the program read.
    ASSERT_TRUE(session.start(shell("stty raw -echo; printf ready; dd bs=1 count=3 2>/dev/null | od -An -tx1")));
    ASSERT_TRUE(session.wait_for_text("ready"));
    ASSERT_TRUE(session.send("\x1b[A"));
    EXPECT_TRUE(session.wait_for_text("1b 5b 41")) << session.dump();
}

TEST(PtySession, GivesTheEnvironmentArgumentsAndDirectory)
{
    testing::TempDir dir;
    LaunchOptions options = shell("printf '[%s|%s|%s|%s|%s]' \"$TERM\" \"$NO_COLOR\" \"$LANG\" \"$0\" \"$(pwd)\"; "
                                  "printf '[%s]' \"${QLKP_TEST_UNSET-unset}\"");
    // After the script, sh -c takes the next argument as $0, which shows that the arguments arrive
    // as given.
    options.arguments = {"sh", "-c", options.arguments[2], "/some/where/qlkp"};
    // LANG is not set here, so the C.UTF-8 expected below has to come from the harness. The
    // variable set in the tests' own environment must not get through at all.
    options.environment = {{"TERM", "screen"}, {"NO_COLOR", "1"}};
    options.working_directory = dir.path().string();
    ::setenv("QLKP_TEST_UNSET", "inherited", 1);
    PtySession session;
    ASSERT_TRUE(session.start(options));
    ::unsetenv("QLKP_TEST_UNSET");
    ASSERT_TRUE(session.wait_exit().has_value());
    EXPECT_TRUE(session.screen_contains("[screen|1|C.UTF-8|/some/where/qlkp|" + dir.path().string() + "][unset]"))
        << session.dump();
}

TEST(PtySession, ReportsExitStatusAndSignals)
{
    PtySession exits;
    ASSERT_TRUE(exits.start(shell("exit 3")));
    const auto status = exits.wait_exit();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(status->exited);
    EXPECT_EQ(status->code, 3);

    PtySession killed;
    ASSERT_TRUE(killed.start(shell("printf up; sleep 30")));
    ASSERT_TRUE(killed.wait_for_text("up"));
    EXPECT_TRUE(killed.running());
    // A wait that runs out gives no value and leaves the program running, so it can still be
    // signalled and waited for.
    EXPECT_FALSE(killed.wait_exit(Milliseconds{50}).has_value());
    ASSERT_TRUE(killed.send_signal(SIGTERM));
    const auto ended = killed.wait_exit();
    ASSERT_TRUE(ended.has_value());
    EXPECT_FALSE(ended->exited);
    EXPECT_EQ(ended->signal, SIGTERM);
    EXPECT_FALSE(killed.running());

    PtySession missing;
    LaunchOptions options;
    options.program = "/no/such/program";
    // Starting succeeds even though there is no such program; the failure only shows as exit
    // status 127, the one shells use for a command not found.
    ASSERT_TRUE(missing.start(options));
    const auto not_run = missing.wait_exit();
    ASSERT_TRUE(not_run.has_value());
    EXPECT_EQ(not_run->code, 127);
}

TEST(PtySession, ResizeReachesTheProgram)
{
    PtySession session;
    // The shell runs a trap only after the current foreground command ends, so the loop sleeps in
    // short steps. stty size prints rows before columns, the reverse of the order resize() takes.
    ASSERT_TRUE(session.start(shell("trap 'printf \"[%s]\" \"$(stty size)\"' WINCH; printf \"[%s]\" \"$(stty size)\"; "
                                    "while :; do sleep 0.05; done",
                                    100, 30)));
    ASSERT_TRUE(session.wait_for_text("[30 100]")) << session.dump();
    EXPECT_EQ(session.columns(), 100);
    EXPECT_EQ(session.rows(), 30);
    ASSERT_TRUE(session.resize(70, 20));
    EXPECT_TRUE(session.wait_for_text("[20 70]")) << session.dump();
    EXPECT_EQ(session.columns(), 70);
    EXPECT_EQ(session.row_text(1).size(), 70u);
}

TEST(PtySession, WaitsReturnWhenTheScreenIsStillOrTheTimeRunsOut)
{
    PtySession session;
    ASSERT_TRUE(session.start(shell("printf first; read a; printf second; sleep 30")));
    ASSERT_TRUE(session.wait_for_text("first"));
    EXPECT_TRUE(session.wait_until_quiet(Milliseconds{100}));
    EXPECT_FALSE(session.wait_for_text("never", Milliseconds{100}));
    session.send("\r");
    EXPECT_TRUE(session.wait_for_text("second"));

    // Output without a pause: the shell's own printf, no program started
    // between the bytes (a start can take a while on a loaded machine).
    PtySession chatty;
    ASSERT_TRUE(chatty.start(shell("while :; do printf x; done")));
    ASSERT_TRUE(chatty.wait_for_text("x"));
    // Asks for one second of silence within two. The output never pauses, so the wait has to give
    // up at its limit.
    EXPECT_FALSE(chatty.wait_until_quiet(Milliseconds{1000}, Milliseconds{2000}));
}

// A program that writes far more than the terminal buffers must not block
// while the test is busy elsewhere: the harness drains it all the time.
TEST(PtySession, DrainsLargeOutputWithoutBeingAsked)
{
    testing::TempDir dir;
    const std::string marker = dir.file("done");
    PtySession session;
    // 4000 numbers padded to 80 characters make 320,000 bytes. The marker file is created only
    // after the last of them is written, so it cannot appear if the program is stuck on a full
    // terminal buffer.
    ASSERT_TRUE(session.start(shell("i=0; while [ $i -lt 4000 ]; do printf '%080d' $i; i=$((i+1)); done; printf END; "
                                    ": > " +
                                    marker + "; sleep 30")));
    // Polls the file system and leaves the session alone, since a call on it might do the draining
    // that is meant to happen unasked.
    const Clock::time_point deadline = Clock::now() + DEFAULT_TIMEOUT;
    while (!std::filesystem::exists(marker) && Clock::now() < deadline) std::this_thread::sleep_for(Milliseconds{10});
    ASSERT_TRUE(std::filesystem::exists(marker)) << "the program blocked on its output";
    EXPECT_TRUE(session.wait_for_text("END"));
    EXPECT_GE(session.output_bytes(), 4000u * 80u);
}

TEST(PtySession, ModesShowTheProgramsInputMode)
{
    PtySession session;
    ASSERT_TRUE(session.start(shell("stty raw -echo; printf raw; read a")));
    ASSERT_TRUE(session.wait_for_text("raw"));
    // These modes were recorded before the script's stty, so line input is still on in them.
    EXPECT_TRUE(session.initial_modes().c_lflag & ICANON);
    const auto modes = session.terminal_modes();
    ASSERT_TRUE(modes.has_value());
    EXPECT_FALSE(modes->c_lflag & ICANON);
    EXPECT_FALSE(modes->c_lflag & ECHO);
}

TEST(PtySession, RunsWithoutTerminal)
{
    testing::TempDir dir;
    const std::string input = dir.file("input");
    testing::write_bytes(input, "typed");
    // Opening /dev/tty fails without a controlling terminal, which leads to exit 4. The subshell
    // is needed because a failed redirection on exec ends the shell that runs it, and its message
    // is discarded so that standard error holds just "oops".
    const DetachedRun run = run_without_terminal(
        shell("cat; [ -t 0 ] || printf ' not-a-tty'; printf oops >&2; (exec 3</dev/tty) 2>/dev/null || exit 4"),
        input);
    ASSERT_TRUE(run.status.has_value());
    EXPECT_EQ(run.status->code, 4) << "a controlling terminal was found";
    EXPECT_EQ(run.standard_output, "typed not-a-tty");
    EXPECT_EQ(run.standard_error, "oops");
}

TEST(PtySession, DestructorEndsARunningProgram)
{
    testing::TempDir dir;
    const std::string marker = dir.file("pid");
    {
        PtySession session;
        // The process number is written before "up" is printed, so the file is complete by the
        // time the wait returns.
        ASSERT_TRUE(session.start(shell("echo $$ > " + marker + "; printf up; sleep 60")));
        ASSERT_TRUE(session.wait_for_text("up"));
    }
    const pid_t pid = std::stoi(testing::read_bytes(marker));
    // Signal 0 sends nothing and only asks whether the process exists. A dead child that nobody
    // has waited for still exists, so the destructor must collect the program as well as end it.
    EXPECT_NE(::kill(pid, 0), 0) << "process " << pid << " still there";
}

}  // namespace
}  // namespace qlkp::harness
