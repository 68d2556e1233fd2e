// Moving records between their slots and the form and page buffers.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>

#include <gtest/gtest.h>

#include "phonebook/phone_book_file.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

using testing::phone_book_bytes;
using testing::read_bytes;
using testing::slot_bytes;
using testing::write_bytes;

// Every test writes a phone book of known bytes with open_with, moves records with the book's
// load, read or save calls, and compares the buffers or the raw file with the bytes expected. Slot
// n starts at byte n * 65, after a 65-byte header, and holds 20 bytes of first name, 20 of last
// name and 25 of phone. Buffers are read as C strings, so fill blanks count as text. A successful
// save empties the form, so set_form comes before each one.
std::string text_of(const char* buffer) { return std::string(buffer); }

class RecordAccess : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
    PhoneBookFile book;

    void open_with(const std::string& bytes)
    {
        write_bytes(path, bytes);
        // The value is true when the open succeeded, despite its name; the reason is printed when
        // it is false.
        auto failure = book.open_phone_book(path);
        ASSERT_TRUE(failure) << failure.reason();
    }
    // Clearing comes first because string::copy writes no ending NUL: "Cy" over "Bob" would
    // otherwise read back as "Cyb". copy is told the text's length and not the buffer's, so
    // callers keep to 20, 20 and 25 characters.
    void set_form(const std::string& first, const std::string& last, const std::string& phone)
    {
        book.clear_form_buffers();
        auto& buffers = book.form_buffers();
        first.copy(buffers[0].data(), first.size());
        last.copy(buffers[1].data(), last.size());
        phone.copy(buffers[2].data(), phone.size());
    }
    std::string form(int i) const { return text_of(book.form_buffers()[static_cast<std::size_t>(i)].data()); }
};

TEST_F(RecordAccess, EmptyRecordIs65BlanksAndLoadsAsEmptyTexts)
{
    open_with(phone_book_bytes({}));
    set_form("", "", "");
    ASSERT_TRUE(book.save_record(1));
    EXPECT_EQ(read_bytes(path).substr(65), std::string(65, ' '));
    book.load_record(1);
    EXPECT_EQ(form(0), "");
    EXPECT_EQ(form(1), "");
    EXPECT_EQ(form(2), "");
}

TEST_F(RecordAccess, FullWidthFieldsFollowEachOtherDirectly)
{
    open_with(phone_book_bytes({}));
    // The widths are used up exactly, 20 + 20 + 25 = 65, so no blank parts the fields, and each
    // buffer needs room for a NUL beyond its field.
    const std::string first = "ABCDEFGHIJKLMNOPQRST";
    const std::string last = "abcdefghijklmnopqrst";
    const std::string phone = "0123456789012345678901234";
    set_form(first, last, phone);
    ASSERT_TRUE(book.save_record(1));
    EXPECT_EQ(read_bytes(path).substr(65), first + last + phone);
    book.load_record(1);
    EXPECT_EQ(form(0), first);
    EXPECT_EQ(form(1), last);
    EXPECT_EQ(form(2), phone);
}

TEST_F(RecordAccess, LoadRemovesTrailingBlanksOnly)
{
    // Blanks in front and inside have to survive, and so does the tab: only the blank after it is
    // cut.
    open_with(phone_book_bytes({{"  Ann Marie  ", " Smith", "555 12\t "}}));
    book.load_record(1);
    EXPECT_EQ(form(0), "  Ann Marie");
    EXPECT_EQ(form(1), " Smith");
    EXPECT_EQ(form(2), "555 12\t");
}

TEST_F(RecordAccess, ReadRecordFieldsKeepsTheFillBlanks)
{
    open_with(phone_book_bytes({{"Ann", "Smith", "555"}}));
    book.read_record_fields(1);
    EXPECT_EQ(form(0), "Ann" + std::string(17, ' '));
    EXPECT_EQ(form(1), "Smith" + std::string(15, ' '));
    EXPECT_EQ(form(2), "555" + std::string(22, ' '));
}

TEST_F(RecordAccess, SaveEmptiesTheFormBuffers)
{
    open_with(phone_book_bytes({}));
    set_form("Ann", "Smith", "555");
    ASSERT_TRUE(book.save_record(1));
    // form() would stop at the first NUL and miss leftovers behind it, so each byte is looked at.
    for (const auto& buffer : book.form_buffers())
        EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\0'; }));
}

TEST_F(RecordAccess, SlotPastTheEndOfAShortFileReadsBlankAndLaterSavesLand)
{
    // The header says 3 records; the file holds one and a half.
    std::string bytes = testing::header_for(3) + slot_bytes({"Ann", "Smith", "555"}) +
                        slot_bytes({"Bob", "Jones", "1"}).substr(0, 30);
    // The file is 65 + 65 + 30 = 160 bytes long. Slot 2 thus keeps its first name and 10 bytes of
    // its last name, enough for "Jones", but loses the phone "1"; slot 3 would start at byte 195
    // and is missing altogether.
    open_with(bytes);
    book.load_record(2);
    EXPECT_EQ(form(0), "Bob");
    EXPECT_EQ(form(1), "Jones");  // the missing part reads as blanks
    EXPECT_EQ(form(2), "");
    book.load_record(3);
    EXPECT_EQ(form(0), "");
    book.read_row(3, 0);
    EXPECT_EQ(text_of(book.page_buffer()[0].first_name.data()), std::string(20, ' '));

    set_form("Cy", "Young", "7");
    ASSERT_TRUE(book.save_record(3));
    book.load_record(1);
    EXPECT_EQ(form(0), "Ann");
    EXPECT_EQ(read_bytes(path).substr(3 * 65), slot_bytes({"Cy", "Young", "7"}));
    set_form("Dee", "Four", "4");
    ASSERT_TRUE(book.save_record(4));
    EXPECT_EQ(book.last_record_number(), 4);
    EXPECT_EQ(read_bytes(path).substr(0, 62), "14" + std::string(60, ' '));
}

TEST_F(RecordAccess, AllRecordsAreReadInOneReadWithBlanksPastTheEnd)
{
    // The header says 3 records; the file holds one and a half.
    open_with(testing::header_for(3) + slot_bytes({"Ann", "Smith", "555"}) +
              slot_bytes({"Bob", "Jones", "1"}).substr(0, 30));
    const auto records = book.read_all_records();
    ASSERT_TRUE(records) << records.reason();
    ASSERT_EQ(records->size(), 3U);
    const auto as_text = [](const RecordSlot& slot) { return std::string(slot.begin(), slot.end()); };
    EXPECT_EQ(as_text((*records)[0]), slot_bytes({"Ann", "Smith", "555"}));
    EXPECT_EQ(as_text((*records)[1]), slot_bytes({"Bob", "Jones", ""}));
    EXPECT_EQ(as_text((*records)[2]), std::string(65, ' '));
}

TEST_F(RecordAccess, SavePastTheEndOfAShortFileFillsTheMissingSlotsWithBlanks)
{
    open_with(testing::header_for(3) + slot_bytes({"Ann", "Smith", "555"}));
    set_form("Dee", "Four", "4");
    ASSERT_TRUE(book.save_record(4));
    const std::string bytes = read_bytes(path);
    // Slot 4 starts at byte 260 but the file ended at 130, so the save has to write slots 2 and 3
    // as well: a gap left by seeking would read as NUL bytes, not blanks.
    ASSERT_EQ(bytes.size(), 65u * 5);
    EXPECT_EQ(bytes.substr(65, 65), slot_bytes({"Ann", "Smith", "555"}));
    EXPECT_EQ(bytes.substr(2 * 65, 2 * 65), std::string(2 * 65, ' '));
    EXPECT_EQ(bytes.substr(4 * 65), slot_bytes({"Dee", "Four", "4"}));
}

TEST_F(RecordAccess, ReadRowFillsOneRowAsStored)
{
    open_with(phone_book_bytes({{"Ann", "Smith", "555"}, {"Bob", "Jones", "777"}}));
    book.read_row(2, 5);
    const PageRow& row = book.page_buffer()[5];
    EXPECT_EQ(text_of(row.first_name.data()), "Bob" + std::string(17, ' '));
    EXPECT_EQ(text_of(row.last_name.data()), "Jones" + std::string(15, ' '));
    EXPECT_EQ(text_of(row.phone.data()), "777" + std::string(22, ' '));
}

TEST_F(RecordAccess, ClearPageBufferEmptiesTheNamesButKeepsThePhones)
{
    open_with(phone_book_bytes({{"Ann", "Smith", "555"}}));
    book.read_row(1, 0);
    book.clear_page_buffer();
    const PageRow& row = book.page_buffer()[0];
    EXPECT_EQ(text_of(row.first_name.data()), "");
    EXPECT_EQ(text_of(row.last_name.data()), "");
    // A cleared row still holds the phone of the record read before, so its names show that it is
    // empty and its phone does not.
    EXPECT_EQ(text_of(row.phone.data()), "555" + std::string(22, ' '));
}

// A file size limit makes the write fail for real. Run in a child so the
// limit and the ignored signal stay there.
// Records read ahead for a page or a search never outlive what is on disk:
// a save and a reopen on another file both read afresh.
TEST_F(RecordAccess, RecordsReadAheadFollowSavesAndReopening)
{
    open_with(phone_book_bytes(testing::numbered_entries(3)));
    book.read_ahead(1, 3);
    set_form("Changed", "Name", "000");
    ASSERT_TRUE(book.save_record(2));
    book.load_record(2);
    EXPECT_EQ(form(0), "Changed");

    book.read_ahead(1, 3);
    book.close_phone_book();
    open_with(phone_book_bytes({{"Other", "Book", "111"}, {"Second", "Book", "222"}}));
    book.load_record(1);
    EXPECT_EQ(form(0), "Other");
    // The new book has two records and the closed one had three, so a name found for record 3
    // could only be left over from the closed book.
    book.read_row(3, 0);
    EXPECT_EQ(text_of(book.page_buffer()[0].first_name.data()).find("First"), std::string::npos);
}

TEST_F(RecordAccess, FailedSaveKeepsBuffersLastRecordNumberAndFile)
{
    const std::string before = phone_book_bytes({{"Ann", "Smith", "555"}});
    open_with(before);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The signal's default action would end the process; once it is ignored, a write past the
        // limit fails with an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        // before is 130 bytes long, so the limit is 140, while slot 2 needs bytes 130 to 194 and
        // cannot fit.
        const rlimit limit{static_cast<rlim_t>(before.size() + 10), static_cast<rlim_t>(before.size() + 10)};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        set_form("Bob", "Jones", "777");
        const auto failure = book.save_record(2);
        // Failed expectations in the child would not reach the parent's test result, so all
        // conditions are joined into the exit status. _exit also skips destructors and the rest of
        // the test run, which belong to the parent.
        const bool kept = !failure && !failure.reason().empty() && book.last_record_number() == 1 &&
                          form(0) == "Bob" && form(1) == "Jones" && form(2) == "777" && read_bytes(path) == before;
        ::_exit(kept ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_bytes(path), before);
}

}  // namespace
}  // namespace qlkp::phonebook
