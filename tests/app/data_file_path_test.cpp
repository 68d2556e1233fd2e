// Where the data file is looked for.
#include "app/data_file_path.h"

#include <gtest/gtest.h>

namespace qlkp::app {
namespace {

// Checks how a program path is cut down to its directory and how the data file's path is built on
// that. The rows pair a path with what must remain of it, the last slash included, so that a file
// name can be appended directly; a path without a slash leaves nothing, which makes the data file
// relative to the current directory.
struct PathCase {
    std::string program;
    std::string directory;
};

class StripFileName : public ::testing::TestWithParam<PathCase> {};

TEST_P(StripFileName, KeepsEverythingUpToTheLastSlash)
{
    // The function edits its argument in place, so it gets a copy of the constant parameter.
    std::string path = GetParam().program;
    strip_file_name(path);
    EXPECT_EQ(path, GetParam().directory);
}

INSTANTIATE_TEST_SUITE_P(Paths, StripFileName,
                         ::testing::Values(PathCase{"/home/ann/bin/qlkp", "/home/ann/bin/"}, PathCase{"/qlkp", "/"},
                                           PathCase{"./qlkp", "./"}, PathCase{"qlkp", ""},
                                           PathCase{"build/qlkp", "build/"}, PathCase{"dir/", "dir/"},
                                           PathCase{"", ""}));

TEST(DataFilePath, LiesInTheProgramsDirectory)
{
    const char* argv[] = {"/opt/phone/qlkp", nullptr};
    EXPECT_EQ(data_file_path(1, argv), "/opt/phone/QLKP10.DAT");
}

TEST(DataFilePath, WithoutADirectoryOrArgumentZeroIsTheCurrentDirectory)
{
    const char* named[] = {"qlkp", nullptr};
    EXPECT_EQ(data_file_path(1, named), "QLKP10.DAT");
    const char* none[] = {nullptr};
    EXPECT_EQ(data_file_path(0, none), "QLKP10.DAT");
}

}  // namespace
}  // namespace qlkp::app
