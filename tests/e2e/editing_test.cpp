// The real program adding and changing entries: records that last from one
// run to the next, the command shell and back, and a saved record that
// survives the terminal going away.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <string>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

using testing::Entry;
using testing::header_for;
using testing::slot_bytes;

// Keys as an xterm sends them.
constexpr const char* ESC = "\x1b";
constexpr const char* F1 = "\x1bOP";
constexpr const char* SHIFT_TAB = "\x1b[Z";
constexpr const char* CTRL_F10 = "\x1b[21;5~";
constexpr const char* CTRL_O = "\x0f";

bool prompt_shown(const PtySession& session, int last)
{
    return harness::text_at(session, 2, 2, "Last record entered is " + std::to_string(last) + " ") &&
           harness::text_at(session, 2, 3, "Enter record number to add or change : ") &&
           session.cursor_column() == 41 && session.cursor_row() == 3;
}

bool form_shown(const PtySession& session, int record)
{
    return harness::text_at(session, 1, 1, "First name : ") &&
           harness::text_at(session, 30, 25, "Record number " + std::to_string(record) + " ");
}

// The characters of a UTF-8 text, one screen cell each.
int glyphs(const std::string& text)
{
    int count = 0;
    for (const char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return count;
}

bool bar_shows(const PtySession& session, int row, int width, const std::string& text)
{
    return session.text(1, row, width) == text + std::string(static_cast<std::size_t>(width - glyphs(text)), ' ');
}

// The form on record with these texts (UTF-8) in its bars and the cursor
// behind the first name, as after every drawing of it.
bool form_shows(const PtySession& session, int record, const Entry& entry)
{
    return form_shown(session, record) && bar_shows(session, 2, 20, entry.first_name) &&
           bar_shows(session, 4, 20, entry.last_name) && bar_shows(session, 6, 25, entry.phone) &&
           session.cursor_column() == glyphs(entry.first_name) + 1 && session.cursor_row() == 2;
}

::testing::AssertionResult waited(PtySession& session, bool shown, const char* what)
{
    if (shown) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << what << " did not appear\n" << session.dump();
}

::testing::AssertionResult wait_for_prompt(PtySession& session, int last)
{
    return waited(session, session.wait_for([last](const PtySession& s) { return prompt_shown(s, last); }),
                  "the record number prompt");
}

::testing::AssertionResult wait_for_form(PtySession& session, int record, const Entry& entry)
{
    return waited(session, session.wait_for([&](const PtySession& s) { return form_shows(s, record, entry); }),
                  "the entry form");
}

::testing::AssertionResult wait_for_menu(PtySession& session)
{
    return waited(session, session.wait_for([](const PtySession& s) { return menu_title_shown(s); }), "the menu");
}

// From the prompt: the record's number, Enter, and the form as expected.
::testing::AssertionResult open_record(PtySession& session, int record, const Entry& shown)
{
    session.send(std::to_string(record) + "\r");
    return wait_for_form(session, record, shown);
}

TEST(Editing, EntriesAddedAndChangedAreThereInTheNextRun)
{
    const Entry ann{"Ann", "Lee", "555-1234"};
    const Entry bob{"Bob", "Ray", "555-2"};
    const Entry anna{"Anna", "Lee", "555-1234"};
    QlkpRun run;
    PtySession& session = run.session();
    ASSERT_TRUE(run.start_at_menu());
    session.send("1");
    ASSERT_TRUE(wait_for_prompt(session, 0));

    ASSERT_TRUE(open_record(session, 1, {}));
    session.send("Ann\rLee\r555-1234");
    session.send(F1);
    ASSERT_TRUE(wait_for_prompt(session, 1));
    ASSERT_TRUE(open_record(session, 2, {}));
    session.send("Bob\rRay\r555-2");
    session.send(F1);
    ASSERT_TRUE(wait_for_prompt(session, 2));

    ASSERT_TRUE(open_record(session, 1, ann));
    session.send(SHIFT_TAB);
    session.send("Anna");
    session.send(F1);
    ASSERT_TRUE(wait_for_prompt(session, 2));
    session.send(ESC);
    ASSERT_TRUE(wait_for_menu(session));
    ASSERT_TRUE(run.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(run.data_file()), header_for(2) + slot_bytes(anna) + slot_bytes(bob));

    PtySession again;
    ASSERT_TRUE(again.start(run.options()));
    ASSERT_TRUE(wait_for_menu(again));
    again.send("1");
    ASSERT_TRUE(wait_for_prompt(again, 2));
    ASSERT_TRUE(open_record(again, 1, anna));
    again.send(ESC);
    ASSERT_TRUE(wait_for_prompt(again, 2));
    ASSERT_TRUE(open_record(again, 2, bob));
    again.send(ESC);
    ASSERT_TRUE(wait_for_prompt(again, 2));
    again.send(ESC);
    ASSERT_TRUE(wait_for_menu(again));
    again.send(ESC);
    const auto status = again.wait_exit();
    ASSERT_TRUE(status) << again.dump();
    EXPECT_TRUE(status->exited && status->code == 0);
    EXPECT_EQ(testing::read_bytes(run.data_file()), header_for(2) + slot_bytes(anna) + slot_bytes(bob));
}

// Typed UTF-8 reaches the record as code page 437 bytes and comes back as the
// same glyphs; "%" is text like any other character.
TEST(Editing, TypedCharactersAreStoredAsCodePage437AndShownAgain)
{
    QlkpRun run;
    PtySession& session = run.session();
    ASSERT_TRUE(run.start_at_menu());
    session.send("1");
    ASSERT_TRUE(wait_for_prompt(session, 0));
    ASSERT_TRUE(open_record(session, 1, {}));
    session.send("Zo\u00eb 100%d\r\u00c7a%s");
    session.send(F1);
    ASSERT_TRUE(wait_for_prompt(session, 1));
    EXPECT_EQ(testing::read_bytes(run.data_file()), header_for(1) + slot_bytes({"Zo\x89 100%d",
                                                                                "\x80"
                                                                                "a%s",
                                                                                ""}));

    ASSERT_TRUE(open_record(session, 1, {"Zo\u00eb 100%d", "\u00c7a%s", ""}));
    session.send(ESC);
    ASSERT_TRUE(wait_for_prompt(session, 1));
    session.send(ESC);
    ASSERT_TRUE(wait_for_menu(session));
    ASSERT_TRUE(run.exit_with_escape());
}

// A stand-in for the user's shell: it tells whether it was handed the data
// file, shows that it ran and ends when EXIT is typed.
std::string write_scripted_shell(const QlkpRun& run)
{
    std::string path = run.dir().file("scripted-shell");
    testing::write_bytes(path, "#!/bin/sh\n"
                               "ls -l /proc/$$/fd 2>/dev/null | grep -q QLKP10 && echo DATA-FILE-INHERITED\n"
                               "echo SCRIPTED-SHELL-RAN\n"
                               "while read line; do [ \"$line\" = EXIT ] && exit 0; done\n");
    ::chmod(path.c_str(), 0755);
    return path;
}

TEST(Editing, CommandShellAndBackToTheFormWithItsUnsavedTexts)
{
    QlkpRun run;
    PtySession& session = run.session();
    ASSERT_TRUE(run.start_at_menu({{"SHELL", write_scripted_shell(run)}}));
    session.send("1");
    ASSERT_TRUE(wait_for_prompt(session, 0));
    ASSERT_TRUE(open_record(session, 1, {}));
    session.send("Ann\rLee");
    ASSERT_TRUE(waited(session, session.wait_for_text("Lee"), "the typed last name"));
    session.send(CTRL_F10);

    ASSERT_TRUE(waited(session, session.wait_for_text("SCRIPTED-SHELL-RAN"), "the shell's output"));
    EXPECT_TRUE(harness::text_at(session, 1, 1, "Type \"EXIT\" to return to your address book")) << session.dump();
    const Cell message = session.cell(1, 1);
    EXPECT_TRUE(message.foreground.is_default && message.background.is_default) << describe(message);
    EXPECT_FALSE(session.screen_contains("First name")) << session.dump();
    EXPECT_FALSE(session.screen_contains("DATA-FILE-INHERITED")) << session.dump();
    EXPECT_EQ(testing::read_bytes(run.data_file()), EMPTY_HEADER);

    session.send("EXIT\r");
    ASSERT_TRUE(wait_for_form(session, 1, {"Ann", "Lee", ""}));
    session.send("x");
    session.send(F1);
    ASSERT_TRUE(wait_for_prompt(session, 1));
    EXPECT_EQ(testing::read_bytes(run.data_file()), header_for(1) + slot_bytes({"Annx", "Lee", ""}));
    session.send(ESC);
    ASSERT_TRUE(wait_for_menu(session));
    ASSERT_TRUE(run.exit_with_escape());
}

// The terminal is in its normal mode, where Ctrl+C and Ctrl+\ send signals,
// from the hand-over to the shell until it is taken back: those keys are
// the shell's, even when it ends at once, and the unsaved form stays.
TEST(Editing, KeyboardSignalsAroundTheShellLeaveTheFormAlone)
{
    QlkpRun run;
    PtySession& session = run.session();
    ASSERT_TRUE(run.start_at_menu({{"SHELL", "/bin/false"}}));
    session.send("1");
    ASSERT_TRUE(wait_for_prompt(session, 0));
    ASSERT_TRUE(open_record(session, 1, {}));
    session.send("Ann\rLee");
    ASSERT_TRUE(waited(session, session.wait_for_text("Lee"), "the typed last name"));
    // Each key on its own, as typed, so that some meet the normal mode. The
    // shell's key is Ctrl+O here: a single byte, which a Ctrl+C in the
    // normal mode may flush whole but never cut into other keys. A round
    // lets the last one's output settle, so that rounds seldom overlap.
    for (int round = 0; round < 100; ++round) {
        session.send(CTRL_O);
        for (int key = 0; key < 20; ++key) session.send(key % 4 == 3 ? "\x1c" : "\x03");
        session.wait_until_quiet(harness::Milliseconds(20));
        ASSERT_TRUE(session.running()) << "round " << round << "\n" << session.dump();
    }
    ASSERT_TRUE(wait_for_form(session, 1, {"Ann", "Lee", ""}));
    // A key typed now shows in the form, after whatever the keys before it
    // did, late or not: the form is there, whole, and takes keys.
    session.send("x");
    ASSERT_TRUE(wait_for_form(session, 1, {"Annx", "Lee", ""}));
    EXPECT_TRUE(session.running()) << session.dump();
}

// Once the prompt is back after F1 the record is on the disk: a signal that
// ends the program then loses nothing.
TEST(Editing, RecordSavedByF1SurvivesTheEndOfTheTerminal)
{
    for (int signal : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(signal);
        QlkpRun run;
        PtySession& session = run.session();
        ASSERT_TRUE(run.start_at_menu());
        session.send("1");
        ASSERT_TRUE(wait_for_prompt(session, 0));
        ASSERT_TRUE(open_record(session, 1, {}));
        session.send("Zed\r\r555-9");
        session.send(F1);
        ASSERT_TRUE(wait_for_prompt(session, 1));
        ASSERT_TRUE(session.send_signal(signal));
        ASSERT_TRUE(session.wait_exit()) << session.dump();
        EXPECT_EQ(testing::read_bytes(run.data_file()), header_for(1) + slot_bytes({"Zed", "", "555-9"}));
    }
}

}  // namespace
}  // namespace qlkp::e2e
