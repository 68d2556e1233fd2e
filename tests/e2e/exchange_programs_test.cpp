// qlkp-import and qlkp-export as built: standard input in, standard output
// out, exit statuses, and the phone book beside the program without -f.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "harness/program_run.h"
#include "support/phone_book_fixture.h"

namespace qlkp::e2e {
namespace {

namespace fs = std::filesystem;

TEST(ExchangePrograms, ImportFromStandardInputThenExportAsText)
{
    testing::TempDir dir;
    const std::string book = dir.file("book.dat");
    const ProgramRun imported = run_program(
        dir, QLKP_IMPORT_BINARY, "-f " + shell_quoted(book) + " -",
        "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Ann;;;\r\nTEL;TYPE=HOME:555 0100\r\nEND:VCARD\r\n");
    EXPECT_EQ(imported.status, 0) << imported.err;
    EXPECT_EQ(imported.out, "Added 1 entry to " + book + " as record 1.\n");
    EXPECT_EQ(testing::read_bytes(book), testing::phone_book_bytes({{"Ann", "Smith", "555 0100"}}));

    const ProgramRun exported = run_program(dir, QLKP_EXPORT_BINARY,
                                            "-f " + shell_quoted(book) + " --match=Smi --format=text");
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_EQ(exported.out, "Smith, Ann                                  555 0100\n");
}

TEST(ExchangePrograms, UsageErrorsAndRefusalsHaveTheirStatus)
{
    testing::TempDir dir;
    for (const char* program : {QLKP_IMPORT_BINARY, QLKP_EXPORT_BINARY}) {
        const ProgramRun ran = run_program(dir, program, "--no-such-option");
        EXPECT_EQ(ran.status, 2);
        EXPECT_EQ(ran.out, "");
        EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << ran.err;
        EXPECT_NE(ran.err.find("--help"), std::string::npos) << ran.err;
    }
    const ProgramRun bad = run_program(dir, QLKP_IMPORT_BINARY, "-f " + shell_quoted(dir.file("b.dat")) + " -",
                                       "First Name\nAnn\"\n");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("-:2: "), std::string::npos) << bad.err;
    EXPECT_FALSE(fs::exists(dir.file("b.dat")));
}

// A path with a terminal's control strings in it (a title to set, a bell)
// is shown with them made visible by all three programs.
TEST(ExchangePrograms, PathsAreShownWithTheirControlCharactersVisible)
{
    testing::TempDir dir;
    const std::string path = "\"$(printf '\\033]0;x\\007/f')\"";
    const ProgramRun help = run_program(dir, QLKP_BINARY, "-f " + path + " --help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("\\e]0;x\\a/f"), std::string::npos) << help.out;
    EXPECT_EQ(help.out.find_first_of("\x1B\a"), std::string::npos);
    const ProgramRun dry_run = run_program(dir, QLKP_IMPORT_BINARY, "-n -f " + path + " -", "First Name\nAnn\n");
    EXPECT_EQ(dry_run.status, 0) << dry_run.err;
    EXPECT_NE(dry_run.out.find("Would add 1 entry to \\e]0;x\\a/f as record 1."), std::string::npos) << dry_run.out;
    EXPECT_EQ(dry_run.out.find_first_of("\x1B\a"), std::string::npos);
    const ProgramRun exported = run_program(dir, QLKP_EXPORT_BINARY, "-f " + path);
    EXPECT_EQ(exported.status, 1);
    EXPECT_NE(exported.err.find("\\e]0;x\\a/f"), std::string::npos) << exported.err;
    EXPECT_EQ(exported.err.find_first_of("\x1B\a"), std::string::npos) << exported.err;
}

// Inputs named by the user may be pipes; a directory is named and pointed
// to qlkp-sync instead of read.
TEST(ExchangePrograms, ImportReadsAPipeAndRefusesADirectoryByName)
{
    testing::TempDir dir;
    const std::string book = dir.file("book.dat"), fifo = dir.file("cards.vcf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string card = dir.file("card");
    testing::write_bytes(card, "BEGIN:VCARD\nN:Lee;Ann\nEND:VCARD\n");
    const ProgramRun piped = run_program(dir, "sh",
                                         "-c " + shell_quoted("cat " + card + " >" + fifo + " & exec " +
                                                              QLKP_IMPORT_BINARY + " -f " + book + " " + fifo));
    EXPECT_EQ(piped.status, 0) << piped.err;
    EXPECT_EQ(testing::read_bytes(book), testing::phone_book_bytes({{"Ann", "Lee", ""}}));

    const ProgramRun directory = run_program(dir, QLKP_IMPORT_BINARY,
                                             "-f " + shell_quoted(book) + " " + shell_quoted(dir.path().string()));
    EXPECT_EQ(directory.status, 1);
    EXPECT_NE(directory.err.find(dir.path().string() + ": is a directory (a vdir, one card per file, is taken in with "
                                                       "qlkp-sync)"),
              std::string::npos)
        << directory.err;
}

TEST(ExchangePrograms, WithoutFileBothUseThePhoneBookQlkpWouldOpen)
{
    const std::string beside = (fs::path(QLKP_EXPORT_BINARY).parent_path() / "QLKP10.DAT").string();
    testing::TempDir dir;
    for (const char* program : {QLKP_IMPORT_BINARY, QLKP_EXPORT_BINARY}) {
        const ProgramRun help = run_program(dir, program, "--help");
        EXPECT_EQ(help.status, 0);
        EXPECT_TRUE(help.out.ends_with("Phone book: " + beside + "\n")) << help.out;
    }
}

}  // namespace
}  // namespace qlkp::e2e

namespace qlkp::e2e {
namespace {

// A write past the file-size limit: qlkp-sync says so and ends with status
// 1, and leaves no temporary file in its vdir, instead of being killed by
// the signal with a half-written file left behind.
TEST(ExchangePrograms, SyncPastTheFileSizeLimitSaysSoAndLeavesNothingBehind)
{
    testing::TempDir dir;
    const std::string book = dir.file("QLKP10.DAT");
    testing::write_bytes(book, testing::phone_book_bytes(testing::numbered_entries(40)));
    const std::string vdir = dir.file("contacts");
    // 512-byte blocks: each card fits, the state of 40 records does not.
    const int status = std::system(("ulimit -f 2; exec " + shell_quoted(QLKP_SYNC_BINARY) + " -f " +
                                    shell_quoted(book) + " " + shell_quoted(vdir) + " >" +
                                    shell_quoted(dir.file("out")) + " 2>" + shell_quoted(dir.file("err")))
                                       .c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal";
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(testing::read_bytes(dir.file("err")).find("File too large"), std::string::npos)
        << testing::read_bytes(dir.file("err"));
    for (const auto& item : fs::directory_iterator(vdir))
        EXPECT_FALSE(item.path().filename().string().starts_with(".")) << item.path();
}

}  // namespace
}  // namespace qlkp::e2e
