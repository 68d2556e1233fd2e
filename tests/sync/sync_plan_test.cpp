// Plans of a sync as typed steps: another person typed over a record, one
// or two fields changed, the same person written otherwise on each side,
// new cards taken in by the order of their names (those without room
// summed up in one line), and the state written before the steps.
#include "sync/sync_plan.h"

#include <gtest/gtest.h>

#include "support/sync_sides_fixture.h"
#include "sync/sync_wording.h"

namespace qlkp::exchange {
namespace {

using phonebook::RecordSlot;
using testing::card_of;
using testing::Entry;
using testing::record_slot_of;
using testing::sync_card;
using testing::sync_sides;

const Entry ANN{"Ann", "Lee", "111"};

SyncPlan plan_of(const SyncSides& sides, const SyncOptions& options = {})
{
    int made = 0;
    const UidSource uids = [&]() -> Result<std::string> { return "uid-" + std::to_string(++made); };
    auto plan = plan_sync(sides, pair_contacts(sides, "qlkp-x"), options, "REV", uids);
    EXPECT_TRUE(plan) << plan.reason();
    return plan ? *plan : SyncPlan{};
}

// Ann in step as record 1 and ann.vcf, then record 1 as given.
SyncSides synced_ann_then(const Entry& record)
{
    SyncSides sides = sync_sides({record}, {sync_card("ann.vcf", card_of(ANN, "ann"))});
    sides.state = SyncState{{{1, "ann", "ann.vcf", record_slot_of(ANN)}}};
    return sides;
}

TEST(SyncPlan, AnotherPersonTypedOverARecordGetsANewCardAndTheOldOneGoes)
{
    const Entry bob{"Bob", "Ray", "222"};
    const SyncPlan plan = plan_of(synced_ann_then(bob));
    ASSERT_EQ(plan.steps.size(), 2U);
    EXPECT_EQ(plan.steps[0], (SyncStep{StepKind::CARD_REMOVED, 1, "ann.vcf", {}, {}, true}));
    EXPECT_EQ(plan.steps[1].kind, StepKind::CARD_MADE);
    EXPECT_EQ(plan.steps[1].file, "uid-1.vcf");
    EXPECT_EQ(plan.steps[1].slot, record_slot_of(bob));
    EXPECT_TRUE(plan.steps[1].typed_over);
    EXPECT_EQ(read_card(plan.steps[1].content, {}).uid, "uid-1");
    // Written first: record 1 already paired with its new card, not in step.
    EXPECT_EQ(plan.coming.entries, (std::vector<SyncStateEntry>{{1, "uid-1", "uid-1.vcf", std::nullopt}}));
    EXPECT_EQ(plan.state.entries, (std::vector<SyncStateEntry>{{1, "uid-1", "uid-1.vcf", record_slot_of(bob)}}));
}

TEST(SyncPlan, OneOrTwoFieldsChangedAreAnEditOfTheSameCard)
{
    for (const Entry& edited : {Entry{"Bob", "Ray", "111"}, Entry{"Ann", "Ray", "222"}, Entry{"Bob", "Lee", "222"}}) {
        const SyncPlan plan = plan_of(synced_ann_then(edited));
        ASSERT_EQ(plan.steps.size(), 1U) << edited.first_name << " " << edited.last_name;
        EXPECT_EQ(plan.steps[0].kind, StepKind::CARD_FROM_RECORD);
        EXPECT_EQ(plan.steps[0].file, "ann.vcf");
        EXPECT_EQ(plan.coming.entries, synced_ann_then(edited).state->entries);  // nothing new to pair
    }
}

// The same person with the number written otherwise: in step at once, and
// still in step at the next run, nothing rewritten on either side.
TEST(SyncPlan, TheSamePersonWrittenOtherwiseIsInStepAsItStands)
{
    const Entry record{"Ann", "Lee", "01632 960004"};
    SyncSides sides = sync_sides({record}, {sync_card("a.vcf", card_of({"Ann", "Lee", "+44 1632 960004"}, "a"))});
    SyncPlan plan = plan_of(sides);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_TRUE(plan.conflicts.empty());
    EXPECT_EQ(plan.state.entries, (std::vector<SyncStateEntry>{{1, "a", "a.vcf", record_slot_of(record)}}));
    sides.state = plan.state;
    plan = plan_of(sides);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.state.entries, sides.state->entries);

    // The same name with another number is a conflict, never two entries.
    sides = sync_sides({record}, {sync_card("a.vcf", card_of({"Ann", "Lee", "01632 960005"}, "a"))});
    plan = plan_of(sides);
    EXPECT_TRUE(plan.steps.empty());
    EXPECT_EQ(plan.conflicts.size(), 1U);
}

TEST(SyncPlan, NewCardsAreTakenInByTheOrderOfTheirNamesWhileThereIsRoom)
{
    std::vector<Entry> entries = testing::numbered_entries(phonebook::MAX_RECORD_NUMBER);
    entries[9] = {"", "", ""};
    const SyncSides sides = sync_sides(entries, {sync_card("0.vcf", card_of({"Zoe", "Zed", "1"}, "z")),
                                                 sync_card("1.vcf", card_of({"Abe", "Abbot", "2"}, "a")),
                                                 sync_card("2.vcf", card_of({"Max", "Moss", "3"}, "m"))});
    const SyncPlan plan = plan_of(sides);
    std::vector<SyncStep> added = plan.steps;
    std::erase_if(added, [](const SyncStep& step) { return step.kind != StepKind::RECORD_ADDED; });
    ASSERT_EQ(added.size(), 1U);
    EXPECT_EQ(added[0],
              (SyncStep{StepKind::RECORD_ADDED, 10, "1.vcf", record_slot_of({"Abe", "Abbot", "2"}), {}, false}));
    EXPECT_EQ(plan.coming.entries[9], (SyncStateEntry{10, "a", "1.vcf", std::nullopt}));
    ASSERT_EQ(plan.left_out.size(), 2U);
    EXPECT_EQ(plan.left_out[0].file, "2.vcf");
    EXPECT_EQ(plan.left_out[0].who, "Max Moss");
    EXPECT_EQ(plan.left_out[1].file, "0.vcf");
    EXPECT_EQ(plan.left_out[1].why, LeftOutCard::Why::NO_ROOM);

    // Worded as one line, naming the first by file, line and person; they
    // are counted in the summary and leave the status at 0.
    const std::vector<std::string> lines = problem_lines(plan, "DIR");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_EQ(lines[0], "2 cards left out: no room below record 500; the first: DIR/2.vcf:3: Max Moss");
    EXPECT_TRUE(summary_line(plan, "DIR").ends_with(" 0 conflicts, 2 left out")) << summary_line(plan, "DIR");
    EXPECT_EQ(sync_status(plan), 0);
}

}  // namespace
}  // namespace qlkp::exchange
