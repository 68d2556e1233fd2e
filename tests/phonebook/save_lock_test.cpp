// The save lock between a writer and readers in other processes: a reader
// started at any call of a save reads the whole book as it was before or as
// the save leaves it, never half of it, and a save waits for a reader to
// finish.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "phonebook/phone_book_file.h"
#include "support/faulty_system.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::phone_book_bytes;
using testing::read_bytes;
using testing::write_bytes;

RecordSlot slot_of(const testing::Entry& entry) { return testing::slots_of<RecordSlot>({entry}).front(); }

// What a reader reads: "records:" and every record's bytes, or the refusal.
std::string read_as_a_reader(const std::string& path)
{
    PhoneBookFile reader;
    if (auto opened = reader.open_phone_book_for_reading(path); !opened) return "refused: " + opened.reason();
    const auto records = reader.read_all_records();
    if (!records) return "refused: " + records.reason();
    std::string bytes = "records:";
    for (const RecordSlot& slot : *records) bytes.append(slot.begin(), slot.end());
    return bytes;
}

std::string all_of(int fd)
{
    std::string bytes;
    char piece[4096];
    ssize_t got = 0;
    while ((got = ::read(fd, piece, sizeof piece)) > 0) bytes.append(piece, static_cast<std::size_t>(got));
    return bytes;
}

// A reader in a child process of its own, started now; its result comes
// through a pipe.
struct ChildReader {
    pid_t pid = 0;
    int from_child = -1;
    bool lock_held = false;  // whether the save held the lock when it started
};

ChildReader start_reader(const std::string& path, bool lock_held)
{
    int pipe_ends[2];
    EXPECT_EQ(::pipe(pipe_ends), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_ends[0]);
        const std::string result = read_as_a_reader(path);
        static_cast<void>(::write(pipe_ends[1], result.data(), result.size()));
        ::_exit(0);
    }
    ::close(pipe_ends[1]);
    return {child, pipe_ends[0], lock_held};
}

std::string result_of(const ChildReader& reader)
{
    std::string result = all_of(reader.from_child);
    ::close(reader.from_child);
    int status = 0;
    ::waitpid(reader.pid, &status, 0);
    return result;
}

class SaveLock : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
};

TEST_F(SaveLock, AReaderStartedAtAnyCallOfASaveReadsTheWholeBookBeforeOrAfterIt)
{
    const std::vector<testing::Entry> before = testing::numbered_entries(3);
    std::vector<testing::Entry> after = before;
    after[1] = {"Bea", "Changed", "222"};
    after.push_back({"Dan", "Added", "444"});
    const auto records_of = [](const std::vector<testing::Entry>& entries) {
        return "records:" + phone_book_bytes(entries).substr(RECORD_SIZE);
    };
    write_bytes(path, phone_book_bytes(before));

    testing::FaultySystem system;
    PhoneBookFile writer(system);
    ASSERT_TRUE(writer.open_phone_book(path));
    std::vector<ChildReader> readers;
    // The save opens its journal only once it holds the lock, which it lets
    // go with its last call (a reader in the way makes it try again).
    bool lock_held = false;
    int lock_calls = 0;
    system.before_each_call([&](const char* call) {
        if (std::string_view(call) == "open") lock_held = true;
        if (std::string_view(call) == "fcntl") ++lock_calls;
        readers.push_back(start_reader(path, lock_held));
    });
    const auto saved = writer.write_records({{2, slot_of(after[1])}, {4, slot_of(after[3])}});
    system.before_each_call(nullptr);
    ASSERT_TRUE(saved) << saved.reason();
    ASSERT_GE(lock_calls, 2);

    int waited = 0;
    for (std::size_t i = 0; i < readers.size(); ++i) {
        SCOPED_TRACE("reader started at call " + std::to_string(i));
        const std::string result = result_of(readers[i]);
        if (readers[i].lock_held) {
            ++waited;
            EXPECT_EQ(result, records_of(after));
        } else {
            EXPECT_TRUE(result == records_of(before) || result == records_of(after)) << result;
        }
    }
    EXPECT_GT(waited, 5);
    EXPECT_EQ(read_bytes(path), phone_book_bytes(after));
}

TEST_F(SaveLock, ASaveWaitsForAReaderToFinish)
{
    write_bytes(path, phone_book_bytes(testing::numbered_entries(2)));
    int ready[2];
    int finish[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(finish), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        PhoneBookFile reader;
        const char opened = reader.open_phone_book_for_reading(path) ? 'y' : 'n';
        static_cast<void>(::write(ready[1], &opened, 1));
        char ignored = 0;
        static_cast<void>(::read(finish[0], &ignored, 1));
        ::_exit(0);
    }
    char opened = 'n';
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 'y');

    testing::FaultySystem system;
    PhoneBookFile writer(system);
    ASSERT_TRUE(writer.open_phone_book(path));
    // The reader finishes only once the save has begun to wait for it.
    bool told = false;
    system.before_each_call([&](const char* call) {
        if (std::string_view(call) == "fcntl" && !told) {
            told = true;
            static_cast<void>(::write(finish[1], "x", 1));
        }
    });
    const auto saved = writer.append_records({slot_of({"Cy", "Third", "3"})});
    system.before_each_call(nullptr);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const int fd : {ready[0], ready[1], finish[0], finish[1]}) ::close(fd);
    EXPECT_TRUE(told);
    ASSERT_TRUE(saved) << saved.reason();
    EXPECT_EQ(read_bytes(path),
              phone_book_bytes(
                  {testing::numbered_entries(2)[0], testing::numbered_entries(2)[1], {"Cy", "Third", "3"}}));
}

}  // namespace
}  // namespace qlkp::phonebook
