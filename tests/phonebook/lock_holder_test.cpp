// Who holds the phone book's lock, as a refusal names them: read from the
// system's table of locks, and the holding process named.
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "phonebook/lock_holder.h"
#include "phonebook/phone_book_file.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::write_bytes;

// The program that holds the lock, named in the refusal.
class LockHeld : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);

    // A child process of that name holds the phone book open; the refusal
    // of a second open is returned.
    std::string refusal_while_held_by(const char* name)
    {
        write_bytes(path, testing::phone_book_bytes(testing::numbered_entries(1)));
        // Two pipes keep parent and child in step: ready carries the child's y or n once it has
        // tried to open, and finish keeps the child alive, with its lock, until the parent has
        // tried too.
        int ready[2];
        int finish[2];
        EXPECT_EQ(::pipe(ready), 0);
        EXPECT_EQ(::pipe(finish), 0);
        const pid_t child = ::fork();
        // The child opens the book itself after the fork, so the lock belongs to a process whose
        // name and number differ from the test's. It leaves by _exit, which skips the test
        // program's own exit handlers.
        if (child == 0) {
            ::prctl(PR_SET_NAME, name);
            PhoneBookFile held;
            const char opened = held.open_phone_book(path) ? 'y' : 'n';
            static_cast<void>(::write(ready[1], &opened, 1));
            char ignored = 0;
            static_cast<void>(::read(finish[0], &ignored, 1));
            ::_exit(0);
        }
        char opened = 'n';
        // Blocks until the child has reported; without this wait the second open could come first
        // and take the lock.
        EXPECT_EQ(::read(ready[0], &opened, 1), 1);
        EXPECT_EQ(opened, 'y');
        PhoneBookFile second;
        const auto refused = second.open_phone_book(path);
        // A byte is needed here, as closing the pipe would not do: the child holds its own copy of
        // the write end and would never see end of file.
        static_cast<void>(::write(finish[1], "x", 1));
        int status = 0;
        ::waitpid(child, &status, 0);
        for (const int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
        EXPECT_FALSE(refused);
        holder = child;
        return refused.reason();
    }
    // Process number of the latest child, which the expected message must contain; 0 until
    // refusal_while_held_by has run.
    pid_t holder = 0;
};

TEST_F(LockHeld, ByQlkpOrAnotherProgramSaysWhich)
{
    // The program's own name gives "another qlkp", other names appear as they are. In the last
    // case the control characters ESC and BEL each become one question mark, while the printable
    // ]0;x between them stays.
    const struct {
        const char* name;
        std::string said;
    } cases[] = {{"qlkp", "is in use by another qlkp"},
                 {"qlkp-import", "is in use by qlkp-import"},
                 {"qlkp-export", "is in use by qlkp-export"},
                 {"\x1b]0;x\a", "is in use by ?]0;x?"}};
    for (const auto& c : cases) {
        // Called in a statement of its own, since it sets holder, which the expected text below
        // reads.
        const std::string said = refusal_while_held_by(c.name);
        EXPECT_EQ(said, "the phone book " + path + " " + c.said + " (process " + std::to_string(holder) + ")");
    }
}

TEST(LockHolder, IsReadFromTheTableOfLocks)
{
    // The device numbers in the table are hexadecimal, the inode after them decimal: fe:00:77 is
    // found as 0xfe, 0, 77.
    const std::string table = "1: FLOCK  ADVISORY  WRITE 300 fe:00:77 0 EOF\n"
                              "1: -> FLOCK  ADVISORY  WRITE 301 08:02:1234 0 EOF\n"
                              "2: POSIX  ADVISORY  READ 302 08:02:99 0 EOF\n"
                              "3: OFDLCK ADVISORY  WRITE -1 08:02:1234 0 EOF\n"
                              "4: FLOCK  ADVISORY  READ 303 08:02:1234 0 EOF\n";
    EXPECT_EQ(lock_holder_process(table, 0xfe, 0, 77), 300);
    // Three lines name this file. The one with an arrow is a process still waiting, and the one
    // with -1 names no process, so the answer is 303 from the last line.
    EXPECT_EQ(lock_holder_process(table, 8, 2, 1234), 303);
    EXPECT_EQ(lock_holder_process(table, 8, 2, 99), 302);
    EXPECT_EQ(lock_holder_process(table, 8, 3, 1234), std::nullopt);
    EXPECT_EQ(lock_holder_process("", 8, 2, 1234), std::nullopt);
    EXPECT_EQ(lock_holder_process("garbage\n: : :\n1: FLOCK\n", 8, 2, 1234), std::nullopt);
    // A file no one holds: no name to give.
    testing::TempDir dir;
    write_bytes(dir.file("free"), "");
    struct stat status {};
    ASSERT_EQ(::stat(dir.file("free").c_str(), &status), 0);
    EXPECT_EQ(lock_holder_of(real_system_calls(), status.st_dev, status.st_ino), "another program");
}

}  // namespace
}  // namespace qlkp::phonebook
