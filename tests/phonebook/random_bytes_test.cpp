// Random bytes from getrandom, from /dev/urandom when the system refuses
// it, and a failure, never a weaker source, when neither gives them.
#include "phonebook/random_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "phonebook/file_replacement.h"
#include "support/faulty_system.h"
#include "support/forwarding_system.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

// getrandom as the case has it, and /dev/urandom found or not.
class RandomSource final : public testing::ForwardingSystem {
public:
    int getrandom_error = 0;         // the call fails with this, when not 0
    std::size_t getrandom_most = 0;  // at most this many bytes a call, when not 0
    bool device_opens = true;
    mutable int device_reads = 0;
    mutable int device_fd = -1;

    ssize_t getrandom(void* bytes, std::size_t size) const override
    {
        if (getrandom_error != 0) {
            errno = getrandom_error;
            return -1;
        }
        return real().getrandom(bytes, getrandom_most != 0 ? std::min(size, getrandom_most) : size);
    }
    int open(const char* path, int flags, mode_t mode) const override
    {
        if (std::strcmp(path, "/dev/urandom") == 0 && !device_opens) {
            errno = ENOENT;
            return -1;
        }
        const int fd = real().open(path, flags, mode);
        if (std::strcmp(path, "/dev/urandom") == 0) device_fd = fd;
        return fd;
    }
    ssize_t read(int fd, void* bytes, std::size_t size) const override
    {
        if (fd == device_fd) ++device_reads;
        return real().read(fd, bytes, size);
    }
};

TEST(RandomBytes, FromGetrandomElseFromTheDeviceElseAFailure)
{
    struct Case {
        const char* what;
        std::size_t getrandom_most;
        int getrandom_error;
        bool device_opens;
        bool filled;
        bool from_device;
    };
    const Case cases[] = {
        {"getrandom", 0, 0, true, true, false},
        {"getrandom a few bytes a call", 5, 0, true, true, false},
        {"getrandom refused", 0, ENOSYS, true, true, true},
        {"getrandom refused, no device", 0, EPERM, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RandomSource system;
        system.getrandom_error = c.getrandom_error;
        system.getrandom_most = c.getrandom_most;
        system.device_opens = c.device_opens;
        std::array<unsigned char, 64> bytes{};
        const Outcome filled = fill_with_random_bytes(system, bytes);
        EXPECT_EQ(filled.ok(), c.filled) << filled.reason();
        EXPECT_EQ(system.device_reads > 0, c.from_device);
        if (filled) {
            // 64 zero bytes from a random source: never in practice.
            EXPECT_TRUE(std::any_of(bytes.begin(), bytes.end(), [](unsigned char b) { return b != 0; }));
        } else {
            EXPECT_EQ(filled.reason().rfind("no random bytes from the system: /dev/urandom: ", 0), 0U)
                << filled.reason();
        }
    }
}

// A whole file written with neither source: refused before any name is
// taken, the old file as it was.
TEST(RandomBytes, NoneAtAllRefusesAReplacementWithNothingWritten)
{
    testing::TempDir dir;
    const std::string path = dir.file("card.vcf");
    testing::write_bytes(path, "old");
    RandomSource system;
    system.getrandom_error = ENOSYS;
    system.device_opens = false;
    const Outcome replaced = replace_file(system, path, "new");
    ASSERT_FALSE(replaced);
    EXPECT_EQ(replaced.reason().rfind("no random bytes from the system", 0), 0U) << replaced.reason();
    EXPECT_EQ(testing::read_bytes(path), "old");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()),
              1);
}

// The test system can refuse getrandom: the temporary name then comes from
// the device, read through the same system.
TEST(RandomBytes, TheTestSystemCanRefuseGetrandom)
{
    testing::TempDir dir;
    const std::string path = dir.file("card.vcf");
    testing::FaultySystem system;
    system.fail_random(ENOSYS);
    system.arm_read(-1, testing::ReadFault::NONE);
    ASSERT_TRUE(replace_file(system, path, "new"));
    EXPECT_EQ(testing::read_bytes(path), "new");
    EXPECT_NE(std::find(system.reads().begin(), system.reads().end(), "/dev/urandom"), system.reads().end());
}

}  // namespace
}  // namespace qlkp::phonebook
