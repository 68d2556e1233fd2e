// Whole-file replacement and the private-directory check: what is left on
// the disk after a success, a failure at each step, and a planted name.
#include "phonebook/file_replacement.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "support/faulty_system.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::read_bytes;
using testing::write_bytes;

// The names in the directory, sorted.
std::vector<std::string> names_in(const std::filesystem::path& dir)
{
    // The directory iterator gives names in no fixed order, hence the sort. Callers compare the
    // whole list, so a temporary file left behind shows up as an extra name.
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileReplacement, ReplacesTheFileWholeAndLeavesNoOtherName)
{
    testing::TempDir dir;
    const std::string path = dir.file("card.vcf");
    write_bytes(path, "old");
    ASSERT_TRUE(replace_file(real_system_calls(), path, "new contents"));
    EXPECT_EQ(read_bytes(path), "new contents");
    EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"card.vcf"});
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the file type bits that st_mode also holds. What remains must be read and
    // write for the owner and nothing for anyone else.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST(FileReplacement, AFailureAtAnyStepLeavesTheOldFileAndNoTemporary)
{
    testing::TempDir dir;
    const std::string path = dir.file("card.vcf");
    // Every pass puts the old contents back and arms a new faulty system with one fault at a later
    // step, so no pass depends on the one before.
    for (int step = 0; step < 6; ++step) {
        SCOPED_TRACE(step);
        write_bytes(path, "old");
        testing::FaultySystem system;
        system.arm(step, testing::Fault::IO_ERROR);
        const Outcome replaced = replace_file(system, path, "new contents");
        // Either result is accepted, but the file must agree with it: the new contents whole after
        // a success, the old ones untouched after a failure. The directory must hold the single
        // name in both cases.
        if (replaced) {
            EXPECT_EQ(read_bytes(path), "new contents");
        } else {
            EXPECT_EQ(read_bytes(path), "old") << replaced.reason();
            EXPECT_NE(replaced.reason().find(dir.path().string()), std::string::npos) << replaced.reason();
        }
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"card.vcf"});
    }
}

TEST(FileReplacement, AFileOrLinkAtTheTargetNameIsReplacedNotFollowed)
{
    testing::TempDir dir;
    testing::TempDir elsewhere;
    const std::string outside = elsewhere.file("precious");
    write_bytes(outside, "precious");
    const std::string path = dir.file("card.vcf");
    // The target name is a link to a file in another directory. Writing through it would overwrite
    // that file with "card".
    ASSERT_EQ(::symlink(outside.c_str(), path.c_str()), 0);
    ASSERT_TRUE(replace_file(real_system_calls(), path, "card"));
    EXPECT_EQ(read_bytes(outside), "precious");
    // Reading the path follows links, so the contents alone would look right even if the link had
    // survived; this check tells the two cases apart.
    EXPECT_FALSE(std::filesystem::is_symlink(path));
    EXPECT_EQ(read_bytes(path), "card");
}

TEST(PrivateDirectory, OnlyTheOwnersOwnUnsharedDirectoryPasses)
{
    testing::TempDir dir;
    const std::string own = dir.file("own");
    ASSERT_EQ(::mkdir(own.c_str(), 0700), 0);
    EXPECT_TRUE(check_private_directory(real_system_calls(), own));

    const std::string shared = dir.file("shared");
    ASSERT_EQ(::mkdir(shared.c_str(), 0700), 0);
    // The mode given to mkdir is reduced by the umask: with 022, 0777 would become 0755 and others
    // could not write. chmod is not subject to it, so the directory really is open to all.
    ASSERT_EQ(::chmod(shared.c_str(), 0777), 0);
    const Outcome refused = check_private_directory(real_system_calls(), shared);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.reason().find("others than its owner can write"), std::string::npos) << refused.reason();

    const std::string file = dir.file("file");
    write_bytes(file, "");
    // An ordinary file and a name that does not exist are both refused, not only directories with
    // the wrong permissions.
    EXPECT_FALSE(check_private_directory(real_system_calls(), file));
    EXPECT_FALSE(check_private_directory(real_system_calls(), dir.file("missing")));

    const std::string link = dir.file("link");
    ASSERT_EQ(::symlink(own.c_str(), link.c_str()), 0);
    // A link is judged by the directory it leads to, here the one that passed above.
    EXPECT_TRUE(check_private_directory(real_system_calls(), link));
}

}  // namespace
}  // namespace qlkp::phonebook
