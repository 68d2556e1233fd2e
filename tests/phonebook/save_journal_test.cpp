// The save journal's bytes: read back as written, and anything cut short or
// changed taken for no journal at all.
#include "phonebook/save_journal.h"

#include <gtest/gtest.h>

namespace qlkp::phonebook {
namespace {

const JournalContents SAVE_OF_RECORD_3{260, {{0, std::string(64, ' ') + '\0'}, {195, std::string(65, 'x')}}};

TEST(SaveJournal, ReadsBackAsWritten)
{
    for (const JournalContents& contents :
         {SAVE_OF_RECORD_3, JournalContents{0, {}}, JournalContents{65, {{0, std::string("\n\0\n", 3)}}}}) {
        EXPECT_EQ(parse_journal(journal_bytes(contents)), contents);
    }
}

// A crash while the journal is written leaves a part of it.
TEST(SaveJournal, EveryPartOfAJournalIsNone)
{
    const std::string bytes = journal_bytes(SAVE_OF_RECORD_3);
    for (std::size_t size = 0; size < bytes.size(); ++size)
        EXPECT_EQ(parse_journal(bytes.substr(0, size)), std::nullopt) << size << " bytes";
}

TEST(SaveJournal, AnyChangedByteMakesItNone)
{
    const std::string bytes = journal_bytes(SAVE_OF_RECORD_3);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string changed = bytes;
        changed[i] = static_cast<char>(changed[i] ^ 0x20);
        EXPECT_EQ(parse_journal(changed), std::nullopt) << "byte " << i;
    }
    EXPECT_EQ(parse_journal(bytes + "x"), std::nullopt);
}

TEST(SaveJournal, FitsOnlyAFileThatASaveCouldHaveMadeOfIt)
{
    EXPECT_TRUE(journal_fits(SAVE_OF_RECORD_3, 260));
    EXPECT_TRUE(journal_fits(SAVE_OF_RECORD_3, 325));   // the save appended a record
    EXPECT_FALSE(journal_fits(SAVE_OF_RECORD_3, 195));  // a save never shortens the file
    EXPECT_FALSE(journal_fits(JournalContents{100, {{65, std::string(65, 'x')}}}, 200));
}

TEST(SaveJournal, LivesBesideTheDataFile)
{
    EXPECT_EQ(journal_path_for("/home/ann/QLKP10.DAT"), "/home/ann/QLKP10.DAT-journal");
}

}  // namespace
}  // namespace qlkp::phonebook
