// The sync state file: what is written reads back the same, and every kind
// of damage is refused with the line it is on, never guessed at.
#include <gtest/gtest.h>

#include "support/phone_book_fixture.h"
#include "support/sync_fixture.h"
#include "sync/sync_state.h"

namespace qlkp::exchange {
namespace {

using testing::record_slot_of;

// The slot of Anne Smith, 555 1234, as the state file spells it: 65 bytes at two lower-case hex
// digits each, with the blanks that pad the fields. The damage cases cut pieces from it and count
// on its 130 digits.
const std::string ANNE_HEX =
    "416e6e6520202020202020202020202020202020536d69746820202020202020202020202020202035353520313233342020"
    "202020202020202020202020202020";

TEST(SyncState, WritesOneLinePerRecordInRecordOrderAndReadsItBack)
{
    SyncState state;
    // Pushed as 12, 3, 7, so the order of the text has to come from the writer. This entry has no
    // UID and no slot, and each of them is written as a lone hyphen.
    state.entries.push_back({12, "", "odd name %.vcf", std::nullopt});
    state.entries.push_back({3, "abc-1", "abc-1.vcf", record_slot_of({"Anne", "Smith", "555 1234"})});
    // A UID or file name that is itself a hyphen becomes %2D, or it would read back as an empty
    // one. The bytes 0x81 and 0xFF show that a slot is kept byte for byte.
    state.entries.push_back({7, "-", "-", record_slot_of({"\x81", "\xFF", ""})});
    const std::string text = sync_state_text(state);
    EXPECT_EQ(text, "qlkp-sync-state 1\n"
                    "3 abc-1 abc-1.vcf " +
                        ANNE_HEX +
                        "\n"
                        "7 %2D %2D 8120202020202020202020202020202020202020ff20202020202020202020202020202020202020"
                        "20202020202020202020202020202020202020202020202020\n"
                        "12 - odd%20name%20%25.vcf -\n");
    const auto read = parse_sync_state(text);
    ASSERT_TRUE(read) << read.reason();
    ASSERT_EQ(read->entries.size(), 3U);
    EXPECT_EQ(read->entries[0].record, 3);
    EXPECT_EQ(read->entries[0].slot, record_slot_of({"Anne", "Smith", "555 1234"}));
    EXPECT_EQ(read->entries[1].uid, "-");
    EXPECT_EQ(read->entries[1].file, "-");
    EXPECT_EQ(read->entries[2].uid, "");
    EXPECT_EQ(read->entries[2].file, "odd name %.vcf");
    EXPECT_FALSE(read->entries[2].slot);
    // Writing again what was read gives the same text, which also covers the fields not compared
    // one by one above.
    EXPECT_EQ(sync_state_text(*read), text);
}

TEST(SyncState, AStateOfNoRecordsIsTheHeadingAlone)
{
    EXPECT_EQ(sync_state_text({}), "qlkp-sync-state 1\n");
    const auto read = parse_sync_state("qlkp-sync-state 1\n");
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->entries.empty());
}

TEST(SyncState, RefusesDamageWithItsLine)
{
    const std::string good = "3 abc-1 abc-1.vcf " + ANNE_HEX + "\n";
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"", "line 1: the file is empty"},
        {"qlkp-sync-state 2\n", "line 1: not a qlkp-sync state of a version this program reads"},
        {"qlkp-sync-state 1", "line 1: the line has no end (cut short?)"},
        {"qlkp-sync-state 1\n" + good.substr(0, 40), "line 2: the line has no end (cut short?)"},
        {"qlkp-sync-state 1\n3 abc-1 abc-1.vcf\n", "line 2: not a record number, UID, file name and slot"},
        {"qlkp-sync-state 1\n3  abc-1 abc-1.vcf -\n", "line 2: not a record number, UID, file name and slot"},
        {"qlkp-sync-state 1\n0 a a.vcf -\n", "line 2: the record number is not one from 1 to 500"},
        {"qlkp-sync-state 1\n501 a a.vcf -\n", "line 2: the record number is not one from 1 to 500"},
        {"qlkp-sync-state 1\n03 a a.vcf -\n", "line 2: the record number is not one from 1 to 500"},
        {"qlkp-sync-state 1\n+3 a a.vcf -\n", "line 2: the record number is not one from 1 to 500"},
        {"qlkp-sync-state 1\n3 a%4 a.vcf -\n", "line 2: the UID is not well-formed"},
        {"qlkp-sync-state 1\n3 a%zz a.vcf -\n", "line 2: the UID is not well-formed"},
        {"qlkp-sync-state 1\n3 a ../a.vcf -\n", "line 2: the file name is not a card's"},
        {"qlkp-sync-state 1\n3 a .qlkp-sync-state -\n", "line 2: the file name is not a card's"},
        {"qlkp-sync-state 1\n3 a - -\n", "line 2: the file name is not a card's"},
        {"qlkp-sync-state 1\n3 a a.vcf 4142\n", "line 2: the slot is not 130 hex digits"},
        {"qlkp-sync-state 1\n3 a a.vcf " + ANNE_HEX.substr(0, 128) + "zz\n", "line 2: the slot is not 130 hex digits"},
        {"qlkp-sync-state 1\n" + good + "3 b b.vcf -\n", "line 3: record 3 is there twice"},
        {"qlkp-sync-state 1\n" + good + "4 b abc-1.vcf -\n", "line 3: the file abc-1.vcf is there twice"},
    };
    for (const auto& c : cases) {
        const auto read = parse_sync_state(c.text);
        // A reason belongs to a refusal, so a text that is accepted ends the test here.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.reason(), c.reason) << c.text;
    }
}

}  // namespace
}  // namespace qlkp::exchange
