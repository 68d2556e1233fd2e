// The save journal's bytes: read back as written, anything cut short or
// changed taken for no journal at all, and a journal judged by the data file
// beside it: rolled back only over the file and the state it was written for.
#include "phonebook/save_journal.h"

#include <gtest/gtest.h>

#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

// A data file as it stands: device 8, the given inode, these bytes.
DataFileState state_of(const std::string& bytes, std::uint64_t inode = 4242)
{
    // The size is the full length of the bytes, while the kept bytes stop at PHONE_BOOK_BYTES, so
    // a state longer than a phone book would still report its true length. A case that should look
    // like another file passes its own inode; the default is the one that the journals in these
    // tests are tied to.
    return DataFileState{8, inode, static_cast<off_t>(bytes.size()), bytes.substr(0, PHONE_BOOK_BYTES), 0, 0600};
}

// A header of 65 bytes and three slots of 65 make 260 bytes, with record n starting at 65 * n:
// record 1 at 65, record 2 at 130, record 3 at 195. The offsets written out in the tests below
// rest on this layout.
const std::string THREE_RECORDS = testing::phone_book_bytes(testing::numbered_entries(3));
// This must stay below THREE_RECORDS: the lambda runs during static initialization, which follows
// the order of definition within a file, and it copies that string.
const std::string RECORD_2_CHANGED = [] {
    std::string bytes = THREE_RECORDS;
    // Bytes 130 to 194 are the slot of record 2. The replacement is one whole slot, so the length
    // stays 260 and nothing after it moves.
    bytes.replace(130, 65, testing::slot_bytes({"Changed", "Name", "0"}));
    return bytes;
}();

// The journal of the save that changes record 2 of THREE_RECORDS.
JournalContents save_of_record_2()
{
    // One write, all of it below the end of the file, so the journal holds 65 old bytes and 65 new
    // ones and the save leaves the length as it was.
    return journal_for(state_of(THREE_RECORDS), {FileWrite{130, RECORD_2_CHANGED.substr(130, 65)}});
}

TEST(SaveJournal, HoldsEachWriteAndWhatItOverwritesBelowTheFilesLength)
{
    // Three writes against a file of 260 bytes, one for each way to meet its end: 0 to 61 lies
    // inside, 195 to 324 crosses it, and 390 to 454 starts beyond it. The writes leave a gap from
    // 325 to 389 that no region covers.
    const JournalContents journal = journal_for(state_of(THREE_RECORDS), {FileWrite{0, std::string(62, '4')},
                                                                          FileWrite{195, std::string(130, 'x')},
                                                                          FileWrite{390, std::string(65, 'y')}});
    EXPECT_EQ(journal.file, tie_of(state_of(THREE_RECORDS)));
    // The count has to stop the test when it is wrong, since the lines below index into the
    // vector.
    ASSERT_EQ(journal.regions.size(), 3u);
    EXPECT_EQ(journal.regions[0], (SavedRegion{0, THREE_RECORDS.substr(0, 62), std::string(62, '4')}));
    // The part below the old end, and none of a write beyond it.
    EXPECT_EQ(journal.regions[1], (SavedRegion{195, THREE_RECORDS.substr(195), std::string(130, 'x')}));
    EXPECT_EQ(journal.regions[2], (SavedRegion{390, "", std::string(65, 'y')}));
    // The length after the save is the furthest end of a write, 390 + 65 = 455, not the old length
    // plus the bytes written.
    EXPECT_EQ(size_after(journal), 455);
}

TEST(SaveJournal, ReadsBackAsWritten)
{
    // Beside a usual save, the contents are a journal without writes, old and new bytes holding
    // line ends and NULs, and a long write listed before one at a lower offset. The bytes must
    // therefore be found by their stated lengths rather than by searching for a line end, and the
    // order of the writes must be kept. The strings with NULs are built with explicit lengths
    // because a plain literal would end at the first NUL.
    for (const JournalContents& contents :
         {save_of_record_2(), JournalContents{tie_of(state_of("")), {}},
          JournalContents{{1, 2, 65, 3}, {{0, std::string("\n\0\n", 3), std::string("ab\n\0", 4)}}},
          JournalContents{{1, 2, 0, 3}, {{65, "", std::string(32500, 'z')}, {0, "", std::string(65, '1')}}}}) {
        const auto parsed = parse_journal(journal_bytes(contents));
        // A refused journal has no contents to compare, so the test stops here and prints the
        // reason before the result is dereferenced.
        ASSERT_TRUE(parsed) << parsed.reason();
        EXPECT_EQ(*parsed, contents);
    }
}

// The largest save, a whole phone book written over a whole phone book,
// fits a journal.
TEST(SaveJournal, OfAWholePhoneBookFitsTheLimit)
{
    const std::string full = testing::phone_book_bytes(testing::numbered_entries(MAX_RECORD_NUMBER));
    ASSERT_EQ(full.size(), PHONE_BOOK_BYTES);
    // The two writes cover the file from end to end, and since all of it lies below the old
    // length, each byte is held twice, once old and once new. The limit must thus leave room for
    // two phone books plus the text lines around them. Raising MAX_RECORD_NUMBER, or adding to
    // what a write records, can make this fail.
    const std::string bytes = journal_bytes(
        journal_for(state_of(full),
                    {FileWrite{65, std::string(PHONE_BOOK_BYTES - 65, 'w')}, FileWrite{0, full.substr(0, 65)}}));
    EXPECT_LE(bytes.size(), JOURNAL_SIZE_LIMIT);
    EXPECT_TRUE(parse_journal(bytes));
}

// A crash while the journal is written leaves a part of it: no journal to
// roll back, and one that may go, since the data file was not touched.
TEST(SaveJournal, EveryPartOfAJournalIsCutShort)
{
    const std::string bytes = journal_bytes(save_of_record_2());
    // The sizes run from nothing at all to the journal without its last byte. The full size is
    // left out because that is a whole journal.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        const std::string part = bytes.substr(0, size);
        EXPECT_FALSE(parse_journal(part)) << size << " bytes";
        // Failing to parse is not enough: the judgement must also tell a journal that broke off
        // from a file that was never one, which would be NOT_A_JOURNAL. The data file is the one
        // the journal was written for, so the part that names the file agrees with it wherever it
        // is present.
        EXPECT_EQ(judge_journal(part, state_of(THREE_RECORDS)).kind, JournalKind::CUT_SHORT) << size << " bytes";
        // Blocks a crash left unwritten may read as zeros.
        EXPECT_EQ(judge_journal(part + std::string(512, '\0'), state_of(THREE_RECORDS)).kind, JournalKind::CUT_SHORT)
            << size << " bytes and zeros";
    }
}

TEST(SaveJournal, AnyChangedByteMakesItNone)
{
    const std::string bytes = journal_bytes(save_of_record_2());
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        // Flipping one bit guarantees a different byte, whatever was there. In a letter this bit
        // is the case, so 'a' (0x61) becomes 'A' (0x41), which means a reader that ignored case in
        // the keywords or in the check sum would fail here. A line end (0x0A) becomes '*' (0x2A).
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_FALSE(parse_journal(changed)) << "byte " << i;
    }
    // The check sum line must also be the end: bytes that follow it make the whole refused, even
    // though everything before them is intact.
    EXPECT_FALSE(parse_journal(bytes + "x"));
}

// Numbers a save never writes, with a check sum that fits them: refused
// without adding them up (the sanitizer build stops on an overflow).
TEST(SaveJournal, ForgedNumbersAreRefused)
{
    // Parsing looks at no data file, so the values on the file line need not match one. The
    // accepted write at the end of this test uses the same head, which shows that the refusals
    // come from the write lines.
    const std::string head = "qlkp save journal 3\nfile 8 4242 260 0000000000000000\n";
    // After each "write" come the offset, the count of old bytes and the count of new bytes. The
    // first three make offset plus length pass the signed 64-bit maximum, and the fourth offset
    // does not fit that type at all. The others are small: a start at 32565, where the last
    // permitted write ends, a negative offset, more old bytes than new ones, and 32500 + 66 =
    // 32566, one byte too far.
    for (const std::string& write :
         {std::string("write 9223372036854775807 0 9223372036854775807\n"),
          std::string("write 65 9223372036854775807 9223372036854775807\n"),
          std::string("write 65 0 9223372036854775807\n"), std::string("write 18446744073709551615 0 1\n"),
          std::string("write 32565 0 1\n\nx\n"), std::string("write -1 0 1\n\nx\n"),
          std::string("write 65 2 1\nxx\nx\n"), std::string("write 32500 0 66\n\n") + std::string(66, 'x') + "\n"}) {
        const auto parsed = parse_journal(with_check_sum(head + write));
        EXPECT_FALSE(parsed) << write;
    }
    // The size on the file line has twenty digits and exceeds even an unsigned 64-bit number, so
    // it must be refused while it is being read, not wrapped into something smaller.
    EXPECT_FALSE(parse_journal(with_check_sum("qlkp save journal 3\nfile 8 4242 99999999999999999999 0\n")));
    // The counterpart to the refused 66 bytes: 32500 + 65 = 32565 ends exactly at the limit and is
    // accepted.
    EXPECT_TRUE(parse_journal(with_check_sum(head + "write 32500 0 65\n\n" + std::string(65, 'x') + "\n")));
}

// The journal is given as raw bytes, so a case can hold anything found on disk, and kind is the
// expected verdict over data. The name becomes part of the test's name, so it must be unique
// within the list and made of letters, digits and underscores.
struct JudgedCase {
    const char* name;
    std::string journal;
    DataFileState data;
    JournalKind kind;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// JudgedCase. Without it a failure would print the struct as a dump of its raw bytes.
void PrintTo(const JudgedCase& judged, std::ostream* out) { *out << judged.name; }

class JudgedJournal : public ::testing::TestWithParam<JudgedCase> {};

// The data file after the journal's rollback.
std::string rolled_back(const DataFileState& data, const JournalContents& journal)
{
    std::string bytes = data.first_bytes;
    for (const SavedRegion& region : journal.regions) {
        // A region without old bytes lay wholly beyond the old end, so there is nothing to put
        // back. Its offset may also be past the end of the file as it now stands, where replace
        // would throw std::out_of_range.
        if (!region.old_bytes.empty())
            bytes.replace(static_cast<std::size_t>(region.offset), region.old_bytes.size(), region.old_bytes);
    }
    // Cutting back to the old length is what undoes an append. After the save of record 4, 325
    // bytes become 260 again and the new slot is gone, though its region held nothing to restore.
    bytes.resize(static_cast<std::size_t>(journal.file.size));
    return bytes;
}

TEST_P(JudgedJournal, IsRolledBackOnlyOverItsOwnFileAsTheSaveLeftIt)
{
    const JournalJudgement judgement = judge_journal(GetParam().journal, GetParam().data);
    EXPECT_EQ(judgement.kind, GetParam().kind) << judgement.reason;
    // For a whole journal it is not enough that the kind is right: the contents handed over must
    // be those in the bytes, and applying them must give back the very file that the journal is
    // tied to.
    if (judgement.kind == JournalKind::WHOLE) {
        const auto parsed = parse_journal(GetParam().journal);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(judgement.contents, *parsed);
        // The rebuilt state takes state_of's default inode, so a case that expects WHOLE must use
        // that inode and device 8, or the ties will differ although the bytes are right.
        EXPECT_EQ(tie_of(state_of(rolled_back(GetParam().data, judgement.contents))), judgement.contents.file);
    } else if (judgement.kind != JournalKind::CUT_SHORT) {
        // The other kinds must explain themselves. CUT_SHORT is exempt, since such a journal calls
        // for no rollback.
        EXPECT_FALSE(judgement.reason.empty());
    }
}

std::string half_written()
{
    std::string bytes = THREE_RECORDS;
    // The first 30 bytes of the slot, 130 to 159, are new and the remaining 35 are still old, as
    // when a write stops partway through a record.
    bytes.replace(130, 30, RECORD_2_CHANGED.substr(130, 30));
    return bytes;
}

// A journal's bytes without the check sum line that ends them.
std::string unsealed(const JournalContents& contents)
{
    const std::string bytes = journal_bytes(contents);
    // The search runs from the end because the bytes of a record could themselves contain "check
    // ". What is returned still ends with a line end, so a case can append a write line by hand
    // and seal the result again with with_check_sum.
    return bytes.substr(0, bytes.rfind("check "));
}

std::string fifty_records() { return testing::phone_book_bytes(testing::numbered_entries(50)); }

// The journal of a save of record 1 into a phone book of one record.
std::string journal_of_one_record_book()
{
    // This book is 130 bytes long and has the same default inode as the book of fifty records it
    // is judged against, so only the size and the bytes can tell the two apart.
    const std::string one = testing::phone_book_bytes(testing::numbered_entries(1));
    return journal_bytes(journal_for(state_of(one), {FileWrite{65, testing::slot_bytes({"Ann", "", ""})}}));
}

// The save that adds record 4 to THREE_RECORDS: its slot, then the header.
const std::string FOUR_RECORDS = testing::phone_book_bytes(testing::numbered_entries(4));
std::string append_of_record_4()
{
    // The slot at 260 starts exactly at the old end, so its region has no old bytes, while the
    // header's region has all 65. The length after this save is 260 + 65 = 325, the most that a
    // file left by it can have.
    return journal_bytes(journal_for(state_of(THREE_RECORDS), {FileWrite{260, FOUR_RECORDS.substr(260, 65)},
                                                               FileWrite{0, FOUR_RECORDS.substr(0, 65)}}));
}

// The bytes with the given ones put at offset.
std::string changed(std::string bytes, std::size_t offset, const std::string& put)
{
    // The bytes put in take the place of as many old ones, so the length stays the same as long as
    // they end within the string.
    bytes.replace(offset, put.size(), put);
    return bytes;
}

// The cases expecting WHOLE have each byte under a write either old or new, or zero where the file
// was lengthened, and each byte elsewhere as it was. One byte that is neither, or a length beyond
// the save's end, makes it OF_AN_EARLIER_STATE: after the append 325 bytes pass and 390 do not.
// The cut journal of 80 bytes still includes its file line, so a different inode makes it
// NOT_A_JOURNAL instead of CUT_SHORT. The leading :: is needed because plain testing names the
// fixture's namespace here.
INSTANTIATE_TEST_SUITE_P(Journals, JudgedJournal,
                         ::
                             testing::Values(JudgedCase{"before_any_write", journal_bytes(save_of_record_2()),
                                                        state_of(THREE_RECORDS), JournalKind::WHOLE},
                                             JudgedCase{"record_half_written", journal_bytes(save_of_record_2()),
                                                        state_of(half_written()), JournalKind::WHOLE},
                                             JudgedCase{"record_written", journal_bytes(save_of_record_2()),
                                                        state_of(RECORD_2_CHANGED), JournalKind::WHOLE},
                                             JudgedCase{"record_half_written_each_byte_either",
                                                        journal_bytes(save_of_record_2()),
                                                        [] {
                                                            std::string bytes = THREE_RECORDS;
                                                            // Every second byte from 130 to 194 is new, 33 of
                                                            // the 65, and those between are old. No single point
                                                            // divides new from old, so a check that looked for
                                                            // one would wrongly refuse this file.
                                                            for (std::size_t at = 130; at < 195; at += 2)
                                                                bytes[at] = RECORD_2_CHANGED[at];
                                                            return state_of(bytes);
                                                        }(),
                                                        JournalKind::WHOLE},
                                             JudgedCase{"append_before_any_write", append_of_record_4(),
                                                        state_of(THREE_RECORDS), JournalKind::WHOLE},
                                             JudgedCase{"append_header_written", append_of_record_4(),
                                                        state_of(changed(THREE_RECORDS, 0,
                                                                         FOUR_RECORDS.substr(0, 65))),
                                                        JournalKind::WHOLE},
                                             JudgedCase{"append_slot_torn", append_of_record_4(),
                                                        state_of(FOUR_RECORDS.substr(0, 290)), JournalKind::WHOLE},
                                             JudgedCase{"append_lengthened_with_zeros", append_of_record_4(),
                                                        state_of(THREE_RECORDS + std::string(65, '\0')),
                                                        JournalKind::WHOLE},
                                             JudgedCase{"append_written", append_of_record_4(), state_of(FOUR_RECORDS),
                                                        JournalKind::WHOLE},
                                             // The first records unchanged, so the rollback alone would give back
                                             // what the journal was written for: the later records tell.
                                             JudgedCase{
                                                 "append_then_three_more", append_of_record_4(),
                                                 state_of(testing::phone_book_bytes(testing::numbered_entries(7))),
                                                 JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"append_then_zeros_beyond_it", append_of_record_4(),
                                                        state_of(FOUR_RECORDS + std::string(65, '\0')),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"append_then_the_new_record_edited", append_of_record_4(),
                                                        state_of(changed(FOUR_RECORDS, 260,
                                                                         testing::slot_bytes({"Edited",
                                                                                              "Since", "9"}))),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"append_then_record_1_edited", append_of_record_4(),
                                                        state_of(changed(FOUR_RECORDS,
                                                                         65, testing::slot_bytes({"Edited", "Since", "9"}))),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"record_then_saved_again", journal_bytes(save_of_record_2()),
                                                        state_of(changed(THREE_RECORDS, 130,
                                                                         testing::slot_bytes({"Saved", "Again",
                                                                                              "1"}))),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"record_then_record_1_saved", journal_bytes(save_of_record_2()),
                                                        state_of(changed(RECORD_2_CHANGED, 65,
                                                                         testing::slot_bytes({"Saved", "Since",
                                                                                              "1"}))),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"another_inode", journal_bytes(save_of_record_2()),
                                                        state_of(THREE_RECORDS, 4243), JournalKind::OF_ANOTHER_FILE},
                                             JudgedCase{"another_device", journal_bytes(save_of_record_2()),
                                                        DataFileState{9, 4242, 260, THREE_RECORDS, 0, 0600},
                                                        JournalKind::OF_ANOTHER_FILE},
                                             JudgedCase{"record_3_changed_since", journal_bytes(save_of_record_2()),
                                                        [] {
                                                            std::string bytes = RECORD_2_CHANGED;
                                                            // Byte 200 lies in record 3, outside the journal's
                                                            // one write at 130 to 194. A rollback would not
                                                            // restore it, so this single byte is enough to show
                                                            // that the file has moved on, even though record 2
                                                            // is just as the save left it.
                                                            bytes[200] = 'Q';
                                                            return state_of(bytes);
                                                        }(),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"file_shorter_since", journal_bytes(save_of_record_2()),
                                                        state_of(THREE_RECORDS.substr(0, 195)),
                                                        JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"of_one_record_over_fifty", journal_of_one_record_book(),
                                                        state_of(fifty_records()), JournalKind::OF_AN_EARLIER_STATE},
                                             JudgedCase{"earlier_version",
                                                        "qlkp save journal 1\nsize 130\ncheck 0123456789abcdef\n",
                                                        state_of(THREE_RECORDS), JournalKind::OF_AN_EARLIER_VERSION},
                                             JudgedCase{"earlier_version_without_the_new_bytes",
                                                        with_check_sum("qlkp save journal 2\nfile 8 4242 260 "
                                                                       "0123456789abcdef\nregion 130 65\n" +
                                                                       THREE_RECORDS.substr(130, 65) + "\n"),
                                                        state_of(RECORD_2_CHANGED),
                                                        JournalKind::OF_AN_EARLIER_VERSION},
                                             JudgedCase{"empty", "", state_of(THREE_RECORDS), JournalKind::CUT_SHORT},
                                             JudgedCase{"zeros", std::string(4096, '\0'), state_of(THREE_RECORDS),
                                                        JournalKind::CUT_SHORT},
                                             JudgedCase{"cut_short_of_another_file",
                                                        journal_bytes(save_of_record_2()).substr(0, 80),
                                                        state_of(THREE_RECORDS, 4243), JournalKind::NOT_A_JOURNAL},
                                             JudgedCase{"notes", "Call the plumber on Monday.\n",
                                                        state_of(THREE_RECORDS), JournalKind::NOT_A_JOURNAL},
                                             JudgedCase{"old_bytes_beyond_the_old_length",
                                                        with_check_sum(
                                                            unsealed(JournalContents{tie_of(state_of(THREE_RECORDS)),
                                                                                     {}}) +
                                                            "write 260 65 65\n" + std::string(65, 'x') + "\n" +
                                                            std::string(65, 'y') + "\n"),
                                                        state_of(THREE_RECORDS + std::string(65, 'x')),
                                                        JournalKind::NOT_A_JOURNAL},
                                             JudgedCase{
                                                 "old_bytes_missing_below_the_old_length",
                                                 with_check_sum(
                                                     unsealed(JournalContents{tie_of(state_of(THREE_RECORDS)), {}}) +
                                                     "write 130 0 65\n\n" + RECORD_2_CHANGED.substr(130, 65) + "\n"),
                                                 state_of(RECORD_2_CHANGED), JournalKind::NOT_A_JOURNAL},
                                             JudgedCase{
                                                 "writes_over_each_other",
                                                 journal_bytes(JournalContents{
                                                     tie_of(state_of(THREE_RECORDS)),
                                                     {{130, THREE_RECORDS.substr(130, 65), std::string(65, 'a')},
                                                      {160, THREE_RECORDS.substr(160, 65), std::string(65, 'b')}}}),
                                                 state_of(THREE_RECORDS), JournalKind::NOT_A_JOURNAL},
                                             JudgedCase{"too_large", std::string(JOURNAL_SIZE_LIMIT + 1, 'x'),
                                                        state_of(THREE_RECORDS), JournalKind::NOT_A_JOURNAL}),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

TEST(SaveJournal, LivesBesideTheDataFile)
{
    // The suffix goes after the whole name, extension included, so the journal stays in the data
    // file's own directory.
    EXPECT_EQ(journal_path_for("/home/ann/QLKP10.DAT"), "/home/ann/QLKP10.DAT-journal");
}

}  // namespace
}  // namespace qlkp::phonebook
