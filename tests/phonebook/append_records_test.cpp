// Tests of appending many records at once and of the shared, read-only open.
#include <gtest/gtest.h>

#include <filesystem>

#include "phonebook/phone_book_file.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::phone_book_bytes;
using testing::read_bytes;
using testing::write_bytes;

// Fixes the slot type, so that the tests can pass a braced list of entries.
std::vector<RecordSlot> slots_of(const std::vector<testing::Entry>& entries)
{
    return testing::slots_of<RecordSlot>(entries);
}

// No phone book is made here: each test writes the file it needs, or leaves it missing on purpose.
// GoogleTest builds a new fixture for each test, so nothing carries over between them.
class AppendRecords : public ::testing::Test {
protected:
    // Declared first because path is built from it; members go in reverse order, so the book is
    // destroyed before its directory.
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
    PhoneBookFile book;
};

// The file ends as if qlkp had saved the records one after the other: the
// header's end byte included, across one, two and three digits.
TEST_F(AppendRecords, GivesTheFileThatSavingThemOneByOneGives)
{
    // As many entries as the largest cases need, 0 + 150 and 120 + 30; a new case whose sum is
    // greater would read past the end.
    const std::vector<testing::Entry> all = testing::numbered_entries(150);
    // 9 + 1 goes from one digit to two, 99 + 1 from two to three, and 8 + 95 ends at 103, crossing
    // both in one append.
    for (const auto& [before, added] :
         {std::pair{0, 1}, {0, 9}, {3, 7}, {9, 1}, {8, 95}, {99, 1}, {0, 150}, {120, 30}}) {
        SCOPED_TRACE(std::to_string(before) + " + " + std::to_string(added));
        write_bytes(path, phone_book_bytes({all.begin(), all.begin() + before}));
        ASSERT_TRUE(book.open_phone_book(path));
        const auto failure = book.append_records(slots_of({all.begin() + before, all.begin() + before + added}));
        EXPECT_TRUE(failure) << failure.reason();
        EXPECT_EQ(book.last_record_number(), before + added);
        // Closed before the bytes are compared, and because the next case writes and opens the
        // same path again.
        book.close_phone_book();
        EXPECT_EQ(read_bytes(path), phone_book_bytes({all.begin(), all.begin() + before + added}));
    }
}

TEST_F(AppendRecords, MoreThanFitAreRefusedWithNothingWritten)
{
    // With 499 records there is room for one more. The first of the two would fit, yet the append
    // is refused as a whole.
    const std::string before = phone_book_bytes(testing::numbered_entries(499));
    write_bytes(path, before);
    ASSERT_TRUE(book.open_phone_book(path));
    const auto failure = book.append_records(slots_of(testing::numbered_entries(2)));
    ASSERT_FALSE(failure);
    EXPECT_EQ(failure.reason(), "the phone book has room for only 1 more records");
    EXPECT_EQ(book.last_record_number(), 499);
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path), before);
}

TEST_F(AppendRecords, AFileShorterThanItsHeaderGetsBlankRecordsUpToTheNewOnes)
{
    // The header counts three records but none follow it. The new one becomes record 4, so three
    // records of spaces must fill the gap to keep it in its place.
    write_bytes(path, testing::header_for(3));
    ASSERT_TRUE(book.open_phone_book(path));
    ASSERT_TRUE(book.append_records(slots_of({{"Ann", "Lee", "1"}})));
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path),
              testing::header_for(4) + std::string(3 * RECORD_SIZE, ' ') + testing::slot_bytes({"Ann", "Lee", "1"}));
}

TEST_F(AppendRecords, AReadOnlyOpenWritesNothing)
{
    const std::string before = phone_book_bytes(testing::numbered_entries(2));
    write_bytes(path, before);
    ASSERT_TRUE(book.open_phone_book_for_reading(path));
    EXPECT_FALSE(book.append_records(slots_of({{"Ann", "Lee", "1"}})));
    // The refused append must leave the count in memory alone too, not just the file.
    EXPECT_EQ(book.last_record_number(), 2);
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path), before);
}

// Readers open beside each other and beside a writer, before it and after
// it; a second writer is still refused.
TEST_F(AppendRecords, ReadersOpenBesideWritersAndWritersStayApart)
{
    write_bytes(path, phone_book_bytes(testing::numbered_entries(2)));
    PhoneBookFile other_reader, writer, second_writer;
    ASSERT_TRUE(book.open_phone_book_for_reading(path));
    EXPECT_TRUE(other_reader.open_phone_book_for_reading(path));
    ASSERT_TRUE(writer.open_phone_book(path));
    // Both writers are in this one process, so the lock has to tell two open books apart, not just
    // two processes, and the reason must say so.
    const auto refused = second_writer.open_phone_book(path);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.reason().find(testing::in_use_by_this_process()), std::string::npos) << refused.reason();
    book.close_phone_book();
    other_reader.close_phone_book();

    ASSERT_TRUE(writer.append_records(slots_of({{"Cy", "New", "3"}})));
    // The writer is still open here: the reader must see the appended record without waiting for
    // the writer to close.
    ASSERT_TRUE(book.open_phone_book_for_reading(path));
    EXPECT_EQ(book.last_record_number(), 3);
    const auto records = book.read_all_records();
    ASSERT_TRUE(records) << records.reason();
    // The list counts from 0 and the records from 1, so index 2 is record 3, the one just
    // appended.
    EXPECT_EQ(std::string((*records)[2].begin(), (*records)[2].end()), testing::slot_bytes({"Cy", "New", "3"}));
}

TEST_F(AppendRecords, AReadOnlyOpenNeverMakesAPhoneBook)
{
    // Nothing has been written at path, so the file is missing when the reader tries to open it.
    const auto failure = book.open_phone_book_for_reading(path);
    ASSERT_FALSE(failure);
    // rfind from position 0 matches only at the start, so this checks the beginning of the message
    // and leaves the system's own wording after it open.
    EXPECT_EQ(failure.reason().rfind("cannot open phone book " + path + ": ", 0), 0u) << failure.reason();
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(AppendRecords, WritingRecordsRefusesNumbersOutsideTheBookOrTwiceWithNothingWritten)
{
    const std::string before = testing::phone_book_bytes(testing::numbered_entries(3));
    write_bytes(path, before);
    ASSERT_TRUE(book.open_phone_book(path));
    const RecordSlot slot = testing::slots_of<RecordSlot>({{"Ann", "Lee", "1"}}).front();
    // One number below the first record, one above the highest allowed, and one given twice.
    // Record 2 exists in this book of three, so in the last case the repeat alone is the reason
    // for the refusal.
    for (const std::vector<NumberedSlot>& records : std::vector<std::vector<NumberedSlot>>{
             {{0, slot}}, {{MAX_RECORD_NUMBER + 1, slot}}, {{2, slot}, {2, slot}}}) {
        EXPECT_FALSE(book.write_records(records));
    }
    // An empty list is no error: it succeeds and, as the checks below show, changes neither the
    // count nor the file.
    EXPECT_TRUE(book.write_records({}));
    EXPECT_EQ(book.last_record_number(), 3);
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace qlkp::phonebook
