// The program as make install puts it down: built for a prefix of its own,
// installed there, and started through PATH by an ordinary user, it keeps
// that user's phone book in the user's data directory.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "e2e/qlkp_run.h"

namespace qlkp::e2e {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

bool run_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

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
        const fs::path warnings = dir.path() / "man-warnings.txt";
        EXPECT_EQ(std::system(
                      ("man --warnings -l " + quoted(page) + " 2>" + quoted(warnings) + " >/dev/null").c_str()),
                  0);
        EXPECT_EQ(testing::read_bytes(warnings.string()), "");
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
}

}  // namespace
}  // namespace qlkp::e2e
