// A lookup from another process while qlkp has the phone book open: it
// reads the book as qlkp last saved it, so does a dry run, and a writer is
// still refused.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "harness/program_run.h"
#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

bool prompt_shown(const PtySession& session, int last)
{
    return harness::text_at(session, 2, 2, "Last record entered is " + std::to_string(last) + " ") &&
           session.cursor_row() == 3;
}

TEST(LookupWhileOpen, ExportAndDryRunsReadWhatQlkpSavedAndImportIsRefused)
{
    QlkpRun qlkp;
    testing::write_bytes(qlkp.data_file(), testing::phone_book_bytes({{"Ann", "Lee", "555-1234"}}));
    ASSERT_TRUE(qlkp.start_at_menu());
    PtySession& session = qlkp.session();
    const testing::TempDir scratch;
    const std::string book = "-f " + shell_quoted(qlkp.data_file());

    ProgramRun looked_up = run_program(scratch, QLKP_EXPORT_BINARY, book + " --format=text");
    EXPECT_EQ(looked_up.status, 0) << looked_up.err;
    EXPECT_NE(looked_up.out.find("Ann"), std::string::npos) << looked_up.out;

    // A dry run only reads; the import itself writes, and is refused.
    const ProgramRun tried = run_program(scratch, QLKP_IMPORT_BINARY, book + " --dry-run -", "First Name\nZed\n");
    EXPECT_EQ(tried.status, 0) << tried.err;
    EXPECT_NE(tried.out.find("Zed"), std::string::npos) << tried.out;
    const ProgramRun imported = run_program(scratch, QLKP_IMPORT_BINARY, book + " -", "First Name\nZed\n");
    EXPECT_EQ(imported.status, 1);
    EXPECT_NE(imported.err.find("is in use by another qlkp (process " + std::to_string(session.pid()) + ")"),
              std::string::npos)
        << imported.err;

    // A record saved in qlkp, which goes on running, is there for the next lookup.
    session.send("1");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return prompt_shown(s, 1); })) << session.dump();
    session.send("2\r");
    ASSERT_TRUE(session.wait_for_text("Record number 2")) << session.dump();
    session.send("Bob\rRay\r555-2");
    session.send("\x1bOP");
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return prompt_shown(s, 2); })) << session.dump();
    looked_up = run_program(scratch, QLKP_EXPORT_BINARY, book + " --format=text");
    EXPECT_EQ(looked_up.status, 0) << looked_up.err;
    EXPECT_NE(looked_up.out.find("Ann"), std::string::npos) << looked_up.out;
    EXPECT_NE(looked_up.out.find("Bob"), std::string::npos) << looked_up.out;

    session.send("\x1b");
    ASSERT_TRUE(qlkp.wait_for_menu());
    ASSERT_TRUE(qlkp.exit_with_escape());
    EXPECT_EQ(testing::read_bytes(qlkp.data_file()),
              testing::phone_book_bytes({{"Ann", "Lee", "555-1234"}, {"Bob", "Ray", "555-2"}}));
}

}  // namespace
}  // namespace qlkp::e2e
