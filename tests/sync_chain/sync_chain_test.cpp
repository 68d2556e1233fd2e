// qlkp-sync in the whole chain it is made for: a phone (a vdir of its own)
// and a CardDAV server kept in step by vdirsyncer, the server and qlkp-sync's
// vdir kept in step by vdirsyncer, and that vdir and the phone book kept in
// step by qlkp-sync. Each test has its own server, port and directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "harness/sync_chain.h"
#include "support/phone_book_fixture.h"

namespace qlkp::e2e {
namespace {

using harness::Chain;
using harness::combined;
using harness::contact_of;
using harness::no_duplicates;
using harness::phone_card;
using harness::ProgramResult;
using harness::ProgramRun;
using harness::property_line;
using harness::property_name;
using harness::property_value;
using harness::unfolded_lines;
using harness::with_line;
using testing::Entry;
using testing::phone_book_bytes;

// ---- The phone book the chain starts from ------------------------------------

const std::vector<Entry> BOOK = {
    {"Ann", "Smith", "555 0100"},
    {"Bob", "Jones", "555 0200"},
    {"Cid", "Brown", "555 0300"},
};
// Each contact is the last name, a semicolon, the first name, a space and the number, in sorted
// order: Brown comes first though Cid is record 3. phone_with and the group scenario build on this
// list, so a change of BOOK has to be made here too.
const std::vector<std::string> BOOK_ON_THE_PHONE = {"Brown;Cid 555 0300", "Jones;Bob 555 0200", "Smith;Ann 555 0100"};

std::string missing_tools() { return harness::missing_programs({"radicale", "vdirsyncer"}); }

// gtest makes a new object of this class for each test, so no book, card or state passes from one
// test to the next. Tests that want the chain already in step call start_in_step first; those
// about a first run build their own sides.
class SyncChain : public ::testing::Test {
protected:
    void SetUp() override
    {
        // GTEST_SKIP returns from SetUp and keeps the test body from running, so chain may stay
        // null after it. A machine without these programs reports skipped tests, not failed ones.
        if (const std::string missing = missing_tools(); !missing.empty())
            GTEST_SKIP() << "the sync chain needs " << missing << " (make test installs them)";
        chain = std::make_unique<Chain>(
            harness::ChainPrograms{.sync = QLKP_SYNC_BINARY, .import = QLKP_IMPORT_BINARY});
        const std::string error = chain->start();
        ASSERT_EQ(error, "");
    }

    // The phone book of three records, synced once: the phone holds them.
    void start_in_step()
    {
        // The ASSERTs below return from this helper alone, so a caller has to wrap it in
        // ASSERT_NO_FATAL_FAILURE, or it would go on with a chain that is not in step.
        chain->write_book(BOOK);
        const ProgramResult first = chain->round();
        ASSERT_EQ(first.status, 0) << first.describe();
        // The summary counts changes by the side they came from: three records without a card yet
        // are three from the phone book. Removals have a column of their own, whichever side they
        // were made on.
        EXPECT_EQ(chain->summary(first), "3 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
            << first.describe();
        ASSERT_EQ(chain->phone_contacts(), BOOK_ON_THE_PHONE);
        ASSERT_TRUE(no_duplicates(*chain));
    }

    std::unique_ptr<Chain> chain;
};

// ---- The scenarios --------------------------------------------------------

struct Scenario {
    // Becomes part of the test's name in gtest, so it must be unique and made of letters, digits
    // and underscores. The table has to name its fields in the order declared here, as designated
    // initialisers require; a field left out keeps its default, such as no options and status 0.
    const char* name = "";
    // What is done on either side once the chain is in step.
    std::function<void(Chain&)> change = [](Chain&) {};
    std::vector<std::string> options = {};  // qlkp-sync's, beside DIR
    int status = 0;
    // Whether the chain is in step after the round and the checks (no
    // conflict left), so that one more round changes nothing anywhere.
    bool settled = true;
    std::string summary = {};
    std::vector<Entry> book = {};         // the phone book after the round, record by record
    std::vector<std::string> phone = {};  // the phone's contacts after it, sorted
    std::string listed = {};              // a text qlkp-sync's output must hold, or ""
    // Checks of what the table's columns do not show, after the round.
    std::function<void(Chain&)> after = [](Chain&) {};
};

// gtest finds this by argument-dependent lookup when it prints the parameter, so it has to stay in
// the namespace of Scenario. Without it a failing test would show the raw bytes of the struct.
void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

// record counts from 1 as in the book, so 0 must not be passed. entries is a copy, and BOOK stays
// as it is. A number past the end makes the book longer: record 4 of BOOK resizes it to four and
// fills index 3; any records between would be blank.
std::vector<Entry> book_with(std::vector<Entry> entries, std::size_t record, const Entry& entry)
{
    if (entries.size() < record) entries.resize(record);
    entries[record - 1] = entry;
    return entries;
}

std::vector<std::string> sorted(std::vector<std::string> texts)
{
    std::sort(texts.begin(), texts.end());
    return texts;
}

// Gives what the phone should hold when BOOK_ON_THE_PHONE is changed as told. A contact is known
// by its text up to the first space, so "Jones;Bob 555 0201" replaces "Jones;Bob 555 0200", and
// "Jones;Bob -" drops it with nothing in its place. A name not in the list is added. The names in
// the base list must therefore hold no space.
std::vector<std::string> phone_with(const std::vector<std::string>& changed)
{
    std::vector<std::string> contacts;
    for (const std::string& contact : BOOK_ON_THE_PHONE) {
        const std::string name = contact.substr(0, contact.find(' '));
        const bool replaced = std::any_of(changed.begin(), changed.end(),
                                          [&](const std::string& c) { return c.starts_with(name + " "); });
        if (!replaced) contacts.push_back(contact);
    }
    for (const std::string& contact : changed)
        if (!contact.ends_with(" -")) contacts.push_back(contact);
    return sorted(contacts);
}

// A removed contact leaves such a record behind, so the records after it keep their numbers: with
// record 2 removed, Cid is still record 3.
const Entry BLANK = {"", "", ""};
// Three numbers tell the sides apart: 555 0200 is the one both started from, 555 0201 the book's
// and 555 0202 the phone's, so the number found after a round shows which side won.
const Entry BOB_IN_THE_BOOK = {"Bob", "Jones", "555 0201"};
const std::string BOB_ON_THE_PHONE = "TEL;TYPE=CELL:555 0202";

// Both sides change the same field of the same contact to different values with no round between,
// so the next round finds both away from the state. Three scenarios share this and differ in the
// side preferred, if any.
void change_bob_on_both_sides(Chain& chain)
{
    chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
    chain.phone_edits("Jones", [](const std::string& card) { return with_line(card, "TEL", BOB_ON_THE_PHONE); });
}

// Keeps the phone's card for a later comparison, under keys such as "Jones file" and "Jones card".
// The change and after of a scenario are lambdas without captures that share nothing but the
// Chain, so the card travels in chain.noted. Call it while a card with that last name is still on
// the phone.
void note_phone_card(Chain& chain, const std::string& last)
{
    const auto [file_name, content] = chain.phone_card_of(last);
    chain.noted[last + " file"] = file_name;
    chain.noted[last + " card"] = content;
}

// A PHOTO a phone adds: a few bytes of a JPEG in base64, long enough to be
// folded.
const std::string PHOTO_LINE = "PHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQSkZJRgABAQEASABIAAD/2wBDAP//////////////////////"
                               "////////////////////////////////////////////////////////////////wgALCAABAAEBAREA/"
                               "8QAFBABAAAAAAAAAAAAAAAAAAAAAP/aAAgBAQABPxA=";

// Each row starts from BOOK in step. The rows call book_with and phone_with while the program
// starts, and objects of one file are initialised from top to bottom, so BOOK, BOOK_ON_THE_PHONE
// and Bob's constants must stay above the table. A change may run rounds of its own; the expected
// summary is that of the round that comes after it.
const Scenario SCENARIOS[] = {
    {.name = "AddedOnThePhone",
     .change =
         [](Chain& chain) {
             // The phone book has no field for an e-mail address, so the EMAIL line can show that
             // taking the card in did not rewrite it. BOOK has no blank record, so Dan becomes
             // record 4.
             chain.phone_adds("phone-dan.vcf", phone_card("phone-dan", "White", "Dan", "555 0400",
                                                          "EMAIL;TYPE=HOME:dan@example.org\r\n"));
         },
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 4, {"Dan", "White", "555 0400"}),
     .phone = phone_with({"White;Dan 555 0400"}),
     .after =
         [](Chain& chain) {
             // Not rewritten: the phone's card keeps its UID and its EMAIL.
             const auto [file_name, content] = chain.phone_card_of("White");
             EXPECT_EQ(property_value(content, "UID"), "phone-dan");
             EXPECT_EQ(property_value(content, "EMAIL"), "dan@example.org");
         }},
    {.name = "ChangedOnThePhone",
     .change =
         [](Chain& chain) {
             // First name, last name and number all change, yet it is still the same card with the
             // same UID, so record 2 follows it. The same three changes made in the book would
             // count as another person typed over the record.
             chain.phone_edits("Jones", [](const std::string& card) {
                 return with_line(with_line(with_line(card, "N", "N:Jonas;Robert;;;"), "FN", "FN:Robert Jonas"), "TEL",
                                  "TEL;TYPE=CELL:555 0299");
             });
         },
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"Robert", "Jonas", "555 0299"}),
     .phone = phone_with({"Jones;Bob -", "Jonas;Robert 555 0299"})},
    {.name = "DeletedOnThePhone",
     .change = [](Chain& chain) { chain.phone_removes("Jones"); },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 1 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BLANK),
     .phone = phone_with({"Jones;Bob -"})},
    {.name = "AddedInThePhoneBook",
     .change =
         [](Chain& chain) {
             chain.import_into_book("BEGIN:VCARD\r\nVERSION:3.0\r\nN:White;Dan;;;\r\nFN:Dan White\r\n"
                                    "TEL;TYPE=HOME:555 0400\r\nEND:VCARD\r\n");
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 4, {"Dan", "White", "555 0400"}),
     .phone = phone_with({"White;Dan 555 0400"})},
    {.name = "ChangedInThePhoneBook",
     .change =
         [](Chain& chain) {
             // Noted before the round rewrites the card. The last name is kept, so
             // phone_card_of("Jones") finds the card afterwards, and with one of the three fields
             // unchanged the record is still the same contact.
             note_phone_card(chain, "Jones");
             chain.write_book(book_with(BOOK, 2, {"Robert", "Jones", "555 0299"}));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"Robert", "Jones", "555 0299"}),
     .phone = phone_with({"Jones;Bob -", "Jones;Robert 555 0299"}),
     .after =
         [](Chain& chain) {
             // Rewritten in place: the same file and UID on the phone.
             const auto [file_name, content] = chain.phone_card_of("Jones");
             EXPECT_EQ(file_name, chain.noted["Jones file"]);
             EXPECT_EQ(property_value(content, "UID"), property_value(chain.noted["Jones card"], "UID"));
             EXPECT_EQ(property_value(content, "FN"), "Robert Jones");
         }},
    {.name = "TypedOverInThePhoneBookIsANewContact",
     .change =
         [](Chain& chain) {
             chain.phone_edits("Jones", [](const std::string& card) {
                 return with_line(card, "EMAIL", "EMAIL;TYPE=WORK:bob@example.org");
             });
             // This round carries the e-mail address to qlkp-sync's vdir, so Bob's card there
             // holds it when the record is typed over. The card is noted after the round, with the
             // EMAIL in place.
             const ProgramResult unchanged = chain.round();
             EXPECT_EQ(unchanged.status, 0) << unchanged.describe();
             note_phone_card(chain, "Jones");
             // Nothing of Bob is left in the record, so it counts as a new contact. The summary
             // gives 1 from the phone book and 0 removed: the old card's going is part of the same
             // change.
             chain.write_book(book_with(BOOK, 2, {"Eve", "Stone", "555 0500"}));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"Eve", "Stone", "555 0500"}),
     .phone = phone_with({"Jones;Bob -", "Stone;Eve 555 0500"}),
     .after =
         [](Chain& chain) {
             // Bob's card is gone with his e-mail; Eve has a card of her own.
             const auto [file_name, content] = chain.phone_card_of("Stone");
             EXPECT_NE(file_name, chain.noted["Jones file"]);
             EXPECT_NE(property_value(content, "UID"), property_value(chain.noted["Jones card"], "UID"));
             EXPECT_EQ(property_line(content, "EMAIL"), "");
         }},
    {.name = "SameCardsUnderNewUidsArePairedAgain",
     .change =
         [](Chain& chain) {
             // The phone uploads its address book anew.
             for (const auto& [file_name, content] : chain.phone().cards()) {
                 // The new UID and file name are made from the old UID and the rest of the card is
                 // kept, so name and number are what is left to pair by. A pairing renewed this
                 // way is no change for the summary, which stays at zeros.
                 const std::string uid = property_value(content, "UID");
                 chain.phone().remove_card(file_name);
                 chain.phone_adds("new-" + uid + ".vcf", with_line(content, "UID", "UID:new-" + uid));
             }
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = BOOK,
     .phone = BOOK_ON_THE_PHONE,
     .after =
         [](Chain& chain) {
             for (const auto& card : chain.phone().cards())
                 EXPECT_TRUE(property_value(card.second, "UID").starts_with("new-")) << card.second;
         }},
    {.name = "GroupCardsAreLeftAlone",
     .change =
         [](Chain& chain) {
             // This card marks a group with KIND, the next one with X-ADDRESSBOOKSERVER-KIND, so
             // both forms have to be known. Each has a name in N and could otherwise pass for a
             // contact. Groups are not counted as left out either: the expected summary has no
             // such tail.
             chain.phone_adds("friends.vcf",
                              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:friends\r\nKIND:group\r\n"
                              "FN:Friends\r\nN:Friends;;;;\r\nMEMBER:urn:uuid:phone-x\r\nEND:VCARD\r\n");
             chain.phone_adds("family.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:family\r\nN:Family;;;;\r\n"
                                            "FN:Family\r\nX-ADDRESSBOOKSERVER-KIND:group\r\nEND:VCARD\r\n");
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = BOOK,
     .phone = sorted({BOOK_ON_THE_PHONE[0], BOOK_ON_THE_PHONE[1], BOOK_ON_THE_PHONE[2], "Family; ", "Friends; "}),
     .after =
         [](Chain& chain) {
             EXPECT_EQ(property_value(chain.phone_card_of("Friends").second, "MEMBER"), "urn:uuid:phone-x");
         }},
    {.name = "BlankedInThePhoneBook",
     .change = [](Chain& chain) { chain.write_book(book_with(BOOK, 2, BLANK)); },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 1 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BLANK),
     .phone = phone_with({"Jones;Bob -"})},
    {.name = "FilledAgainAfterBlankGetsANewCard",
     .change =
         [](Chain& chain) {
             note_phone_card(chain, "Jones");
             chain.write_book(book_with(BOOK, 2, BLANK));
             // Without a round between, Bob would turn straight into Eve, which is the scenario of
             // a record typed over. Bob's card is noted before this round because the phone no
             // longer has it afterwards.
             const ProgramResult blanked = chain.round();
             EXPECT_EQ(blanked.status, 0) << blanked.describe();
             chain.write_book(book_with(BOOK, 2, {"Eve", "Stone", "555 0500"}));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"Eve", "Stone", "555 0500"}),
     .phone = phone_with({"Jones;Bob -", "Stone;Eve 555 0500"}),
     .after =
         [](Chain& chain) {
             const auto [file_name, content] = chain.phone_card_of("Stone");
             EXPECT_NE(file_name, chain.noted["Jones file"]);
             EXPECT_NE(property_value(content, "UID"), property_value(chain.noted["Jones card"], "UID"));
         }},
    {.name = "ChangedOnBothSidesThePhoneBookPreferred",
     .change = change_bob_on_both_sides,
     .options = {"--prefer=phonebook"},
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"})},
    {.name = "ChangedOnBothSidesTheVdirPreferred",
     .change = change_bob_on_both_sides,
     .options = {"--prefer=vdir"},
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"Bob", "Jones", "555 0202"}),
     .phone = phone_with({"Jones;Bob 555 0202"})},
    {.name = "ChangedOnBothSidesIsAConflict",
     .change = change_bob_on_both_sides,
     .status = 1,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 1 conflict",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0202"}),
     .listed = ": record 2: ",
     .after =
         [](Chain& chain) {
             // Still a conflict at the next run, until a side is preferred.
             const ProgramResult again = chain.round();
             EXPECT_EQ(again.status, 1) << again.describe();
             EXPECT_NE(combined(again).find(": record 2: "), std::string::npos) << again.describe();
             // The phone's number 555 0202 goes into record 2 and the chain is in step again,
             // which is why this scenario leaves settled at true although its own round ends in
             // status 1.
             const ProgramResult settled = chain.round({"--prefer=vdir"});
             EXPECT_EQ(settled.status, 0) << settled.describe();
             EXPECT_EQ(chain.book_bytes(), phone_book_bytes(book_with(BOOK, 2, {"Bob", "Jones", "555 0202"})));
         }},
    {.name = "RemovedOnThePhoneChangedInTheBookIsAConflict",
     .change =
         [](Chain& chain) {
             // Either outcome would lose something, the book's new number or the phone's removal,
             // so both sides stay as they are. Nothing here settles the conflict later, so settled
             // is false and the closing round is left out.
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
             chain.phone_removes("Jones");
         },
     .status = 1,
     .settled = false,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 1 conflict",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob -"}),
     .listed = ": record 2: "},
    {.name = "EmailAndPhotoFromThePhoneOutliveAChangeInTheBook",
     .change =
         [](Chain& chain) {
             chain.phone_edits("Jones", [](const std::string& card) {
                 return with_line(with_line(card, "EMAIL", "EMAIL;TYPE=WORK:bob@example.org"), "PHOTO", PHOTO_LINE);
             });
             // Nothing qlkp holds has changed: the book stays as it is.
             const ProgramResult unchanged = chain.round();
             EXPECT_EQ(unchanged.status, 0) << unchanged.describe();
             EXPECT_EQ(chain.book_bytes(), phone_book_bytes(BOOK));
             note_phone_card(chain, "Jones");
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"}),
     .after =
         [](Chain& chain) {
             const std::string before = chain.noted["Jones card"];
             const std::string now = chain.phone_card_of("Jones").second;
             // Both lines must be there before the change, or the comparisons below would pass on
             // two empty texts.
             EXPECT_NE(property_line(before, "EMAIL"), "");
             EXPECT_NE(property_line(before, "PHOTO"), "");
             EXPECT_EQ(property_line(now, "EMAIL"), property_line(before, "EMAIL")) << now;
             EXPECT_EQ(property_line(now, "PHOTO"), property_line(before, "PHOTO")) << now;
             EXPECT_EQ(property_value(now, "UID"), property_value(before, "UID"));
         }},
    {.name = "BookMovedKeepsItsCards",
     .change =
         [](Chain& chain) {
             note_phone_card(chain, "Jones");
             // write_book writes to wherever the book is now, so the move comes first. The state
             // file lies in the vdir and not beside the book, so record 2 keeps its pairing with
             // Bob's card at the new path.
             chain.move_book_to(chain.dir().file("elsewhere/MOVED.DAT"));
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"}),
     .after =
         [](Chain& chain) {
             EXPECT_EQ(chain.phone_card_of("Jones").first, chain.noted["Jones file"]);
             const ProgramResult again = chain.round();
             EXPECT_EQ(again.status, 0) << again.describe();
             EXPECT_EQ(chain.summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts");
         }},
    {.name = "DryRunWritesNothing",
     .change =
         [](Chain& chain) {
             // One change from each side, so the dry run has something to report in both
             // directions. The expected summary counts 1 and 1, while the expected book and phone
             // show that neither has received the other's change.
             chain.phone_adds("phone-dan.vcf", phone_card("phone-dan", "White", "Dan", "555 0400"));
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
             note_phone_card(chain, "Jones");
         },
     .options = {"--dry-run"},
     .status = 0,
     .summary = "1 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"White;Dan 555 0400"}),
     .after =
         [](Chain& chain) {
             EXPECT_EQ(chain.phone_card_of("Jones").second, chain.noted["Jones card"]);
             // The same round without the option reports the same counts and now carries them out,
             // so the dry run cannot have marked the changes as done in the state.
             const ProgramResult done = chain.round();
             EXPECT_EQ(done.status, 0) << done.describe();
             EXPECT_EQ(chain.summary(done), "1 from the phone book, 1 from DIR, 0 removed, 0 conflicts");
             EXPECT_EQ(chain.book_bytes(), phone_book_bytes(book_with(book_with(BOOK, 2, BOB_IN_THE_BOOK), 4,
                                                                      {"Dan", "White", "555 0400"})));
             EXPECT_EQ(chain.phone_contacts(), phone_with({"Jones;Bob 555 0201", "White;Dan 555 0400"}));
         }},
    {.name = "ChangedAlikeOnBothSidesIsNoConflict",
     .change =
         [](Chain& chain) {
             // Card and record agree on 555 0201 though both differ from the state, so there is
             // nothing to carry over and no side to choose. The summary stays at zeros.
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
             chain.phone_edits("Jones", [](const std::string& card) {
                 return with_line(card, "TEL", "TEL;TYPE=HOME:555 0201");
             });
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"})},
    {.name = "BlankedInTheBookChangedOnThePhoneIsAConflict",
     .change =
         [](Chain& chain) {
             // The mirror image of a card removed while its record changed. Dropping the card
             // would lose the new number and filling the record would undo the blanking, so it is
             // left as a conflict.
             chain.write_book(book_with(BOOK, 2, BLANK));
             chain.phone_edits("Jones",
                               [](const std::string& card) { return with_line(card, "TEL", BOB_ON_THE_PHONE); });
         },
     .status = 1,
     .settled = false,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 1 conflict",
     .book = book_with(BOOK, 2, BLANK),
     .phone = phone_with({"Jones;Bob 555 0202"}),
     .listed = ": record 2: "},
    {.name = "CardOfVersion4KeepsItsVersionAndForm",
     .change =
         [](Chain& chain) {
             chain.phone_adds("phone-dan.vcf",
                              "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1\r\n"
                              "FN:Dan White\r\nN:White;Dan;;;\r\n"
                              "TEL;VALUE=uri;TYPE=home:tel:555-0400\r\n"
                              "EMAIL;TYPE=home:dan@example.org\r\nEND:VCARD\r\n");
             const ProgramResult added = chain.round();
             EXPECT_EQ(added.status, 0) << added.describe();
             EXPECT_EQ(chain.book_bytes(), phone_book_bytes(book_with(BOOK, 4, {"Dan", "White", "555-0400"})));
             // The book holds the bare number, as the check above shows, and writing it into the
             // card has to put tel: in front again because the card's line says VALUE=uri. The
             // round above is needed so that this change meets a card already paired with record
             // 4.
             chain.write_book(book_with(BOOK, 4, {"Dan", "White", "555-0401"}));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 4, {"Dan", "White", "555-0401"}),
     .phone = phone_with({"White;Dan tel:555-0401"}),
     .after =
         [](Chain& chain) {
             const std::string card = chain.phone_card_of("White").second;
             EXPECT_EQ(property_value(card, "VERSION"), "4.0") << card;
             // The server may put the parameters in another order.
             EXPECT_EQ(property_value(card, "TEL"), "tel:555-0401") << card;
             EXPECT_NE(property_line(card, "TEL").find(";VALUE=uri"), std::string::npos) << card;
             EXPECT_EQ(property_line(card, "EMAIL"), "EMAIL;TYPE=home:dan@example.org") << card;
             const ProgramResult again = chain.round();
             EXPECT_EQ(chain.summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
                 << again.describe();
         }},
    {.name = "NameMadeTooLongOnThePhoneKeepsTheRecord",
     .change =
         [](Chain& chain) {
             // The last name has 23 characters and a record has room for 20, so the card as it now
             // stands cannot be held. Record 2 is neither cut nor blanked: it keeps Bob as he was,
             // and the card is listed with the field that does not fit.
             chain.phone_edits("Jones", [](const std::string& card) {
                 return with_line(card, "N", "N:Jones-Featherstonehaugh;Bob;;;");
             });
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts, 1 left out",
     .book = BOOK,
     .phone = phone_with({"Jones;Bob -", "Jones-Featherstonehaugh;Bob 555 0200"}),
     .listed = "the last name"},
    {.name = "OtherNumbersAndGroupsOutliveAChangeInTheBook",
     .change =
         [](Chain& chain) {
             // As some phones write them: the home number in a group with
             // its label, and a mobile number beside it.
             chain.phone_edits("Jones", [](const std::string& card) {
                 // The one TEL line is replaced by three. The home number is still the 555 0200 of
                 // the record, so nothing changes for the book, and the mobile number is one it
                 // has no field for.
                 return with_line(card, "TEL",
                                  "item1.TEL;TYPE=HOME:555 0200\r\nitem1.X-ABLABEL:home\r\n"
                                  "TEL;TYPE=CELL:555 0900");
             });
             const ProgramResult unchanged = chain.round();
             EXPECT_EQ(chain.summary(unchanged), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
                 << unchanged.describe();
             // The record's new number has to replace the one that matched it before: 555 0200 in
             // the group becomes 555 0201, while 555 0900 and the label stay.
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"}),
     .after =
         [](Chain& chain) {
             const std::string card = chain.phone_card_of("Jones").second;
             std::vector<std::string> tels;
             // property_name leaves out the group in front, so item1.TEL is found as TEL. The
             // label is collected too, since it belongs to the number through the group's name.
             for (const std::string& line : unfolded_lines(card))
                 if (property_name(line) == "TEL" || property_name(line) == "X-ABLABEL") tels.push_back(line);
             std::sort(tels.begin(), tels.end());
             // The server may write the group's name in capitals.
             for (std::string& line : tels)
                 if (line.starts_with("ITEM1.")) line.replace(0, 5, "item1");
             const std::vector<std::string> wanted = {"TEL;TYPE=CELL:555 0900", "item1.TEL;TYPE=HOME:555 0201",
                                                      "item1.X-ABLABEL:home"};
             EXPECT_EQ(tels, wanted) << card;
         }},
    {.name = "CodePageLettersBothWays",
     .change =
         [](Chain& chain) {
             // J\x81rgen M\x81ller in code page 437 is Jürgen Müller.
             chain.write_book(book_with(BOOK, 2, {"J\x81rgen", "M\x81ller", "555 0200"}));
             // The book holds one byte for a letter and the cards hold UTF-8: 0x81 goes out as C3
             // BC. This round checks the way out; the edit below brings C3 B6, which has to come
             // back as 0x94.
             const ProgramResult written = chain.round();
             EXPECT_EQ(written.status, 0) << written.describe();
             EXPECT_EQ(chain.phone_contacts(), phone_with({"Jones;Bob -", "M\xC3\xBCller;J\xC3\xBCrgen 555 0200"}));
             chain.phone_edits("M\xC3\xBCller", [](const std::string& card) {
                 return with_line(with_line(card, "N", "N:M\xC3\xB6ller;J\xC3\xB6rg;;;"), "FN",
                                  "FN:J\xC3\xB6rg M\xC3\xB6ller");
             });
         },
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"J\x94rg", "M\x94ller", "555 0200"}),
     .phone = phone_with({"Jones;Bob -", "M\xC3\xB6ller;J\xC3\xB6rg 555 0200"})},
    {.name = "DeletedOnBothSides",
     .change =
         [](Chain& chain) {
             // Both sides are already without Bob, so there is no removal left to carry over and
             // the count is 0. Removed on the phone alone, the same contact counts 1, since the
             // book still has to follow.
             chain.write_book(book_with(BOOK, 2, BLANK));
             chain.phone_removes("Jones");
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BLANK),
     .phone = phone_with({"Jones;Bob -"})},
    // A contact with only an e-mail address: listed among the cards the
    // book cannot hold, never taken in as a blank record.
    {.name = "CardWithNothingTheBookHoldsIsLeftAlone",
     .change =
         [](Chain& chain) {
             // N and FN hold nothing and there is no TEL, so the card would make a record of
             // blanks, the same as an empty one. The phone's text for it is "; ", with no name and
             // no number.
             chain.phone_adds("phone-mail.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-mail\r\nN:;;;;\r\nFN:\r\n"
                                                "EMAIL:someone@example.org\r\nEND:VCARD\r\n");
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts, 1 left out",
     .book = BOOK,
     .phone = phone_with({"; "}),
     .listed = "phone-mail.vcf:"},
    // The characters the format escapes, and blanks the slot keeps, through
    // the server's own writing of the card and back.
    {.name = "EscapedCharactersAndLeadingBlanksComeBackAsTheyWere",
     .change =
         [](Chain& chain) {
             // Comma, semicolon and backslash are escaped in a vCard, so they stand behind a
             // backslash in the phone's contact text; the quotation marks do not. The two blanks
             // before Mary must survive as well. The closing round would report a change if any of
             // this read back differently.
             chain.write_book(book_with(BOOK, 2, {"  Mary, Jr", "O'Brien; \"Esq\"", "555\\0100, 7"}));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, {"  Mary, Jr", "O'Brien; \"Esq\"", "555\\0100, 7"}),
     .phone = phone_with({"Jones;Bob -", "O'Brien\\; \"Esq\";  Mary\\, Jr 555\\\\0100\\, 7"})},
    {.name = "NumberRemovedOnThePhoneThenGivenInTheBook",
     .change =
         [](Chain& chain) {
             // with_line puts the NOTE in place of the TEL line, so the card is left without a
             // number, and the NOTE can show later that the rest of the card was kept.
             chain.phone_edits("Jones",
                               [](const std::string& card) { return with_line(card, "TEL", "NOTE:no phone"); });
             const ProgramResult cleared = chain.round();
             EXPECT_EQ(cleared.status, 0) << cleared.describe();
             EXPECT_EQ(chain.book_bytes(), phone_book_bytes(book_with(BOOK, 2, {"Bob", "Jones", ""})));
             // The card has no TEL line to rewrite now, so one has to be added, with TYPE=HOME.
             chain.write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
         },
     .status = 0,
     .summary = "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 2, BOB_IN_THE_BOOK),
     .phone = phone_with({"Jones;Bob 555 0201"}),
     .after =
         [](Chain& chain) {
             const std::string card = chain.phone_card_of("Jones").second;
             EXPECT_EQ(property_line(card, "TEL"), "TEL;TYPE=HOME:555 0201") << card;
             EXPECT_EQ(property_value(card, "NOTE"), "no phone") << card;
         }},
    {.name = "NameTooLongIsLeftOnThePhone",
     .change =
         [](Chain& chain) {
             // The last name has 30 characters against the 20 of its field. Without --truncate it
             // is not cut, and as no record was paired with the card the book gains none. Being
             // left out is no failure: the status is 0.
             chain.phone_adds("phone-long.vcf",
                              phone_card("phone-long", "Featherstonehaugh-Cholmondeley", "Dan", "555 0400"));
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts, 1 left out",
     .book = BOOK,
     .phone = phone_with({"Featherstonehaugh-Cholmondeley;Dan 555 0400"}),
     .listed = "phone-long.vcf:"},
    {.name = "NameTooLongTruncated",
     .change =
         [](Chain& chain) {
             // With --truncate the record takes the first 20 characters, "Featherstonehaugh-Ch".
             // The phone's card must keep the whole name, which the cut one would destroy if it
             // went back.
             chain.phone_adds("phone-long.vcf",
                              phone_card("phone-long", "Featherstonehaugh-Cholmondeley", "Dan", "555 0400"));
         },
     .options = {"--truncate"},
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 4, {"Dan", "Featherstonehaugh-Ch", "555 0400"}),
     .phone = phone_with({"Featherstonehaugh-Cholmondeley;Dan 555 0400"}),
     .after =
         [](Chain& chain) {
             // The record is what the card gives when cut: nothing to do.
             const ProgramResult again = chain.round({"--truncate"});
             EXPECT_EQ(again.status, 0) << again.describe();
             EXPECT_EQ(chain.summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts");
             EXPECT_EQ(chain.phone_contacts(), phone_with({"Featherstonehaugh-Cholmondeley;Dan 555 0400"}));
             // Without the option the card is listed and both sides kept.
             const std::string book = chain.book_bytes();
             const ProgramResult without = chain.round();
             EXPECT_EQ(without.status, 0) << without.describe();
             EXPECT_TRUE(chain.summary(without).ends_with(", 1 left out")) << without.describe();
             EXPECT_NE(combined(without).find("phone-long.vcf:"), std::string::npos) << without.describe();
             EXPECT_EQ(chain.book_bytes(), book);
             EXPECT_EQ(chain.phone_contacts(), phone_with({"Featherstonehaugh-Cholmondeley;Dan 555 0400"}));
         }},
    {.name = "LetterOutsideTheCodePageIsLeftOnThePhone",
     .change =
         [](Chain& chain) {
             // The letters C5 9B and C5 81 have no place in code page 437, so the name cannot be
             // written in the book. A hex escape runs on over any hex digit that follows it; these
             // end in time because n and u are none.
             chain.phone_adds("phone-lucja.vcf",
                              phone_card("phone-lucja", "Wi\xC5\x9Bniewska", "\xC5\x81ucja", "555 0600"));
         },
     .status = 0,
     .summary = "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts, 1 left out",
     .book = BOOK,
     .phone = phone_with({"Wi\xC5\x9Bniewska;\xC5\x81ucja 555 0600"}),
     .listed = "phone-lucja.vcf:"},
    {.name = "TransliteratedNameIsNotWrittenBack",
     .change =
         [](Chain& chain) {
             chain.phone_adds("phone-lucja.vcf",
                              phone_card("phone-lucja", "Wi\xC5\x9Bniewska", "\xC5\x81ucja", "555 0600"));
         },
     .options = {"--transliterate"},
     .status = 0,
     .summary = "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts",
     .book = book_with(BOOK, 4, {"Lucja", "Wisniewska", "555 0600"}),
     .phone = phone_with({"Wi\xC5\x9Bniewska;\xC5\x81ucja 555 0600"}),
     .after =
         [](Chain& chain) {
             note_phone_card(chain, "Wi\xC5\x9Bniewska");
             // Record and card now differ in their letters. If they were compared as they stand,
             // this round would see a change and could write the plain letters over the name on
             // the phone. The record has to be compared with what the card gives under the same
             // option.
             const ProgramResult again = chain.round({"--transliterate"});
             EXPECT_EQ(again.status, 0) << again.describe();
             EXPECT_EQ(chain.summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts");
             EXPECT_EQ(chain.phone_card_of("Wi\xC5\x9Bniewska").second, chain.noted["Wi\xC5\x9Bniewska card"]);
             // A run without the option cannot hold the card: it is listed,
             // and neither the record nor the card is touched.
             const std::string book = chain.book_bytes();
             const ProgramResult without = chain.round();
             EXPECT_EQ(without.status, 0) << without.describe();
             EXPECT_TRUE(chain.summary(without).ends_with(", 1 left out")) << without.describe();
             EXPECT_NE(combined(without).find("phone-lucja.vcf:"), std::string::npos) << without.describe();
             EXPECT_EQ(chain.book_bytes(), book);
             EXPECT_EQ(chain.phone_card_of("Wi\xC5\x9Bniewska").second, chain.noted["Wi\xC5\x9Bniewska card"]);
         }},
};

class ChainScenario : public SyncChain, public ::testing::WithParamInterface<Scenario> {};

TEST_P(ChainScenario, RunsThroughTheWholeChain)
{
    const Scenario& scenario = GetParam();
    ASSERT_NO_FATAL_FAILURE(start_in_step());
    scenario.change(*chain);
    // The lambdas check their own rounds with EXPECT, which does not stop them. A scenario whose
    // groundwork failed ends here, before the round under test can add misleading failures.
    ASSERT_FALSE(HasFailure());
    const ProgramResult synced = chain->round(scenario.options);
    EXPECT_EQ(synced.status, scenario.status) << synced.describe();
    EXPECT_EQ(chain->summary(synced), scenario.summary) << synced.describe();
    if (!scenario.listed.empty()) {
        EXPECT_NE(combined(synced).find(scenario.listed), std::string::npos) << synced.describe();
    }
    EXPECT_EQ(chain->book_bytes(), phone_book_bytes(scenario.book));
    EXPECT_EQ(chain->phone_contacts(), scenario.phone);
    EXPECT_TRUE(no_duplicates(*chain));
    // Runs before the snapshot below, so it may do rounds and settle a conflict, and the closing
    // round is measured against what it leaves. Duplicates are looked for before and after it for
    // the same reason.
    scenario.after(*chain);
    EXPECT_TRUE(no_duplicates(*chain));
    if (!scenario.settled) return;

    const std::string book = chain->book_bytes();
    const auto cards = chain->phone().cards();
    std::vector<std::string> options = scenario.options;
    // The closing round keeps the scenario's other options, since a card held thanks to --truncate
    // would be left out without it. --dry-run has to go, or the round could not write and
    // unchanged files would prove nothing.
    std::erase(options, "--dry-run");
    const ProgramResult again = chain->round(options);
    // The tail from the last comma on: a summary ending in "0 conflicts, 1 left out" gives ", 1
    // left out". A card the book cannot hold is reported at each run, so it is expected again,
    // while the counts of changes must be back at 0.
    const std::size_t left_out = scenario.summary.rfind(", ");
    const std::string still_left_out = scenario.summary.ends_with(" left out") ? scenario.summary.substr(left_out)
                                                                               : std::string();
    EXPECT_EQ(chain->summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts" + still_left_out)
        << again.describe();
    EXPECT_EQ(chain->book_bytes(), book);
    EXPECT_EQ(chain->phone().cards(), cards);
}

INSTANTIATE_TEST_SUITE_P(Scenarios, ChainScenario, ::testing::ValuesIn(SCENARIOS),
                         [](const auto& scenario) { return std::string(scenario.param.name); });

// How often the text is in the output.
int count_of(const std::string& output, const std::string& text)
{
    int count = 0;
    for (std::size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
    return count;
}

// More contacts than the book has room for: the book's blank record and the
// room after its last are filled by the order of the contacts' names, the
// rest are summed up in one line and left where they are, on the phone and
// on the server, and the status stays 0.
TEST_F(SyncChain, MoreContactsThanRoomLeavesTheRestOnTheServer)
{
    constexpr int CONTACTS = 520;
    constexpr int ROOM = 500;
    constexpr int TAKEN = ROOM - 2;  // records 1 and 3 are the book's own
    const std::vector<Entry> book_of_two = {BOOK[0], BLANK, BOOK[2]};
    chain->write_book(book_of_two);
    auto entry_of = [](int i) {
        // The numbers are not padded, so the order by name is Last1, Last10, Last100, Last101 and
        // not the order of adding. Taking the cards in as they were added would fail the test.
        const std::string n = std::to_string(i);
        return Entry{"First" + n, "Last" + n, "555-" + std::to_string(1000 + i)};
    };
    std::vector<std::string> by_name;
    for (int i = 1; i <= CONTACTS; ++i) {
        const Entry entry = entry_of(i);
        const std::string n = std::to_string(i);
        chain->phone_adds("phone-" + n + ".vcf",
                          phone_card("phone-" + n, entry.last_name, entry.first_name, entry.phone));
        by_name.push_back(entry.last_name);
    }
    std::sort(by_name.begin(), by_name.end());
    const ProgramResult synced = chain->round();
    EXPECT_EQ(synced.status, 0) << synced.describe();
    // The 2 are Smith and Brown, new to the phone; the 498 fill record 2 and records 4 to 500; 520
    // less 498 leaves 22.
    EXPECT_EQ(chain->summary(synced), "2 from the phone book, 498 from DIR, 0 removed, 0 conflicts, 22 left out")
        << synced.describe();

    // The book is full: its own two records where they were, and the first
    // 498 of the phone's contacts by name, each once.
    const std::string book = chain->book_bytes();
    // The header takes the place of one record, so record n starts at byte 65 times n, and a full
    // book has 501 times 65, or 32565, bytes.
    ASSERT_EQ(book.size(), static_cast<std::size_t>(65 * (ROOM + 1)));
    EXPECT_EQ(book.substr(0, 65), testing::header_for(ROOM));
    EXPECT_EQ(book.substr(65, 65), testing::slot_bytes(BOOK[0]));
    EXPECT_EQ(book.substr(3 * 65, 65), testing::slot_bytes(BOOK[2]));
    // A set keeps equal slots once, so 498 members show that no contact was taken twice, and the
    // absence of a blank slot shows that no place was left empty.
    std::set<std::string> taken;
    for (int record = 1; record <= ROOM; ++record)
        if (record != 1 && record != 3) taken.insert(book.substr(static_cast<std::size_t>(record) * 65, 65));
    EXPECT_EQ(taken.size(), static_cast<std::size_t>(TAKEN));
    EXPECT_FALSE(taken.contains(testing::slot_bytes(BLANK)));
    for (int i = 1; i <= CONTACTS; ++i) {
        const Entry entry = entry_of(i);
        // The place in the sorted list counts from 0, so places 0 to 497 must be in the book and
        // 498 to 519 must not.
        const auto place = std::find(by_name.begin(), by_name.end(), entry.last_name) - by_name.begin();
        EXPECT_EQ(taken.contains(testing::slot_bytes(entry)), place < TAKEN) << entry.last_name;
    }

    // The cards left over summed up in one line, naming the first by name,
    // at this run and the next.
    const ProgramResult again = chain->round();
    // Index 498 is the 499th name, the first without room. Sorted as text, the last 22 are Last8,
    // Last80 to Last89, Last9 and Last90 to Last99, so this is Last8, and dropping its first four
    // letters leaves 8 for phone-8.vcf.
    const std::string first_left = by_name[TAKEN];
    const std::string number = first_left.substr(4);
    for (const ProgramResult* run : {&synced, &again}) {
        const std::string output = combined(*run);
        EXPECT_EQ(count_of(output, "left out: no room"), 1) << output;
        EXPECT_NE(output.find("22 cards left out: no room below record 500; the first: "), std::string::npos)
            << output;
        const std::size_t first = output.find("/phone-" + number + ".vcf:");
        EXPECT_NE(first, std::string::npos) << output;
        // The person is looked for from the file name on, so the two must stand in that order; the
        // line's end after the name keeps Last8 from matching Last80.
        EXPECT_NE(output.find(": First" + number + " " + first_left + "\n", first), std::string::npos) << output;
    }

    // The second run took nothing more and removed nothing; every card is
    // still on the phone and on the server, once.
    EXPECT_EQ(again.status, 0) << again.describe();
    EXPECT_EQ(chain->summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts, 22 left out");
    EXPECT_EQ(chain->book_bytes(), book);
    EXPECT_EQ(chain->phone().cards().size(), static_cast<std::size_t>(CONTACTS + 2));
    EXPECT_EQ(chain->server().stored_cards().size(), static_cast<std::size_t>(CONTACTS + 2));
    EXPECT_TRUE(no_duplicates(*chain));
}

// Many changes on both sides in one round, each to its own contact: all of
// them carried out, in one save of the book.
TEST_F(SyncChain, ManyChangesOnBothSidesInOneRound)
{
    constexpr int RECORDS = 100;
    // From here on, book is what the phone book should hold in the end, not what is written to it.
    // The phone's cards are found by the last names these entries have, "Last" and the number of
    // the record.
    std::vector<Entry> book = testing::numbered_entries(RECORDS);
    chain->write_book(book);
    const ProgramResult first = chain->round();
    ASSERT_EQ(first.status, 0) << first.describe();
    ASSERT_EQ(chain->phone().cards().size(), static_cast<std::size_t>(RECORDS));

    // Records 1 to 20 changed on the phone, 21 to 40 in the book; 41 to 50
    // deleted on the phone, 51 to 60 blanked in the book; 15 contacts new on
    // the phone and 5 records new in the book.
    std::vector<std::string> expected_phone;
    for (int n = 1; n <= 20; ++n) {
        const std::string last = "Last" + std::to_string(n);
        chain->phone_edits(last, [n](const std::string& card) {
            return with_line(card, "TEL", "TEL;TYPE=HOME:555-9" + std::to_string(100 + n));
        });
        // The phone's change is expected to arrive in the same record: record 1 gets 555-9101,
        // record 20 gets 555-9120.
        book[static_cast<std::size_t>(n - 1)].phone = "555-9" + std::to_string(100 + n);
    }
    for (int n = 21; n <= 40; ++n) book[static_cast<std::size_t>(n - 1)].first_name = "Changed" + std::to_string(n);
    for (int n = 41; n <= 50; ++n) {
        chain->phone_removes("Last" + std::to_string(n));
        book[static_cast<std::size_t>(n - 1)] = BLANK;
    }
    for (int n = 51; n <= 60; ++n) book[static_cast<std::size_t>(n - 1)] = BLANK;
    // written is the book as its own side leaves it, without the phone's changes: records 41 to 50
    // still filled and 1 to 20 with their old numbers. The last entry of numbered_entries(n) is
    // entry n as it was at the start.
    std::vector<Entry> written = book;
    for (int n = 41; n <= 50; ++n) written[static_cast<std::size_t>(n - 1)] = testing::numbered_entries(n).back();
    for (int n = 1; n <= 20; ++n)
        written[static_cast<std::size_t>(n - 1)].phone = testing::numbered_entries(n).back().phone;
    for (int n = 1; n <= 5; ++n)
        written.push_back({"Book" + std::to_string(n), "New", "555-7" + std::to_string(100 + n)});
    chain->write_book(written);
    for (int n = 1; n <= 15; ++n)
        chain->phone_adds("phone-new-" + std::to_string(n) + ".vcf",
                          phone_card("phone-new-" + std::to_string(n), "New", "Phone" + std::to_string(n),
                                     "555-8" + std::to_string(100 + n)));

    const ProgramResult synced = chain->round();
    EXPECT_EQ(synced.status, 0) << synced.describe();
    // 25 are the 20 changed and 5 new records, 35 the 20 changed and 15 new cards, and 20 the
    // removals, ten from each side.
    EXPECT_EQ(chain->summary(synced), "25 from the phone book, 35 from DIR, 20 removed, 0 conflicts")
        << synced.describe();

    // The book: the phone's changes in their records, the blanks from both
    // sides, the book's new records, then the phone's new contacts, which
    // go into the blank records first.
    const std::string bytes = chain->book_bytes();
    for (int n = 1; n <= 40; ++n)
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(n) * 65, 65),
                  testing::slot_bytes(book[static_cast<std::size_t>(n - 1)]))
            << "record " << n;
    for (int n = 61; n <= RECORDS; ++n)
        EXPECT_EQ(bytes.substr(static_cast<std::size_t>(n) * 65, 65),
                  testing::slot_bytes(book[static_cast<std::size_t>(n - 1)]))
            << "record " << n;
    // Records 41 to 60 and those from 101 on are compared without their order, as the test leaves
    // open which record a new contact gets. They hold the book's 5, the phone's 15 and blanks for
    // the rest. A multiset counts the blanks, where a set would fold them into one.
    std::multiset<std::string> elsewhere;
    for (std::size_t at = 41 * 65; at < bytes.size(); at += 65)
        if (at < 61 * 65 || at > static_cast<std::size_t>(RECORDS) * 65) elsewhere.insert(bytes.substr(at, 65));
    std::multiset<std::string> wanted;
    for (int n = 1; n <= 5; ++n)
        wanted.insert(testing::slot_bytes({"Book" + std::to_string(n), "New", "555-7" + std::to_string(100 + n)}));
    for (int n = 1; n <= 15; ++n)
        wanted.insert(testing::slot_bytes({"Phone" + std::to_string(n), "New", "555-8" + std::to_string(100 + n)}));
    while (wanted.size() < elsewhere.size()) wanted.insert(testing::slot_bytes(BLANK));
    EXPECT_EQ(elsewhere, wanted);

    // The phone: 100 less 20 removed, and 20 new.
    EXPECT_EQ(chain->phone().cards().size(), static_cast<std::size_t>(RECORDS));
    for (int n = 1; n <= 40; ++n) {
        const Entry& entry = book[static_cast<std::size_t>(n - 1)];
        EXPECT_EQ(contact_of(chain->phone_card_of(entry.last_name).second),
                  entry.last_name + ";" + entry.first_name + " " + entry.phone);
    }
    for (int n = 41; n <= 60; ++n) EXPECT_EQ(chain->phone_card_of("Last" + std::to_string(n)).first, "");
    EXPECT_TRUE(no_duplicates(*chain));

    const ProgramResult again = chain->round();
    EXPECT_EQ(chain->summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts") << again.describe();
}

// A phone book whose entries the phone already holds (imported from it, or
// exported to it before), synced for the first time: each record is paired
// with its card, nothing is duplicated and nothing rewritten.
TEST_F(SyncChain, FirstRunPairsRecordsWithTheirCardsOnThePhone)
{
    // This UID and e-mail address come from the phone's card alone, so finding them afterwards
    // shows that Ann's card was paired as it stands and not replaced by one made from the record.
    chain->phone_adds("phone-ann.vcf",
                      phone_card("phone-ann", "Smith", "Ann", "555 0100", "EMAIL;TYPE=HOME:ann@example.org\r\n"));
    chain->phone_adds("phone-bob.vcf", phone_card("phone-bob", "Jones", "Bob", "555 0200"));
    chain->write_book(BOOK);
    const ProgramResult synced = chain->round();
    EXPECT_EQ(synced.status, 0) << synced.describe();
    // The 1 is Cid, who is not on the phone yet; Ann and Bob are paired and count for neither
    // side.
    EXPECT_EQ(chain->summary(synced), "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
        << synced.describe();
    EXPECT_EQ(chain->book_bytes(), phone_book_bytes(BOOK));
    EXPECT_EQ(chain->phone_contacts(), BOOK_ON_THE_PHONE);
    EXPECT_EQ(property_value(chain->phone_card_of("Smith").second, "UID"), "phone-ann");
    EXPECT_EQ(property_value(chain->phone_card_of("Smith").second, "EMAIL"), "ann@example.org");
    EXPECT_TRUE(no_duplicates(*chain));

    // And from then on in step: a change on the phone reaches the record.
    chain->phone_edits("Smith", [](const std::string& card) { return with_line(card, "TEL", "TEL:555 0111"); });
    const ProgramResult changed = chain->round();
    EXPECT_EQ(changed.status, 0) << changed.describe();
    EXPECT_EQ(chain->book_bytes(), phone_book_bytes(book_with(BOOK, 1, {"Ann", "Smith", "555 0111"})));
}

// The same people written otherwise on the phone at the first run: each is
// one contact, nothing rewritten on either side; the same name with
// another number is a conflict, never a second entry.
TEST_F(SyncChain, FirstRunPairsThePeopleWrittenOtherwise)
{
    // Ann and Bob have the same number in another writing on the phone: +44 stands for the leading
    // 0, and a space is ignored. Cid's number is the second on his card. Dan's differs in its
    // digits, 0400 against 0499, which makes the one conflict.
    const std::vector<Entry> book = {{"Ann", "Smith", "01632 960004"},
                                     {"Bob", "Jones", "07700900123"},
                                     {"Cid", "Brown", "555 0300"},
                                     {"Dan", "White", "555 0400"}};
    chain->write_book(book);
    chain->phone_adds("phone-ann.vcf", phone_card("phone-ann", "Smith", "Ann", "+44 1632 960004"));
    chain->phone_adds("phone-bob.vcf", phone_card("phone-bob", "Jones", "Bob", "07700 900123"));
    chain->phone_adds("phone-cid.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:phone-cid\r\nN:Brown;Cid;;;\r\nFN:Cid Brown\r\n"
                      "TEL;TYPE=WORK:555 0399\r\nTEL:555 0300\r\nEND:VCARD\r\n");
    chain->phone_adds("phone-dan.vcf", phone_card("phone-dan", "White", "Dan", "555 0499"));
    const auto cards_before = chain->phone().cards();
    const ProgramResult synced = chain->round();
    EXPECT_EQ(synced.status, 1) << synced.describe();
    EXPECT_EQ(chain->summary(synced), "0 from the phone book, 0 from DIR, 0 removed, 1 conflict") << synced.describe();
    EXPECT_NE(combined(synced).find("phone-dan.vcf: record 4: "), std::string::npos) << synced.describe();
    EXPECT_EQ(chain->book_bytes(), phone_book_bytes(book));
    EXPECT_EQ(chain->phone().cards(), cards_before);
    EXPECT_TRUE(no_duplicates(*chain));

    // Settled for the phone's side: from then on in step, nothing rewritten.
    const ProgramResult settled = chain->round({"--prefer=vdir"});
    EXPECT_EQ(settled.status, 0) << settled.describe();
    // The preference acts on Dan alone. The other three were in step already, so their spellings
    // on the phone are not pulled into the book.
    EXPECT_EQ(chain->summary(settled), "0 from the phone book, 1 from DIR, 0 removed, 0 conflicts");
    const ProgramResult again = chain->round();
    EXPECT_EQ(chain->summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts") << again.describe();
    EXPECT_EQ(chain->phone().cards(), cards_before);
}

// A vdir that qlkp-export wrote and vdirsyncer uploaded, then kept by
// qlkp-sync: its cards are adopted by their UIDs, none uploaded twice.
TEST_F(SyncChain, ExportedVdirIsAdoptedByItsUids)
{
    chain->write_book(BOOK);
    ProgramRun exported;
    exported.arguments = {QLKP_EXPORT_BINARY, "-f", chain->book(), "--vdir=" + chain->vdir().path().string()};
    ASSERT_EQ(harness::run_program(exported).status, 0);
    // The vdir goes up to the server first and the phone syncs after it, or the phone would find
    // nothing there to fetch.
    ASSERT_EQ(chain->vdir().sync().status, 0);
    ASSERT_EQ(chain->phone().sync().status, 0);
    ASSERT_EQ(chain->phone_contacts(), BOOK_ON_THE_PHONE);
    const auto cards_before = chain->phone().cards();

    const ProgramResult synced = chain->round();
    EXPECT_EQ(synced.status, 0) << synced.describe();
    EXPECT_EQ(chain->summary(synced), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
        << synced.describe();
    EXPECT_EQ(chain->phone().cards(), cards_before);
    EXPECT_TRUE(no_duplicates(*chain));

    chain->write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
    const ProgramResult changed = chain->round();
    EXPECT_EQ(chain->summary(changed), "1 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
        << changed.describe();
    // cards_before[1] is the second card in the order of cards() and has to be Bob's. The same
    // file name shows that the change was written into the exported card and not into a new one.
    EXPECT_EQ(chain->phone_card_of("Jones").first, cards_before[1].first);
    EXPECT_EQ(chain->phone_contacts(), phone_with({"Jones;Bob 555 0201"}));
    EXPECT_TRUE(no_duplicates(*chain));
}

// A run cut short after both sides were written but before its state was:
// the next run finds records and cards that agree and counts them in step,
// with nothing doubled, lost or written again.
TEST_F(SyncChain, RunCutShortBeforeItsStateConverges)
{
    ASSERT_NO_FATAL_FAILURE(start_in_step());
    const std::string state_file = (chain->vdir().path() / ".qlkp-sync-state").string();
    // The state as the round in start_in_step left it, before the changes below. It must not be
    // empty, or putting it back would not stand for a run cut short after an earlier good one.
    const std::string old_state = testing::read_bytes(state_file);
    ASSERT_FALSE(old_state.empty());

    chain->phone_adds("phone-dan.vcf", phone_card("phone-dan", "White", "Dan", "555 0400"));
    chain->phone_removes("Brown");
    chain->write_book(book_with(BOOK, 2, BOB_IN_THE_BOOK));
    const ProgramResult synced = chain->round();
    ASSERT_EQ(synced.status, 0) << synced.describe();
    // Dan goes into record 4 and not into record 3, which the same run blanks.
    const std::vector<Entry> after = {BOOK[0], BOB_IN_THE_BOOK, BLANK, {"Dan", "White", "555 0400"}};
    ASSERT_EQ(chain->book_bytes(), phone_book_bytes(after));
    const auto cards = chain->phone().cards();

    // Putting the old state back stands for the cut: it has 555 0200 for Bob, still pairs Cid and
    // does not know Dan, while book and cards are at the new values. The zeros expected below show
    // that the agreement of the two sides counts for more than what the state remembers.
    testing::write_bytes(state_file, old_state);
    const ProgramResult again = chain->round();
    EXPECT_EQ(again.status, 0) << again.describe();
    EXPECT_EQ(chain->summary(again), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts") << again.describe();
    EXPECT_EQ(chain->book_bytes(), phone_book_bytes(after));
    EXPECT_EQ(chain->phone().cards(), cards);
    EXPECT_TRUE(no_duplicates(*chain));
}

// qlkp-export --vdir beside qlkp-sync would give every card a second one
// under another UID: it refuses a vdir that qlkp-sync keeps, and names it.
TEST_F(SyncChain, ExportRefusesAVdirKeptInStep)
{
    ASSERT_NO_FATAL_FAILURE(start_in_step());
    const auto cards = chain->vdir().cards();
    ProgramRun exported;
    exported.arguments = {QLKP_EXPORT_BINARY, "-f", chain->book(), "--vdir=" + chain->vdir().path().string()};
    const ProgramResult refused = harness::run_program(exported);
    EXPECT_EQ(refused.status, 1) << refused.describe();
    EXPECT_NE(refused.err.find("qlkp-sync"), std::string::npos) << refused.describe();
    EXPECT_EQ(chain->vdir().cards(), cards);
    const ProgramResult synced = chain->round();
    EXPECT_EQ(chain->summary(synced), "0 from the phone book, 0 from DIR, 0 removed, 0 conflicts")
        << synced.describe();
    EXPECT_EQ(chain->phone_contacts(), BOOK_ON_THE_PHONE);
    EXPECT_TRUE(no_duplicates(*chain));
}

}  // namespace
}  // namespace qlkp::e2e
