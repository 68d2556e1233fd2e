// Where the phone book lives: beside the program, or in the user's data
// directory for an installed one.
#include "phonebook/phone_book_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace qlkp::phonebook {
namespace {

// Checks how the path of the phone book is worked out and how the directories leading to it are
// made. Two tables of cases drive the parts that work on strings: cutting a program path down to
// its directory, and choosing between the program's directory and the user's data directory. The
// choice gets its inputs as plain values, so those cases need no installed program and no changes
// to the environment. The last two tests use the real current directory and a temporary tree under
// /tmp.
struct PathCase {
    std::string program;
    std::string directory;
};

class StripFileName : public ::testing::TestWithParam<PathCase> {};

TEST_P(StripFileName, KeepsEverythingUpToTheLastSlash)
{
    std::string path = GetParam().program;
    strip_file_name(path);
    EXPECT_EQ(path, GetParam().directory);
}

// The slash is kept so that a file name can be appended directly. A bare "qlkp" leaves an empty
// string, which makes the later path relative to the current directory.
INSTANTIATE_TEST_SUITE_P(Paths, StripFileName,
                         ::testing::Values(PathCase{"/home/ann/bin/qlkp", "/home/ann/bin/"}, PathCase{"/qlkp", "/"},
                                           PathCase{"./qlkp", "./"}, PathCase{"qlkp", ""},
                                           PathCase{"build/qlkp", "build/"}, PathCase{"dir/", "dir/"},
                                           PathCase{"", ""}));

struct LocationCase {
    // Also used as the suffix of the test name, so it must be unique and made of letters, digits
    // and underscores.
    const char* name;
    // In order: the path the program was called by, its resolved path, and the directory it is
    // installed to.
    ProgramPlace program;
    UserDirectories user;
    std::string path;
    bool in_data_directory;
};

// GoogleTest finds this by argument type and prints the case name in failure messages; without it
// the parameter would appear as raw bytes.
void PrintTo(const LocationCase& location, std::ostream* out) { *out << location.name; }

class PhoneBookLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(PhoneBookLocation, IsChosenByWhereTheProgramRunsFrom)
{
    const PhoneBookChoice choice = choose_phone_book(GetParam().program, GetParam().user);
    EXPECT_EQ(choice.path, GetParam().path);
    EXPECT_EQ(choice.in_data_directory, GetParam().in_data_directory);
}

// The first string is the XDG data directory, empty when unset, and the second the home directory.
const UserDirectories ANN{"", "/home/ann"};
const UserDirectories ANN_XDG{"/home/ann/data", "/home/ann"};

// The program counts as installed when the directory of its resolved path equals the install
// directory, with or without a trailing slash. In "build_tree", /src/qlkp/build differs from
// /usr/local/bin, so the file goes to "build/", taken from the path as called, and XDG is ignored.
// An installed program uses an absolute XDG directory, or else .local/share under home; the
// relative "data" is passed over. With neither directory, or with the resolved path or install
// directory unknown, the choice falls back to the program's side.
INSTANTIATE_TEST_SUITE_P(
    Places, PhoneBookLocation,
    ::testing::Values(
        LocationCase{"build_tree",
                     {"build/qlkp", "/src/qlkp/build/qlkp", "/usr/local/bin"},
                     ANN_XDG,
                     "build/QLKP10.DAT",
                     false},
        LocationCase{"own_directory",
                     {"/home/ann/bin/qlkp", "/home/ann/bin/qlkp", "/usr/local/bin"},
                     ANN,
                     "/home/ann/bin/QLKP10.DAT",
                     false},
        LocationCase{"bare_name_not_installed",
                     {"qlkp", "/opt/phone/qlkp", "/usr/local/bin"},
                     ANN,
                     "QLKP10.DAT",
                     false},
        LocationCase{"no_argument_zero", {"", "/opt/phone/qlkp", "/usr/local/bin"}, ANN, "QLKP10.DAT", false},
        LocationCase{"installed_xdg_unset",
                     {"/usr/local/bin/qlkp", "/usr/local/bin/qlkp", "/usr/local/bin"},
                     ANN,
                     "/home/ann/.local/share/qlkp/QLKP10.DAT",
                     true},
        LocationCase{"installed_bare_name",
                     {"qlkp", "/usr/local/bin/qlkp", "/usr/local/bin/"},
                     ANN,
                     "/home/ann/.local/share/qlkp/QLKP10.DAT",
                     true},
        LocationCase{"installed_xdg_set",
                     {"qlkp", "/usr/bin/qlkp", "/usr/bin"},
                     {"/home/ann/data/", "/home/ann"},
                     "/home/ann/data/qlkp/QLKP10.DAT",
                     true},
        LocationCase{"installed_xdg_relative",
                     {"qlkp", "/usr/bin/qlkp", "/usr/bin"},
                     {"data", "/home/ann"},
                     "/home/ann/.local/share/qlkp/QLKP10.DAT",
                     true},
        LocationCase{"installed_root",
                     {"qlkp", "/usr/bin/qlkp", "/usr/bin"},
                     {"", "/"},
                     "/.local/share/qlkp/QLKP10.DAT",
                     true},
        LocationCase{"installed_no_home",
                     {"/usr/bin/qlkp", "/usr/bin/qlkp", "/usr/bin"},
                     {"", ""},
                     "/usr/bin/QLKP10.DAT",
                     false},
        LocationCase{"installed_directory_unknown", {"qlkp", "/usr/bin/qlkp", ""}, ANN, "QLKP10.DAT", false},
        LocationCase{"program_unknown", {"qlkp", "", "/usr/bin"}, ANN, "QLKP10.DAT", false}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(AbsolutePath, IsTheCurrentDirectoryForARelativePath)
{
    EXPECT_EQ(absolute_path_of("/home/ann/QLKP10.DAT"), "/home/ann/QLKP10.DAT");
    // The current directory is put in front of a relative path; the file itself need not exist.
    EXPECT_EQ(absolute_path_of("QLKP10.DAT"), std::filesystem::current_path().string() + "/QLKP10.DAT");
}

TEST(PrivateDirectories, AreMadeWithMode0700AndExistingOnesKept)
{
    // A writable array is needed because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/qlkp-location-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::filesystem::path base = pattern;
    // Under this mask a directory made with default permissions would get 0755, so finding 0700
    // below shows that the mode was asked for.
    const mode_t old_mask = ::umask(022);
    EXPECT_TRUE(create_private_directories_for((base / "a/b/QLKP10.DAT").string()));
    // The same call again meets directories that already exist and must still succeed.
    EXPECT_TRUE(create_private_directories_for((base / "a/b/QLKP10.DAT").string()));
    ::umask(old_mask);
    for (const auto* name : {"a", "a/b"}) {
        struct stat status {};
        ASSERT_EQ(::stat((base / name).c_str(), &status), 0) << name;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << name;
    }
    // The last part of the path names the file, and no file may be created for it.
    EXPECT_FALSE(std::filesystem::exists(base / "a/b/QLKP10.DAT"));

    // The temporary stream is closed at the end of this statement, so a regular file stands where
    // the next call needs a directory.
    std::ofstream(base / "file") << "not a directory";
    const auto failure = create_private_directories_for((base / "file/x/QLKP10.DAT").string());
    ASSERT_FALSE(failure);
    // The message has to name the directory that could not be made, not just the data file's path.
    EXPECT_NE(failure.reason().find((base / "file/x").string()), std::string::npos) << failure.reason();
    std::filesystem::remove_all(base);
}

}  // namespace
}  // namespace qlkp::phonebook
