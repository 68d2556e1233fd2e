// The program as make install puts it down: built for a prefix of its own,
// installed there, and started through PATH by an ordinary user, it keeps
// that user's phone book in the user's data directory; staged under a
// DESTDIR, stripped, and taken away again by make uninstall, which touches
// nothing but what the install put down and the directories it made.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>

#include "harness/qlkp_run.h"

namespace qlkp::e2e {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool run_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Runs a command with its output in `log`, which the failure shows.
::testing::AssertionResult command_succeeds(const std::string& command, const fs::path& log)
{
    if (std::system((command + " >" + quoted(log) + " 2>&1").c_str()) == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << " failed:\n" << testing::read_bytes(log.string());
}

// make in the source tree, with nothing of the make that runs the tests
// passed on to it.
std::string make_in_source_tree(const std::string& arguments)
{
    return "env -u MAKEFLAGS -u MFLAGS -u MAKELEVEL -u DESTDIR make -C " + quoted(QLKP_SOURCE_DIR) + " " + arguments;
}

// Every file and directory below root, as paths relative to it.
std::set<std::string> tree_below(const fs::path& root)
{
    std::set<std::string> paths;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        paths.insert(entry.path().lexically_relative(root).string());
    return paths;
}

// Whether an ELF file still has its symbol table or debugging information.
bool has_symbols(const fs::path& program)
{
    return std::system(("readelf -S " + quoted(program) + " | grep -qE '\\.symtab|\\.debug_info'").c_str()) == 0;
}

mode_t mode_of(const fs::path& path)
{
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 ? status.st_mode & 0777 : 0;
}

TEST(Install, InstalledProgramKeepsThePhoneBookInTheUsersDataDirectory)
{
    testing::TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const fs::path build = dir.path() / "build", prefix = dir.path() / "prefix", home = dir.path() / "home",
                   elsewhere = dir.path() / "elsewhere";
    ASSERT_TRUE(run_command(std::string(QLKP_CMAKE) + " -S " + quoted(QLKP_SOURCE_DIR) + " -B " + quoted(build) +
                            " -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=" + quoted(prefix)));
    ASSERT_TRUE(run_command(std::string(QLKP_CMAKE) + " --build " + quoted(build) + " -j 4"));
    ASSERT_TRUE(run_command(std::string(QLKP_CMAKE) + " --install " + quoted(build)));
    for (const char* program : {"qlkp", "qlkp-export", "qlkp-import", "qlkp-sync"}) {
        SCOPED_TRACE(program);
        EXPECT_TRUE(fs::exists(prefix / "bin" / program));
        const fs::path page = prefix / "share/man/man1" / (std::string(program) + ".1");
        ASSERT_TRUE(fs::exists(page));
        // Without a warning in any locale: a minimal system has none set.
        for (const char* locale : {"", "LANG=C.UTF-8"}) {
            SCOPED_TRACE(locale);
            const fs::path warnings = dir.path() / "man-warnings.txt";
            const std::string man = "env -i PATH=/usr/bin:/bin " + std::string(locale) + " man --warnings -l " +
                                    quoted(page) + " 2>" + quoted(warnings) + " >/dev/null";
            EXPECT_EQ(std::system(man.c_str()), 0);
            EXPECT_EQ(testing::read_bytes(warnings.string()), "");
        }
    }
    fs::create_directories(home);
    fs::create_directories(elsewhere);

    LaunchOptions options;
    options.program = (prefix / "bin/qlkp").string();
    options.arguments = {"qlkp"};
    options.working_directory = elsewhere.string();
    options.standard_error_file = (dir.path() / "stderr.txt").string();
    options.environment = {{"HOME", home.string()},
                           {"PATH", (prefix / "bin").string() + ":/usr/bin:/bin"},
                           {"XDG_DATA_HOME", ""}};
    if (::geteuid() == 0) {
        const passwd* nobody = ::getpwnam("nobody");
        ASSERT_NE(nobody, nullptr);
        for (const fs::path& owned : {home, elsewhere})
            ASSERT_EQ(::chown(owned.c_str(), nobody->pw_uid, nobody->pw_gid), 0);
        options.user_id = static_cast<int>(nobody->pw_uid);
        options.group_id = static_cast<int>(nobody->pw_gid);
    }

    PtySession session;
    const mode_t mask = ::umask(022);
    ASSERT_TRUE(session.start(options));
    ::umask(mask);
    ASSERT_TRUE(session.wait_for([](const PtySession& s) { return menu_title_shown(s); }))
        << testing::read_bytes(options.standard_error_file) << session.dump();
    session.send("\x1b");
    const auto status = session.wait_exit();
    ASSERT_TRUE(status && status->exited && status->code == 0);

    const fs::path book = home / ".local/share/qlkp/QLKP10.DAT";
    ASSERT_TRUE(fs::exists(book)) << testing::read_bytes(options.standard_error_file);
    EXPECT_EQ(testing::read_bytes(book.string()), EMPTY_HEADER);
    EXPECT_EQ(mode_of(book), 0600u);
    EXPECT_EQ(mode_of(home / ".local/share/qlkp"), 0700u);
    EXPECT_EQ(mode_of(home / ".local"), 0700u);
    EXPECT_FALSE(fs::exists(elsewhere / "QLKP10.DAT"));
    EXPECT_FALSE(fs::exists(prefix / "bin/QLKP10.DAT"));

    // The prefix did not exist: uninstalling leaves nothing of it, and the
    // user's phone book where it is.
    ASSERT_TRUE(command_succeeds(std::string(QLKP_CMAKE) + " --build " + quoted(build) + " --target uninstall",
                                 dir.path() / "uninstall.txt"));
    EXPECT_FALSE(fs::exists(prefix)) << ::testing::PrintToString(tree_below(prefix));
    EXPECT_TRUE(fs::exists(book));
}

// make install and make uninstall with a DESTDIR: the stage gets the
// programs stripped, the man pages, the documents, the bash completion and
// the systemd examples, and loses them again
// with the directories the install made; what was there before stays, and
// so does the file at the path the stage stands for.
TEST(Install, StagedInstallAndUninstallTouchOnlyTheStage)
{
    testing::TempDir dir;
    const fs::path build = dir.path() / "build", prefix = dir.path() / "prefix", stage = dir.path() / "stage";
    const fs::path staged = stage / prefix.relative_path();
    fs::create_directories(staged / "bin");
    testing::write_bytes((staged / "bin/other-program").string(), "another program's");
    fs::create_directories(staged / "share/man/man1");
    fs::create_directories(prefix / "bin");
    testing::write_bytes((prefix / "bin/qlkp").string(), "not to be touched");
    const std::string where = "BUILD_DIR=" + quoted(build) + " PREFIX=" + quoted(prefix) + " JOBS=4";

    ASSERT_TRUE(command_succeeds(make_in_source_tree("install " + where + " DESTDIR=" + quoted(stage)),
                                 dir.path() / "install.txt"));
    for (const char* program : {"qlkp", "qlkp-export", "qlkp-import", "qlkp-sync"}) {
        SCOPED_TRACE(program);
        ASSERT_TRUE(fs::exists(staged / "bin" / program));
        EXPECT_FALSE(has_symbols(staged / "bin" / program));
        EXPECT_TRUE(fs::exists(staged / "share/man/man1" / (std::string(program) + ".1")));
    }
    EXPECT_TRUE(fs::exists(staged / "share/doc/qlkp/README.md"));
    for (const char* program : {"qlkp", "qlkp-export", "qlkp-import", "qlkp-sync"})
        EXPECT_TRUE(fs::exists(staged / "share/bash-completion/completions" / program)) << program;
    for (const char* example : {"qlkp-sync.service", "qlkp-sync.timer"})
        EXPECT_TRUE(fs::exists(staged / "share/doc/qlkp/examples" / example)) << example;

    // Without the DESTDIR the install went to, uninstalling is refused.
    EXPECT_FALSE(command_succeeds(make_in_source_tree("uninstall " + where), dir.path() / "refused.txt"));
    EXPECT_TRUE(fs::exists(staged / "bin/qlkp"));

    ASSERT_TRUE(command_succeeds(make_in_source_tree("uninstall " + where + " DESTDIR=" + quoted(stage)),
                                 dir.path() / "uninstall.txt"));
    std::set<std::string> expected;
    for (fs::path above = prefix.relative_path(); !above.empty(); above = above.parent_path())
        expected.insert(above.string());
    for (const char* left : {"bin", "bin/other-program", "share", "share/man", "share/man/man1"})
        expected.insert((prefix.relative_path() / left).string());
    EXPECT_EQ(tree_below(stage), expected);
    EXPECT_EQ(testing::read_bytes((prefix / "bin/qlkp").string()), "not to be touched");
}

// make clean takes the build trees away but never a phone book in them:
// make run's build/QLKP10.DAT, its journal, and one named with --file; and
// make uninstall in that tree finds nothing to remove.
TEST(Install, MakeCleanKeepsThePhoneBooksOfTheBuildTree)
{
    testing::TempDir dir;
    const fs::path build = dir.path() / "build", sanitize = dir.path() / "build-sanitize";
    const std::string book = testing::phone_book_bytes({{"Ann", "Lee", "555"}});
    fs::create_directories(build / "CMakeFiles/qlkp.dir");
    fs::create_directories(sanitize / "tests");
    testing::write_bytes((build / "QLKP10.DAT").string(), book);
    testing::write_bytes((build / "QLKP10.DAT-journal").string(), "journal");
    testing::write_bytes((build / "CMakeFiles/qlkp.dir/main.o").string(), "object");
    testing::write_bytes((build / "CMakeCache.txt").string(), "cache");
    testing::write_bytes((sanitize / "tests/other.DAT").string(), book);
    testing::write_bytes((sanitize / "tests/unit_tests").string(), "program");

    const fs::path log = dir.path() / "clean.txt";
    ASSERT_TRUE(
        command_succeeds(make_in_source_tree("clean BUILD_DIR=" + quoted(build) + " SANITIZE_DIR=" + quoted(sanitize) +
                                             " FUZZ_DIR=" + quoted(dir.path() / "build-fuzz")),
                         log));
    EXPECT_EQ(tree_below(build), (std::set<std::string>{"QLKP10.DAT", "QLKP10.DAT-journal"}));
    EXPECT_EQ(tree_below(sanitize), (std::set<std::string>{"tests", "tests/other.DAT"}));
    EXPECT_EQ(testing::read_bytes((build / "QLKP10.DAT").string()), book);
    EXPECT_EQ(testing::read_bytes((sanitize / "tests/other.DAT").string()), book);
    EXPECT_NE(testing::read_bytes(log.string()).find("kept the phone book " + (build / "QLKP10.DAT").string()),
              std::string::npos);

    // Nothing was installed from this tree: make uninstall says so.
    const fs::path uninstall_log = dir.path() / "uninstall.txt";
    ASSERT_TRUE(command_succeeds(make_in_source_tree("uninstall BUILD_DIR=" + quoted(build)), uninstall_log));
    EXPECT_NE(testing::read_bytes(uninstall_log.string()).find("nothing to uninstall"), std::string::npos)
        << testing::read_bytes(uninstall_log.string());
}

}  // namespace
}  // namespace qlkp::e2e
