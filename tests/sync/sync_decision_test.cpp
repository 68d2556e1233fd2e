// The three-way decision of a sync over every combination of what the
// state, the record and the card hold, with and without a preferred side.
#include <gtest/gtest.h>

#include "support/phone_book_fixture.h"
#include "support/sync_fixture.h"
#include "sync/sync_decision.h"

namespace qlkp::exchange {
namespace {

using testing::record_slot_of;

const SyncSide NONE;
const SyncSide OLD = record_slot_of({"Anne", "Smith", "111"});
const SyncSide MINE = record_slot_of({"Anne", "Smith", "222"});     // as the phone book changed it
const SyncSide THEIRS = record_slot_of({"Anne", "Smythe", "111"});  // as the vdir changed it

constexpr Preference NEITHER = Preference::NONE;
constexpr Preference BOOK = Preference::PHONE_BOOK;
constexpr Preference VDIR = Preference::VDIR;

struct Case {
    const char* what = "";
    SyncSide state;
    SyncSide record;
    SyncSide card;
    SyncAction neither = SyncAction::NOTHING;  // without --prefer
    SyncAction book = SyncAction::NOTHING;     // --prefer=phonebook
    SyncAction vdir = SyncAction::NOTHING;     // --prefer=vdir
};

TEST(SyncDecision, EveryCombinationOfStateRecordAndCard)
{
    using A = SyncAction;
    const Case cases[] = {
        // In step.
        {"unchanged", OLD, OLD, OLD, A::NOTHING, A::NOTHING, A::NOTHING},
        {"the same change on both sides", OLD, MINE, MINE, A::REMEMBER, A::REMEMBER, A::REMEMBER},
        {"never synced, and the same", NONE, MINE, MINE, A::REMEMBER, A::REMEMBER, A::REMEMBER},
        {"gone on both sides", OLD, NONE, NONE, A::FORGET, A::FORGET, A::FORGET},
        {"nothing anywhere", NONE, NONE, NONE, A::NOTHING, A::NOTHING, A::NOTHING},
        // One side changed.
        {"changed only in the phone book", OLD, MINE, OLD, A::CARD_FROM_RECORD, A::CARD_FROM_RECORD,
         A::CARD_FROM_RECORD},
        {"changed only in the vdir", OLD, OLD, THEIRS, A::RECORD_FROM_CARD, A::RECORD_FROM_CARD, A::RECORD_FROM_CARD},
        {"new in the vdir", NONE, NONE, THEIRS, A::NEW_RECORD, A::NEW_RECORD, A::NEW_RECORD},
        {"new in the phone book", NONE, MINE, NONE, A::NEW_CARD, A::NEW_CARD, A::NEW_CARD},
        {"blanked in the phone book", OLD, NONE, OLD, A::REMOVE_CARD, A::REMOVE_CARD, A::REMOVE_CARD},
        {"removed from the vdir", OLD, OLD, NONE, A::BLANK_RECORD, A::BLANK_RECORD, A::BLANK_RECORD},
        // Conflicts.
        {"changed on both sides, differently", OLD, MINE, THEIRS, A::CONFLICT, A::CARD_FROM_RECORD,
         A::RECORD_FROM_CARD},
        {"blanked in the phone book, changed in the vdir", OLD, NONE, THEIRS, A::CONFLICT, A::REMOVE_CARD,
         A::NEW_RECORD},
        {"changed in the phone book, removed from the vdir", OLD, MINE, NONE, A::CONFLICT, A::NEW_CARD,
         A::BLANK_RECORD},
        {"never synced, and different", NONE, MINE, THEIRS, A::CONFLICT, A::CARD_FROM_RECORD, A::RECORD_FROM_CARD},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decide_sync(c.state, c.record, c.card, NEITHER), c.neither) << c.what;
        EXPECT_EQ(decide_sync(c.state, c.record, c.card, BOOK), c.book) << c.what << ", --prefer=phonebook";
        EXPECT_EQ(decide_sync(c.state, c.record, c.card, VDIR), c.vdir) << c.what << ", --prefer=vdir";
    }
}

TEST(SyncDecision, SaysWhyAConflictIsOne)
{
    EXPECT_STREQ(conflict_reason(OLD, MINE, THEIRS), "changed both in the phone book and in the card");
    EXPECT_STREQ(conflict_reason(OLD, NONE, THEIRS), "blanked in the phone book and changed in the card");
    EXPECT_STREQ(conflict_reason(OLD, MINE, NONE), "changed in the phone book and its card removed");
    EXPECT_STREQ(conflict_reason(NONE, MINE, THEIRS), "the record and the card differ, and they were never in step");
}

TEST(SyncDecision, ComparesRecordsAsCardsWouldImportThem)
{
    // What follows a zero byte in a field, and blanks at its end, are no part of it.
    phonebook::RecordSlot stored = *OLD;
    stored[4] = '\0';
    stored[5] = 'x';
    EXPECT_EQ(record_side(stored), OLD);
    phonebook::RecordSlot blank;
    blank.fill(' ');
    EXPECT_EQ(record_side(blank), NONE);
    blank[0] = '\0';
    blank[1] = 'x';
    EXPECT_EQ(record_side(blank), NONE);
}

}  // namespace
}  // namespace qlkp::exchange
