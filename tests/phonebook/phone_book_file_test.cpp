// Opening the data file, its lock, and header rewrites, against byte
// fixtures on disk.
#include "phonebook/phone_book_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "phonebook/save_journal.h"
#include "support/faulty_system.h"
#include "support/journal_fixture.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::phone_book_bytes;
using testing::read_bytes;
using testing::slot_bytes;
using testing::write_bytes;

// One character for the count of digits, then the number itself: 1 and 0 mean no records. With 62
// spaces and a zero byte that makes 65 bytes, the size of every slot.
const std::string EMPTY_PHONE_BOOK = std::string("10") + std::string(62, ' ') + std::string(1, '\0');

class PhoneBookFileTest : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
    // Declared after dir, so it is destroyed first, while the directory object still exists.
    PhoneBookFile book;

    void open_ok()
    {
        // A failed ASSERT leaves only this helper, not the test that called it; the test runs on
        // with the failure recorded.
        auto failure = book.open_phone_book(path);
        ASSERT_TRUE(failure) << failure.reason();
    }
    void set_form(const std::string& first, const std::string& last, const std::string& phone)
    {
        auto& buffers = book.form_buffers();
        // The copies below write only as many characters as each text has, so without clearing,
        // the end of a longer earlier text would stay behind. Each text must fit its buffer, as
        // nothing here checks the length.
        book.clear_form_buffers();
        first.copy(buffers[0].data(), first.size());
        last.copy(buffers[1].data(), last.size());
        phone.copy(buffers[2].data(), phone.size());
    }
    void save_ok(RecordNumber n)
    {
        auto failure = book.save_record(n);
        ASSERT_TRUE(failure) << failure.reason();
    }
};

TEST_F(PhoneBookFileTest, FirstRunCreatesTheEmptyPhoneBook)
{
    open_ok();
    EXPECT_EQ(book.last_record_number(), 0);
    EXPECT_EQ(read_bytes(path), EMPTY_PHONE_BOOK);
}

TEST_F(PhoneBookFileTest, ExistingFileOpensUnchanged)
{
    const std::string bytes = phone_book_bytes({{"Ann", "Smith", "555-1234"}, {"Bob", "Jones", "555-9876"}});
    write_bytes(path, bytes);
    open_ok();
    EXPECT_EQ(book.last_record_number(), 2);
    // Closed before comparing, so that a write made on closing would show as well.
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path), bytes);
}

TEST_F(PhoneBookFileTest, ZeroByteFileStaysAndFirstSaveWritesSlotThenHeaderStart)
{
    write_bytes(path, "");
    open_ok();
    EXPECT_EQ(book.last_record_number(), 0);
    // Opening must not fill in the header of an empty file; it appears only with the first save.
    EXPECT_EQ(read_bytes(path), "");
    set_form("Ann", "Smith", "555");
    save_ok(1);
    const std::string bytes = read_bytes(path);
    // Two slots of 65 bytes: the header's place, then record 1 from offset 65. Only 62 bytes of
    // the header are written, so offsets 62 to 64 are a gap, which reads back as zero bytes.
    ASSERT_EQ(bytes.size(), 130u);
    EXPECT_EQ(bytes.substr(0, 62), "11" + std::string(60, ' '));
    EXPECT_EQ(bytes.substr(62, 3), std::string(3, '\0'));  // never written
    EXPECT_EQ(bytes.substr(65), slot_bytes({"Ann", "Smith", "555"}));
}

// A book of before records gets record saved, which is before + 1 in each case, so that the save
// appends and the header has to change.
struct RewriteCase {
    int before;
    int saved;
    std::string header;  // the whole slot 0 afterwards
};

class HeaderRewrite : public PhoneBookFileTest, public ::testing::WithParamInterface<RewriteCase> {};

TEST_P(HeaderRewrite, NewRecordRewritesTheHeaderOnly)
{
    const RewriteCase& c = GetParam();
    const std::string before = phone_book_bytes(testing::numbered_entries(c.before));
    write_bytes(path, before);
    open_ok();
    set_form("New", "Record", "1");
    save_ok(static_cast<RecordNumber>(c.saved));
    EXPECT_EQ(book.last_record_number(), c.saved);
    const std::string after = read_bytes(path);
    // Slot 0 is the header, so a book whose last record is n takes n + 1 slots: 11 slots, or 715
    // bytes, after record 10 is saved.
    ASSERT_EQ(after.size(), static_cast<std::size_t>(65 * (c.saved + 1)));
    EXPECT_EQ(after.substr(0, 65), c.header);
    EXPECT_EQ(after.substr(65, before.size() - 65), before.substr(65));  // slot 1 on untouched
}

// Each case needs a header of another shape. Going from 9 to 10 changes the digit count from 1 to
// 2, giving 210, and from 99 to 100 gives 3100. The first two keep the zero byte at the end of the
// slot; in the third, spaces run through to byte 65.
INSTANTIATE_TEST_SUITE_P(Digits, HeaderRewrite,
                         ::testing::Values(RewriteCase{0, 1, "11" + std::string(62, ' ') + std::string(1, '\0')},
                                           RewriteCase{9, 10, "210" + std::string(61, ' ') + std::string(1, '\0')},
                                           RewriteCase{99, 100, "3100" + std::string(61, ' ')}));

TEST_F(PhoneBookFileTest, SavingAnExistingRecordLeavesHeaderAndLength)
{
    write_bytes(path, phone_book_bytes(testing::numbered_entries(7)));
    open_ok();
    set_form("Changed", "Name", "0");
    save_ok(3);
    const std::string after = read_bytes(path);
    // Seven records and the header make 8 slots; a save that appended instead of overwriting would
    // make it longer.
    EXPECT_EQ(after.size(), 65u * 8);
    EXPECT_EQ(after.substr(0, 65), testing::header_for(7));
    // Record n begins at n times 65, so record 3 lies at offset 195.
    EXPECT_EQ(after.substr(3 * 65, 65), slot_bytes({"Changed", "Name", "0"}));
    EXPECT_EQ(book.last_record_number(), 7);
}

struct DamagedCase {
    std::string header;
};

class DamagedHeaderTest : public PhoneBookFileTest, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(DamagedHeaderTest, IsRefusedAndTheFileStays)
{
    // The damaged start is padded with spaces to a whole slot and followed by a sound record, so
    // only the header's content can be the cause of the refusal.
    const std::string bytes = GetParam().header + std::string(65 - GetParam().header.size(), ' ') +
                              slot_bytes({"Ann", "Smith", "555"});
    write_bytes(path, bytes);
    auto failure = book.open_phone_book(path);
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.reason().find(path), std::string::npos) << failure.reason();
    EXPECT_FALSE(book.is_open());
    EXPECT_EQ(read_bytes(path), bytes);
}

// 7123 has a digit count outside 1 to 3. 3501 is well formed but speaks of 501 records where the
// file holds one. 2a5 promises two digits and has a letter among them.
INSTANTIATE_TEST_SUITE_P(Headers, DamagedHeaderTest,
                         ::testing::Values(DamagedCase{"7123"}, DamagedCase{"3501"}, DamagedCase{"2a5"}));

TEST_F(PhoneBookFileTest, DirectoryInItsPlaceIsRefused)
{
    std::filesystem::create_directory(path);
    auto failure = book.open_phone_book(path);
    ASSERT_FALSE(failure);
    // Finding the text at position 0 means the reason starts with it; what follows the colon is
    // left open.
    EXPECT_EQ(failure.reason().rfind("cannot open phone book " + path + ": ", 0), 0u) << failure.reason();
}

TEST_F(PhoneBookFileTest, LinkToNowhereInItsPlaceIsRefusedAndStays)
{
    // Neither the target nor its directory exists. The open must not take this for a first run and
    // create a book: the link stays, and nothing appears where it points.
    std::filesystem::create_symlink(dir.file("elsewhere/QLKP10.DAT"), path);
    auto failure = book.open_phone_book(path);
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.reason(), "cannot open phone book " + path + ": it is a symbolic link to " +
                                    dir.file("elsewhere/QLKP10.DAT") + ", which does not exist");
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_FALSE(std::filesystem::exists(dir.file("elsewhere")));
}

TEST_F(PhoneBookFileTest, LinkLoopInItsPlaceIsRefused)
{
    // The link points to itself, so resolving it never arrives at a file.
    std::filesystem::create_symlink(path, path);
    auto failure = book.open_phone_book(path);
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.reason().rfind("cannot open phone book " + path + ": ", 0), 0u) << failure.reason();
}

// No phone book was ever written whose first byte is not 1, 2 or 3.
TEST_F(PhoneBookFileTest, FileThatIsNotAPhoneBookIsRefusedUntouched)
{
    // Plain text, a digit count of 0, and a slot of zero bytes: the last two have the size of a
    // header, so it is the first byte that gives them away.
    for (const std::string& bytes :
         {std::string("Notes: call the plumber on Monday about the sink.\n") + std::string(100, 'x'),
          std::string("0") + std::string(64, ' '), std::string(65, '\0')}) {
        write_bytes(path, bytes);
        auto failure = book.open_phone_book(path);
        ASSERT_FALSE(failure);
        EXPECT_EQ(failure.reason(),
                  "the file " + path + " is not a phone book: it does not begin with the digit 1, 2 or 3");
        EXPECT_FALSE(book.is_open());
        EXPECT_EQ(read_bytes(path), bytes);
    }
}

TEST_F(PhoneBookFileTest, ShortPhoneBookOpensAsBefore)
{
    // A digit count with no digit after it, far shorter than a slot. It counts as an empty book,
    // and opening does not pad it.
    write_bytes(path, "1");
    open_ok();
    EXPECT_EQ(book.last_record_number(), 0);
    EXPECT_EQ(read_bytes(path), "1");
}

// What a crash leaves beside a phone book while record 2 of 2 was saved.
TEST_F(PhoneBookFileTest, SaveCutShortIsRolledBackByTheNextOpenAndOnlyByIt)
{
    const std::string before = phone_book_bytes({{"Ann", "Smith", "1"}, {"Bob", "Jones", "2"}});
    std::string cut_short = before;
    // Record 2 starts at 2 times 65, or 130. The replacement is 20 characters for 20, so the file
    // keeps its length and the rest of the record keeps its old bytes.
    cut_short.replace(130, 20, "Changed             ");  // the first name of record 2 only
    write_bytes(path, before);
    // Made while the file still holds the old bytes, which are what the rollback has to bring
    // back; the half-written bytes go to disk only afterwards.
    const std::string journal = testing::journal_of_save(path, {FileWrite{130, cut_short.substr(130)}});
    write_bytes(path, cut_short);
    write_bytes(journal_path_for(path), journal);

    PhoneBookFile reader;
    // Opening for reading may not repair the file, so it is refused and the half-written bytes
    // stay. The refused reader is still in scope at the next open, so it must not have kept a
    // lock.
    auto refused = reader.open_phone_book_for_reading(path);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.reason().find("cut short"), std::string::npos) << refused.reason();
    EXPECT_EQ(read_bytes(path), cut_short);

    open_ok();
    EXPECT_EQ(book.last_record_number(), 2);
    EXPECT_EQ(read_bytes(path), before);
    // The journal has to go once the old bytes are back, or a later open would roll back again,
    // over newer saves.
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(path)));
}

TEST_F(PhoneBookFileTest, JournalCutShortIsThrownAwayAndTheFileStays)
{
    const std::string bytes = phone_book_bytes({{"Ann", "Smith", "1"}});
    write_bytes(path, bytes);
    const std::string journal = testing::journal_of_save(path, {FileWrite{65, std::string(65, 'x')}});
    // Without its last 3 bytes the journal is incomplete. It must neither be applied nor keep the
    // book from opening.
    write_bytes(journal_path_for(path), journal.substr(0, journal.size() - 3));
    open_ok();
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(path)));
}

// The journal holds the old bytes of the book, so no one may read it who
// may not read the book; its owner always may. Its group may write it only
// where the book's group may, and is the journal's: a journal writable by
// another group would be refused after a crash.
TEST_F(PhoneBookFileTest, JournalHasTheDataFilesPermissions)
{
    constexpr gid_t OTHER_GROUP = 65534;
    // The journal gets the book's mode with two exceptions: its owner can always write, so 0400
    // gives 0600, and the group loses its write bit when the book belongs to another group, so
    // 0660 gives 0640.
    const struct {
        mode_t book;
        bool other_group;
        mode_t journal;
    } cases[] = {
        {0600, false, 0600}, {0640, false, 0640}, {0400, false, 0600}, {0660, false, 0660}, {0660, true, 0640}};
    // With no mask the modes come out exactly as the code under test asks for them. The mask
    // belongs to the whole process, so the old one is put back after the loop.
    const mode_t old_mask = ::umask(0);
    for (const auto& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.book) + (c.other_group ? ", another group" : ""));
        // Only root can give the book another group.
        if (c.other_group && ::geteuid() != 0) continue;
        // Made anew: a read-only one could not be written again.
        std::filesystem::remove(path);
        write_bytes(path, phone_book_bytes(testing::numbered_entries(2)));
        testing::FaultySystem system;
        mode_t journal_mode = 0;
        // The journal is there only while a save runs, so its mode is looked up before each system
        // call and the last one seen is kept. If none was ever seen, the mode stays 0 and matches
        // no case.
        system.before_each_call([&](const char*) {
            struct stat status {};
            if (::lstat(journal_path_for(path).c_str(), &status) == 0) journal_mode = status.st_mode & 07777;
        });
        PhoneBookFile saving(system);
        ASSERT_TRUE(saving.open_phone_book(path));
        // Changed once the book is open, as only root could open a 0400
        // file for writing.
        ::chmod(path.c_str(), c.book);
        if (c.other_group) {
            ASSERT_EQ(::chown(path.c_str(), ::geteuid(), OTHER_GROUP), 0);
        }
        saving.form_buffers()[0][0] = 'Z';
        // The book has 2 records, so 3 is a new one.
        ASSERT_TRUE(saving.save_record(3));
        EXPECT_EQ(journal_mode, c.journal);
    }
    ::umask(old_mask);
}

TEST_F(PhoneBookFileTest, ReaderWritesNothingAndLeavesNoJournal)
{
    const std::string bytes = phone_book_bytes({{"Ann", "Smith", "1"}});
    write_bytes(path, bytes);
    ASSERT_TRUE(book.open_phone_book_for_reading(path));
    set_form("Zed", "", "");
    // For a book of one record, 2 would be the next number and a valid save, so the refusal comes
    // from having opened for reading.
    EXPECT_FALSE(book.save_record(2));
    EXPECT_EQ(read_bytes(path), bytes);
    EXPECT_FALSE(std::filesystem::exists(journal_path_for(path)));
}

TEST_F(PhoneBookFileTest, SecondOpenWhileLockedIsRefusedAsInUse)
{
    open_ok();
    // Both objects live in one process, so the lock must tell apart two opens of the file, not
    // just two processes.
    PhoneBookFile second;
    auto failure = second.open_phone_book(path);
    ASSERT_FALSE(failure);
    EXPECT_NE(failure.reason().find(testing::in_use_by_this_process()), std::string::npos) << failure.reason();
    book.close_phone_book();
    // The same object that was refused opens the book once the lock is free, so a refusal leaves
    // it usable.
    EXPECT_TRUE(second.open_phone_book(path));
}

TEST_F(PhoneBookFileTest, DataFileIsClosedOnExec)
{
    open_ok();
    int descriptors_of_the_file = 0;
    bool found_open_without_cloexec = false;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The links in /proc hold resolved paths, hence the canonical form of path. If a link
        // cannot be read, the result is an empty path, which matches nothing and is passed over.
        if (std::filesystem::read_symlink(entry.path(), error) != std::filesystem::canonical(path)) continue;
        ++descriptors_of_the_file;
        const int fd = std::stoi(entry.path().filename().string());
        // A descriptor without this flag would pass to any program the process starts with exec,
        // and would keep the file open there.
        if ((::fcntl(fd, F_GETFD) & FD_CLOEXEC) == 0) found_open_without_cloexec = true;
    }
    // Exactly one also proves that the loop found the file; with none found, the check of the flag
    // below would pass without having tested anything.
    EXPECT_EQ(descriptors_of_the_file, 1);
    EXPECT_FALSE(found_open_without_cloexec);
}

}  // namespace
}  // namespace qlkp::phonebook
