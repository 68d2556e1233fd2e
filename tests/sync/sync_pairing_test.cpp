// Pairing records and cards: the forms of one number, the same person
// written otherwise on each side, names that differ, several candidates,
// and cards that came back under new UIDs.
#include "sync/sync_pairing.h"

#include <gtest/gtest.h>

#include "support/sync_sides_fixture.h"

namespace qlkp::exchange {
namespace {

using testing::card_of;
using testing::card_with_numbers;
using testing::Entry;
using testing::sync_card;
using testing::sync_sides;

struct NumberCase {
    const char* a;
    const char* b;
    bool same;
};

TEST(SameNumber, DigitsCountTrunkZeroAndCountryCodeAreOneNumber)
{
    const NumberCase cases[] = {
        {"01632 960004", "+44 1632 960004", true},
        {"+44 1632 960004", "01632 960004", true},
        {"0044 1632 960004", "01632 960004", true},
        {"07700900123", "07700 900123", true},
        {"(020) 7946-0300", "020 7946 0300", true},
        {"+44 20 7946 0300", "+44-20-7946-0300", true},
        {"", "", true},
        {"01632 960004", "+44 1632 960005", false},
        {"1632 960004", "+44 1632 960004", false},  // no trunk 0: another number
        {"0123", "+44 123", false},                 // too short to stand for a national number
        {"01632 960004", "+1234 1632 960004", false},
        {"555", "", false},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(same_number(c.a, c.b), c.same) << c.a << " | " << c.b;
}

struct PairingCase {
    const char* what;
    Entry record;
    std::string tel_lines;  // of the one card, named as in names
    Entry names;
    bool paired;
};

// One record and one foreign card on a first run: one contact when they are
// the same person, a record and a card of their own when not.
TEST(PairContacts, SamePersonWrittenOtherwiseIsOneContact)
{
    const Entry ann{"Ann", "Lee", ""};
    const PairingCase cases[] = {
        {"national and international", {"Ann", "Lee", "01632 960004"}, "TEL:+44 1632 960004\r\n", ann, true},
        {"spaces", {"Ann", "Lee", "07700900123"}, "TEL;TYPE=CELL:07700 900123\r\n", ann, true},
        {"the record's number second on the card",
         {"Ann", "Lee", "222"},
         "TEL;TYPE=WORK:111\r\nTEL:222\r\n",
         ann,
         true},
        {"the same name, another number", {"Ann", "Lee", "555"}, "TEL:556\r\n", ann, true},
        {"another last name", {"Ann", "Lee", "555"}, "TEL:555\r\n", {"Ann", "Leigh", ""}, false},
        {"another first name", {"Ann", "Lee", "555"}, "TEL:555\r\n", {"Anne", "Lee", ""}, false},
    };
    for (const PairingCase& c : cases) {
        const SyncSides sides = sync_sides({c.record},
                                           {sync_card("a.vcf", card_with_numbers(c.names, "a", c.tel_lines))});
        const std::vector<Pairing> pairings = pair_contacts(sides, "qlkp-x");
        const std::vector<Pairing> one{{1, 0, std::nullopt}};
        const std::vector<Pairing> two{{std::nullopt, 0, std::nullopt}, {1, std::nullopt, std::nullopt}};
        EXPECT_EQ(pairings, c.paired ? one : two) << c.what;
    }
}

// Several candidates: an equal pair before the same person, the same
// person before the same name alone, each record taken once.
TEST(PairContacts, SeveralCandidatesTakeTheClosestFirst)
{
    const SyncSides sides = sync_sides({{"Ann", "Lee", "999"},
                                        {"Ann", "Lee", "+44 1632 960004"},
                                        {"Ann", "Lee", "111"}},
                                       {sync_card("1.vcf", card_of({"Ann", "Lee", "01632 960004"}, "1")),
                                        sync_card("2.vcf", card_of({"Ann", "Lee", "111"}, "2")),
                                        sync_card("3.vcf", card_of({"Ann", "Lee", "333"}, "3")),
                                        sync_card("4.vcf", card_of({"Ann", "Lee", "444"}, "4"))});
    EXPECT_EQ(pair_contacts(sides, "qlkp-x"),
              (std::vector<Pairing>{
                  {3, 1, std::nullopt}, {2, 0, std::nullopt}, {1, 2, std::nullopt}, {std::nullopt, 3, std::nullopt}}));
}

// A phone that uploads its address book anew: the state's cards are gone,
// the same cards stand under new UIDs and file names, and each is paired
// with the record it had; a card of someone else stays a card of its own.
TEST(PairContacts, CardsUnderNewUidsAreFoundAgainForTheirRecords)
{
    SyncSides sides = sync_sides({{"Ann", "Lee", "111"}, {"Bob", "Ray", "222"}},
                                 {sync_card("new-bob.vcf", card_of({"Bob", "Ray", "222"}, "new-bob")),
                                  sync_card("new-cy.vcf", card_of({"Cy", "Oz", "333"}, "new-cy")),
                                  sync_card("new-ann.vcf", card_of({"Ann", "Lee", "111"}, "new-ann"))});
    sides.state = SyncState{{{1, "old-ann", "old-ann.vcf", testing::record_slot_of({"Ann", "Lee", "111"})},
                             {2, "old-bob", "old-bob.vcf", testing::record_slot_of({"Bob", "Ray", "222"})}}};
    EXPECT_EQ(pair_contacts(sides, "qlkp-x"),
              (std::vector<Pairing>{{1, 2, 0}, {2, 0, 1}, {std::nullopt, 1, std::nullopt}}));
}

}  // namespace
}  // namespace qlkp::exchange
