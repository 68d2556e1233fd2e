// Saves under failing system calls and under a process killed at every step:
// after each, the phone book holds the old contents or the new ones wholly,
// the header and the last record number agree, and the save's answer tells
// which; a save made through a link is reopened by the file's own path.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "phonebook/header_record.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/save_journal.h"
#include "support/faulty_system.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::Fault;
using testing::FaultySystem;
using testing::read_bytes;
using testing::write_bytes;

constexpr Fault FAILURES[] = {Fault::NO_SPACE, Fault::IO_ERROR, Fault::SHORT_THEN_EIO};
constexpr Fault KILLS[] = {Fault::KILL_BEFORE, Fault::KILL_AFTER, Fault::POWER_CUT, Fault::TORN_POWER_CUT};

bool is_power_cut(Fault fault) { return fault == Fault::POWER_CUT || fault == Fault::TORN_POWER_CUT; }

void set_form(PhoneBookFile& book, const testing::Entry& entry)
{
    book.clear_form_buffers();
    auto& buffers = book.form_buffers();
    entry.first_name.copy(buffers[0].data(), entry.first_name.size());
    entry.last_name.copy(buffers[1].data(), entry.last_name.size());
    entry.phone.copy(buffers[2].data(), entry.phone.size());
}

// One save: the phone book before it, what it does, the file after it.
struct SaveCase {
    const char* name;
    std::string before;
    std::function<Outcome(PhoneBookFile&)> save;
    std::string after;
    bool from_the_form = true;    // a save of the form buffers, which a failure keeps
    bool through_a_link = false;  // saved through a link from another directory, reopened by the file's own path
};

void PrintTo(const SaveCase& save_case, std::ostream* out) { *out << save_case.name; }

std::string book_of(int records) { return testing::phone_book_bytes(testing::numbered_entries(records)); }

std::string with_record(std::string bytes, int n, const testing::Entry& entry)
{
    const std::string slot = testing::slot_bytes(entry);
    const std::size_t offset = static_cast<std::size_t>(n) * 65;
    if (bytes.size() < offset + 65) bytes.resize(offset + 65, ' ');
    bytes.replace(offset, 65, slot);
    return bytes;
}

std::string with_header(std::string bytes, int n)
{
    const std::string header = header_bytes(static_cast<RecordNumber>(n));
    bytes.replace(0, header.size(), header);
    return bytes;
}

std::function<Outcome(PhoneBookFile&)> saving(int n, const testing::Entry& entry)
{
    return [n, entry](PhoneBookFile& book) {
        set_form(book, entry);
        return book.save_record(static_cast<RecordNumber>(n));
    };
}

const testing::Entry CHANGED{"Changed", "Name", "000"};

// An import: the entries appended after the last record, as one save.
std::function<Outcome(PhoneBookFile&)> importing(const std::vector<testing::Entry>& entries)
{
    return [entries](PhoneBookFile& book) { return book.append_records(testing::slots_of<RecordSlot>(entries)); };
}

const std::vector<testing::Entry> IMPORTED{{"Ida", "Import", "1"}, {"Jo", "Import", "2"}, {"Kim", "Import", "3"}};

// Records rewritten where they stand and new ones past the last, with a gap,
// as one save: how a sync brings the phone book in step.
const std::vector<std::pair<int, testing::Entry>> REWRITTEN{{2, CHANGED},
                                                            {6, {"", "", ""}},
                                                            {10, IMPORTED[0]},
                                                            {12, IMPORTED[1]}};

std::function<Outcome(PhoneBookFile&)> rewriting()
{
    return [](PhoneBookFile& book) {
        std::vector<NumberedSlot> records;
        records.reserve(REWRITTEN.size());
        for (const auto& [n, entry] : REWRITTEN)
            records.push_back({static_cast<RecordNumber>(n), testing::slots_of<RecordSlot>({entry}).front()});
        return book.write_records(records);
    };
}

std::string with_rewritten(std::string bytes)
{
    for (int n = 9; n <= 12; ++n) bytes = with_record(bytes, n, {"", "", ""});
    for (const auto& [n, entry] : REWRITTEN) bytes = with_record(bytes, n, entry);
    return with_header(bytes, 12);
}

std::string with_imported(std::string bytes, int last)
{
    for (std::size_t i = 0; i < IMPORTED.size(); ++i)
        bytes = with_record(bytes, last + 1 + static_cast<int>(i), IMPORTED[i]);
    return with_header(bytes, last + static_cast<int>(IMPORTED.size()));
}

// The analyser loses track of the saves' std::function objects as the
// initializer list is copied into the vector, and takes them for leaks.
// NOLINTBEGIN(clang-analyzer-cplusplus.NewDeleteLeaks)
std::vector<SaveCase> save_cases()
{
    std::string first_of_empty_file(65, '\0');
    first_of_empty_file = with_header(first_of_empty_file, 1) + testing::slot_bytes(CHANGED);
    return {
        {"edit_in_place", book_of(8), saving(3, CHANGED), with_record(book_of(8), 3, CHANGED)},
        {"append", book_of(8), saving(9, CHANGED), with_header(with_record(book_of(8), 9, CHANGED), 9)},
        {"header_9_to_10", book_of(9), saving(10, CHANGED), with_header(with_record(book_of(9), 10, CHANGED), 10)},
        {"header_99_to_100", book_of(99), saving(100, CHANGED),
         with_header(with_record(book_of(99), 100, CHANGED), 100)},
        {"first_record_of_a_0_byte_file", "", saving(1, CHANGED), first_of_empty_file},
        {"import_of_three", book_of(8), importing(IMPORTED), with_imported(book_of(8), 8), false},
        {"import_98_to_101", book_of(98), importing(IMPORTED), with_imported(book_of(98), 98), false},
        {"records_rewritten_and_added", book_of(8), rewriting(), with_rewritten(book_of(8)), false},
        {"edit_through_a_link", book_of(8), saving(3, CHANGED), with_record(book_of(8), 3, CHANGED), true, true},
    };
}
// NOLINTEND(clang-analyzer-cplusplus.NewDeleteLeaks)

class SaveFaults : public ::testing::TestWithParam<SaveCase> {
protected:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
    // The path the save opens the phone book by.
    std::string saved_through = GetParam().through_a_link ? dir.file("elsewhere/" + std::string(DATA_FILE_NAME))
                                                          : path;

    void SetUp() override
    {
        if (!GetParam().through_a_link) return;
        std::filesystem::create_directory(dir.file("elsewhere"));
        std::filesystem::create_symlink(path, saved_through);
    }

    // The changing calls of a save that meets no fault.
    std::vector<std::string> steps_of_the_save()
    {
        write_bytes(path, GetParam().before);
        FaultySystem system;
        PhoneBookFile book(system);
        EXPECT_TRUE(book.open_phone_book(saved_through));
        system.arm(-1, Fault::NONE);
        EXPECT_TRUE(GetParam().save(book));
        EXPECT_EQ(read_bytes(path), GetParam().after);
        return system.trace();
    }

    // Opens the phone book as the next run would and checks that it holds the
    // old or the new contents wholly; true for the new ones.
    bool expect_whole_phone_book(const std::string& what)
    {
        PhoneBookFile book;
        const auto opened = book.open_phone_book(path);
        EXPECT_TRUE(opened) << what << ": " << opened.reason();
        book.close_phone_book();
        const std::string bytes = read_bytes(path);
        EXPECT_TRUE(bytes == GetParam().before || bytes == GetParam().after) << what << ": a mixed file";
        EXPECT_FALSE(std::filesystem::exists(journal_path_for(path))) << what << ": the journal stays";
        EXPECT_FALSE(std::filesystem::exists(journal_path_for(saved_through)))
            << what << ": a journal beside the link";
        return bytes == GetParam().after;
    }

    // Runs the open and the save in a child process that the fault may end.
    void run_killed_save(int step, Fault fault)
    {
        write_bytes(path, GetParam().before);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultySystem system;
            PhoneBookFile book(system);
            if (!book.open_phone_book(saved_through)) ::_exit(1);
            system.arm(step, fault);
            const bool failed = !GetParam().save(book);
            if (is_power_cut(fault)) system.cut_power(fault == Fault::TORN_POWER_CUT);  // once the save is done
            ::_exit(failed ? 2 : 0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), testing::KILLED_STATUS) << "the fault was never met";
    }
};

TEST_P(SaveFaults, EveryFailureLeavesTheOldContentsAndSaysSo)
{
    const std::vector<std::string> steps = steps_of_the_save();
    ASSERT_FALSE(steps.empty());
    int tried = 0;
    for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
        for (const Fault fault : FAILURES) {
            if (fault == Fault::SHORT_THEN_EIO &&
                steps[static_cast<std::size_t>(step)].find("write") == std::string::npos)
                continue;
            const std::string what = std::to_string(step) + " " + steps[static_cast<std::size_t>(step)] + ": " +
                                     testing::fault_name(fault);
            write_bytes(path, GetParam().before);
            FaultySystem system;
            PhoneBookFile book(system);
            ASSERT_TRUE(book.open_phone_book(saved_through));
            const RecordNumber before = book.last_record_number();
            system.arm(step, fault);
            const auto saved = GetParam().save(book);
            ++tried;

            // The running program and the disk agree, and the answer is true.
            const std::string bytes = read_bytes(path);
            const auto header = parse_header(bytes.substr(0, std::min<std::size_t>(bytes.size(), 65)));
            ASSERT_TRUE(std::holds_alternative<RecordNumber>(header)) << what;
            EXPECT_EQ(std::get<RecordNumber>(header), book.last_record_number()) << what;
            if (!saved) {
                EXPECT_EQ(bytes, GetParam().before) << what << " said \"" << saved.reason() << "\"";
                EXPECT_EQ(book.last_record_number(), before) << what;
                if (GetParam().from_the_form) {
                    EXPECT_NE(book.form_buffers()[0][0], '\0') << what << ": the form was emptied";
                }
            } else {
                EXPECT_EQ(bytes, GetParam().after) << what << " said it saved";
            }
            book.close_phone_book();
            EXPECT_EQ(expect_whole_phone_book(what), saved.ok()) << what;
        }
    }
    if (!HasFailure())
        std::cout << GetParam().name << ": " << steps.size() << " steps, " << tried << " failures, 0 records lost\n";
}

TEST_P(SaveFaults, KillAtAnyStepLeavesTheOldOrTheNewContentsWhole)
{
    const std::vector<std::string> steps = steps_of_the_save();
    int kills = 0;
    for (int step = 0; step <= static_cast<int>(steps.size()); ++step) {
        for (const Fault fault : KILLS) {
            if (step == static_cast<int>(steps.size()) && !is_power_cut(fault)) continue;
            const std::string what = std::to_string(step) + " " +
                                     (step < static_cast<int>(steps.size()) ? steps[static_cast<std::size_t>(step)]
                                                                            : std::string("end")) +
                                     ": " + testing::fault_name(fault);
            run_killed_save(step, fault);
            ++kills;
            expect_whole_phone_book(what);
        }
    }
    if (!HasFailure())
        std::cout << GetParam().name << ": " << kills << " kill points and power cuts, 0 records lost\n";
}

// A start-up that rolls back a save cut short can itself be cut short, at
// any step, and the next one still finds the old contents.
TEST_P(SaveFaults, KillDuringTheRollbackAtStartUp)
{
    const std::vector<std::string> steps = steps_of_the_save();
    // The last data write, with the journal whole beside it.
    int last_data_write = 0;
    for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
        if (steps[static_cast<std::size_t>(step)] == "pwrite") last_data_write = step;
    }
    int kills = 0;
    for (int recovery_step = 0;; ++recovery_step) {
        run_killed_save(last_data_write, Fault::KILL_AFTER);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultySystem system;
            system.arm(recovery_step, Fault::KILL_BEFORE);
            PhoneBookFile book(system);
            ::_exit(book.open_phone_book(path) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        if (WEXITSTATUS(status) != testing::KILLED_STATUS) {
            EXPECT_EQ(WEXITSTATUS(status), 0);
            break;  // the start-up ran to its end
        }
        ++kills;
        EXPECT_FALSE(expect_whole_phone_book("rollback step " + std::to_string(recovery_step)));
    }
    EXPECT_GT(kills, 0);
    if (!HasFailure())
        std::cout << GetParam().name << ": " << kills << " kill points in the rollback, 0 records lost\n";
}

INSTANTIATE_TEST_SUITE_P(Saves, SaveFaults, ::testing::ValuesIn(save_cases()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

}  // namespace
}  // namespace qlkp::phonebook
