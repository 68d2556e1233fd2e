// qlkp-sync run in-process between a phone book and a vdir: the first run
// over export's cards and foreign ones, each rule of the decision carried
// out on both sides, conflicts, cards left alone, a dry run and the
// refusals.
#include <sys/file.h>

#include <algorithm>

#include "formats/card_patch.h"
#include "programs/programs.h"
#include "support/sync_fixture.h"
#include "sync/uid.h"

namespace qlkp::exchange {
namespace {

using testing::card_of;
using testing::Entry;
using testing::read_bytes;
using testing::write_bytes;

// The fields are first name, last name and phone. The phones differ from one another and have
// three digits, so that a test can swap one inside a card's text without changing its length.
const Entry ANNE{"Anne", "Smith", "111"};
const Entry BOB{"Bob", "Jones", "222"};
const Entry CID{"Cid", "Brown", "333"};
const Entry DEE{"Dee", "White", "444"};
const Entry EVE{"Eve", "Black", "555"};
// A blank record keeps its place in the phone book: the records after it keep their numbers, and
// it has no card.
const Entry BLANK{"", "", ""};

// Adds to the fixture a way to compare both sides. Cards and records are brought into the same
// form, sorted entries without blanks, because a card's file name says nothing about the number of
// its record. In the tests, summary takes the counts from the phone book, from the vdir, removed
// and in conflict, and last the cards left alone.
class Sync : public testing::SyncFixture {
protected:
    // The entries the vdir's cards import as, sorted.
    std::vector<Entry> card_entries() const
    {
        std::vector<Entry> entries;
        for (const auto& [name, content] : cards()) {
            // Read with default options, so a card that needs truncating or transliterating yields
            // no slot and fails the test that calls this.
            const CardReading reading = read_card(content, {});
            EXPECT_TRUE(reading.slot) << name;
            // EXPECT_TRUE does not end the function, so this keeps the empty slot from being
            // dereferenced below.
            if (!reading.slot) continue;
            // The number 0 stands for no record here; just the three fields of the result are
            // used.
            const ExportedEntry entry = exported_entry(0, *reading.slot);
            entries.push_back({entry.fields[0], entry.fields[1], entry.fields[2]});
        }
        // The order must be the one sorted() uses, last name, first name, phone, or equal sets of
        // entries would compare as different.
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return std::tie(a.last_name, a.first_name, a.phone) < std::tie(b.last_name, b.first_name, b.phone);
        });
        return entries;
    }

    static std::vector<Entry> sorted(std::vector<Entry> entries)
    {
        // Blank records have no card, so they are dropped before the records are compared with
        // card_entries().
        std::erase_if(entries, [](const Entry& e) { return e == BLANK; });
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return std::tie(a.last_name, a.first_name, a.phone) < std::tie(b.last_name, b.first_name, b.phone);
        });
        return entries;
    }

    // The name of the card that imports as entry.
    std::string card_named_for(const Entry& entry) const
    {
        // Finds a card by its present content, so a test must ask before it edits or removes the
        // card, and keep the name. The result is empty when no card matches.
        for (const auto& [name, content] : cards()) {
            const CardReading reading = read_card(content, {});
            // The comparison is made on slots, the form a record is stored in, so extra lines of
            // the card such as EMAIL do not matter.
            if (reading.slot && *reading.slot == testing::record_slot_of(entry)) return name;
        }
        return {};
    }

    // Checks that a sync has settled: a second run with default options finds nothing to do, and
    // both sides hold the same people. It is a real run that may write, so it belongs at a point
    // where a test is done with its snapshots, and it does not suit a state with conflicts or
    // unreadable cards.
    void expect_in_step()
    {
        const testing::SyncOutcome again = sync();
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(again.out, summary(0, 0, 0, 0));
        EXPECT_EQ(sorted(records()), card_entries());
    }
};

TEST_F(Sync, AFirstRunAdoptsTheCardsThatExportWroteByTheirUids)
{
    write_book({ANNE, BOB, CID});
    ExportOptions exporting;
    exporting.vdir = vdir;
    std::ostringstream out, err;
    // ASSERT, because the rest of the test means nothing without the exported cards.
    ASSERT_EQ(run_export(exporting, book, out, err), 0) << err.str();
    const auto exported = cards();

    // There is no sync state yet. Zero counts show that the exported cards were matched to their
    // records instead of being taken in as new people or written a second time.
    const testing::SyncOutcome first = sync();
    EXPECT_EQ(first.status, 0) << first.err;
    EXPECT_EQ(first.out, summary(0, 0, 0, 0));
    EXPECT_EQ(cards(), exported);

    // The record's card keeps its UID and file name when the record changes.
    write_book({ANNE, {"Bob", "Jones", "229"}, CID});
    const testing::SyncOutcome changed = sync();
    EXPECT_EQ(changed.out, summary(1, 0, 0, 0));
    // The name is derived from the book's path and record number 2, just as export did it. Finding
    // the new phone number under it shows that the card was rewritten in place; a card removed and
    // made anew could still give the right entries.
    const std::string name = uid_of(uid_prefix_for(book), 2) + ".vcf";
    EXPECT_EQ(card_named_for({"Bob", "Jones", "229"}), name);
    EXPECT_EQ(cards().size(), 3U);
    expect_in_step();
}

TEST_F(Sync, AFirstRunPairsEqualForeignCardsAndTakesTheOthersInBelowTheLastRecordFirst)
{
    // The blank record 2 lies below the last record, 3. Anne's card equals record 1 and is paired
    // with it although its UID is foreign. Cid then fills record 2, and Dee, for whom no blank is
    // left, is added as record 4.
    write_book({ANNE, BLANK, BOB});
    const std::string anne = card_of(ANNE, "anne-uid", "EMAIL:anne@example.org\r\n");
    write_card("anne.vcf", anne);
    write_card("cid.vcf", card_of(CID, "cid-uid"));
    write_card("dee.vcf", card_of(DEE, "dee-uid"));

    const testing::SyncOutcome first = sync();
    EXPECT_EQ(first.status, 0) << first.err;
    // One from the phone book is Bob, who had no card; two from the vdir are Cid and Dee. Anne's
    // pair counts nowhere.
    EXPECT_EQ(first.out, summary(1, 2, 0, 0));
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE, CID, BOB, DEE}));
    // Pairing must not rewrite the card: the foreign UID and the EMAIL line stay, byte for byte.
    EXPECT_EQ(read_bytes(card_path("anne.vcf")), anne);
    EXPECT_EQ(cards().size(), 4U);
    // Bob's new card is vCard 3.0 as export writes it, under a UID of its own.
    const std::string bob = card_named_for(BOB);
    // Cutting the four characters of ".vcf" leaves the UID, which is made during the run and so
    // cannot be written out in the test. It is needed to build the expected card below.
    const std::string uid = bob.substr(0, bob.size() - 4);
    EXPECT_EQ(uid.size(), 36U);
    EXPECT_EQ(uid.find("qlkp-"), std::string::npos);
    EXPECT_EQ(read_bytes(card_path(bob)), vcard_of({3, {"Bob", "Jones", "222"}}, uid));
    expect_in_step();
}

TEST_F(Sync, EachSideTakesTheOthersChangesAdditionsAndRemovals)
{
    write_book({ANNE, BOB, CID, DEE, EVE});
    ASSERT_EQ(sync().out, summary(5, 0, 0, 0));
    // The names are fetched while the contents are still those of the constants; after the edits
    // below card_named_for would not find these cards by them.
    const std::string anne_card = card_named_for(ANNE);
    const std::string bob_card = card_named_for(BOB);
    const std::string cid_card = card_named_for(CID);
    // On the server: an EMAIL and a PHOTO added to Anne, Bob's phone changed,
    // Dee removed, Gus added. In the phone book: Anne's phone changed, Cid
    // blanked, Fay added.
    const std::string extra = "EMAIL:anne@example.org\r\nPHOTO;ENCODING=b;TYPE=JPEG:/9j/4AAQ\r\n";
    std::string anne = read_bytes(card_path(anne_card));
    // Put in front of the UID line, the new lines lie inside the card, between BEGIN and END.
    anne.insert(anne.find("UID:"), extra);
    write_card(anne_card, anne);
    std::string bob = read_bytes(card_path(bob_card));
    bob.replace(bob.find("222"), 3, "229");
    write_card(bob_card, bob);
    std::filesystem::remove(card_path(card_named_for(DEE)));
    write_card("gus.vcf", card_of({"Gus", "Green", "777"}, "gus-uid"));
    // The phone book knows nothing of the server's edits yet: Bob still has 222 and Dee is still
    // there. Those records are unchanged since the last sync, which is what lets the card's side
    // win without a conflict.
    write_book({{"Anne", "Smith", "119"}, BOB, BLANK, DEE, EVE, {"Fay", "Gray", "666"}});

    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    // From the phone book come Anne's rewritten card and Fay's new one, from the vdir Bob's phone
    // and Gus. The two removals are Cid's card and Dee's record.
    EXPECT_EQ(run.out, summary(2, 2, 2, 0));
    // Dee's record is blanked, not taken out, so Eve stays record 5 and Fay record 6. Gus becomes
    // record 7 although 3 and 4 are blank by the end of the run: both were emptied by the very
    // changes being synced.
    EXPECT_EQ(records(), (std::vector<Entry>{{"Anne", "Smith", "119"},
                                             {"Bob", "Jones", "229"},
                                             BLANK,
                                             BLANK,
                                             EVE,
                                             {"Fay", "Gray", "666"},
                                             {"Gus", "Green", "777"}}));
    // Anne's card: the TEL rewritten in place, the server's lines kept.
    EXPECT_EQ(card_named_for({"Anne", "Smith", "119"}), anne_card);
    const std::string patched = read_bytes(card_path(anne_card));
    // The search is for both added lines as one block, so they must also still stand together and
    // in order.
    EXPECT_NE(patched.find(extra), std::string::npos);
    EXPECT_NE(patched.find("TEL;TYPE=HOME:119\r\n"), std::string::npos);
    EXPECT_NE(patched.find("\r\nREV:"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(card_path(cid_card)));
    expect_in_step();

    // A record seen blank and filled again is a new person: a new card.
    write_book({{"Anne", "Smith", "119"},
                {"Bob", "Jones", "229"},
                {"Cyd", "New", "888"},
                BLANK,
                EVE,
                {"Fay", "Gray", "666"},
                {"Gus", "Green", "777"}});
    // Cyd stands in record 3, where Cid was. The blank was seen by the sync before, so the old
    // pair is gone and this counts as one new card.
    EXPECT_EQ(sync().out, summary(1, 0, 0, 0));
    const std::string cyd = card_named_for({"Cyd", "New", "888"});
    // Without this check the next one would pass for a card that was not found, as an empty name
    // also differs from cid_card.
    EXPECT_FALSE(cyd.empty());
    EXPECT_NE(cyd, cid_card);
    expect_in_step();
}

// What one preference must make of the same three conflicts. The records are listed in record
// order, blanks included, the cards as card_entries() gives them.
struct ConflictCase {
    Preference preference;
    std::vector<Entry> records;  // after the run
    std::vector<Entry> cards;    // sorted
    // Holds %VDIR% where the summary shows the directory: the cases are made before a fixture
    // exists, so the path is not known yet and the test fills it in.
    std::string summary_counts;
};

// googletest finds this by its name and uses it to show the parameter in failure messages.
void PrintTo(const ConflictCase& c, std::ostream* out)
{
    *out << (c.preference == Preference::NONE   ? "no preference"
             : c.preference == Preference::VDIR ? "--prefer=vdir"
                                                : "--prefer=phonebook");
}

class SyncConflicts : public Sync, public ::testing::WithParamInterface<ConflictCase> {};

// Anne changed on both sides; Bob blanked in the phone book and changed on
// the server; Cid changed in the phone book and removed on the server.
TEST_P(SyncConflicts, AreListedAndLeftAloneOrWonByThePreferredSide)
{
    write_book({ANNE, BOB, CID});
    ASSERT_EQ(sync().out, summary(3, 0, 0, 0));
    // Anne's card goes from 111 to 112 and Bob's from 222 to 223, while the records get other
    // changes below. Since both sides moved away from what was last synced, neither can simply be
    // copied over the other.
    for (const auto& [entry, phone] : {std::pair{ANNE, "112"}, std::pair{BOB, "223"}}) {
        const std::string name = card_named_for(entry);
        std::string card = read_bytes(card_path(name));
        card.replace(card.find(entry.phone), 3, phone);
        write_card(name, card);
    }
    // The name is needed after the card is gone, for the message about the conflict.
    const std::string cid_card = card_named_for(CID);
    std::filesystem::remove(card_path(cid_card));
    write_book({{"Anne", "Smith", "119"}, BLANK, {"Cid", "Brown", "339"}});
    // The snapshots are taken after the edits and before the run, so they show what the run itself
    // writes. The sync state is among them: had it been updated, the next run could take the
    // conflicts for settled.
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();
    const std::string state_before = state();

    const testing::SyncOutcome run = sync_preferring(GetParam().preference);
    EXPECT_EQ(records(), GetParam().records);
    EXPECT_EQ(card_entries(), GetParam().cards);
    std::string expected_summary = GetParam().summary_counts;
    expected_summary.replace(expected_summary.find("%VDIR%"), 6, vdir);
    EXPECT_EQ(run.out, expected_summary);
    if (GetParam().preference == Preference::NONE) {
        // Undecided conflicts end with status 1, though the summary is still printed.
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(read_bytes(book), book_before);
        EXPECT_EQ(cards(), cards_before);
        EXPECT_EQ(state(), state_before);
        // The message names the card by the path it had, even though the file no longer exists.
        EXPECT_NE(run.err.find(card_path(cid_card) + ": record 3: changed in the phone book and its card removed\n"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(": record 1: changed both in the phone book and in the card\n"), std::string::npos);
        EXPECT_NE(run.err.find(": record 2: blanked in the phone book and changed in the card\n"), std::string::npos);
        // Still conflicts at the next run, still nothing written.
        EXPECT_EQ(sync().out, run.out);
        EXPECT_EQ(read_bytes(book), book_before);
        // The conflicts remain, so expect_in_step would fail here.
        return;
    }
    EXPECT_EQ(run.status, 0) << run.err;
    expect_in_step();
}

// Builds the summary line with %VDIR% in place of the directory. Only a count of exactly 1 takes
// the singular: 0 and 3 give "conflicts".
std::string counts(int from_book, int from_vdir, int removed, int conflicts)
{
    return std::to_string(from_book) + " from the phone book, " + std::to_string(from_vdir) + " from %VDIR%, " +
           std::to_string(removed) + " removed, " + std::to_string(conflicts) +
           (conflicts == 1 ? " conflict\n" : " conflicts\n");
}

// With the phone book preferred, 2 from the phone book are Anne's card rewritten and Cid's made
// again, and the 1 removed is Bob's card. With the vdir preferred, 2 from the vdir are Anne's and
// Bob's records, and the 1 removed is Cid's record, which is blanked. With no preference the
// records keep the book's values and the cards the server's.
INSTANTIATE_TEST_SUITE_P(EachPreference, SyncConflicts,
                         ::testing::Values(ConflictCase{Preference::NONE,
                                                        {{"Anne", "Smith", "119"}, BLANK, {"Cid", "Brown", "339"}},
                                                        {{"Bob", "Jones", "223"}, {"Anne", "Smith", "112"}},
                                                        counts(0, 0, 0, 3)},
                                           ConflictCase{Preference::PHONE_BOOK,
                                                        {{"Anne", "Smith", "119"}, BLANK, {"Cid", "Brown", "339"}},
                                                        {{"Cid", "Brown", "339"}, {"Anne", "Smith", "119"}},
                                                        counts(2, 0, 1, 0)},
                                           ConflictCase{Preference::VDIR,
                                                        {{"Anne", "Smith", "112"}, {"Bob", "Jones", "223"}, BLANK},
                                                        {{"Bob", "Jones", "223"}, {"Anne", "Smith", "112"}},
                                                        counts(0, 2, 1, 0)}));

TEST_F(Sync, CardsItCannotHoldAreListedWithTheirLinesAndLeftAsTheyAre)
{
    write_book({ANNE});
    // The three cards fail for different reasons: a last name of 24 characters where 20 fit, a
    // letter that code page 437 lacks, and a card without its END line. The first two can be taken
    // in with an option, the third cannot.
    const std::string long_name = card_of({"Bartholomew", "Featherstonehaugh-Smythe", "1"}, "long");
    const std::string lucja = card_of({"\xC5\x81ucja", "Kowalska", "2"}, "lucja");
    const std::string broken = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\n";
    write_card("long.vcf", long_name);
    write_card("lucja.vcf", lucja);
    write_card("broken.vcf", broken);

    const testing::SyncOutcome run = sync();
    // Cards that cannot be held do not make the run fail, unlike conflicts. The one count from the
    // phone book is Anne's new card.
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, summary(1, 0, 0, 0, 3));
    // The whole text is compared, so the order matters too: by file name, not in the order the
    // cards were written above.
    EXPECT_EQ(
        run.err,
        card_path("broken.vcf") + ":1: Jo Doe: the card that begins here has no END:VCARD\n" + card_path("long.vcf") +
            ":3: Bartholomew Featherstonehaugh-Smythe: the last name \"Featherstonehaugh-Smythe\" is 24 characters "
            "long, more than 20 (see "
            "--truncate)\n" +
            card_path("lucja.vcf") +
            ":3: \xC5\x81ucja Kowalska: the first name holds \"\xC5\x81\" (U+0141), which code page 437 lacks (see "
            "--transliterate)\n");
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE}));
    EXPECT_EQ(read_bytes(card_path("long.vcf")), long_name);
    EXPECT_EQ(read_bytes(card_path("lucja.vcf")), lucja);
    EXPECT_EQ(read_bytes(card_path("broken.vcf")), broken);

    SyncOptions options;
    options.truncate = true;
    options.transliterate = true;
    const testing::SyncOutcome taken = sync(options);
    EXPECT_EQ(taken.status, 0);
    // Both options together bring in two cards; the one still left alone is broken.vcf.
    EXPECT_EQ(taken.out, summary(0, 2, 0, 0, 1));
    EXPECT_NE(taken.err.find(card_path("lucja.vcf") +
                             ":3: \xC5\x81ucja Kowalska: the first name \"\xC5\x81ucja\" became \"Lucja\"\n"),
              std::string::npos)
        << taken.err;
    // The last name is cut after 20 characters: "Featherstonehaugh" has 17, and "-Sm" makes up the
    // rest.
    EXPECT_EQ(records(),
              (std::vector<Entry>{ANNE, {"Bartholomew", "Featherstonehaugh-Sm", "1"}, {"Lucja", "Kowalska", "2"}}));
    // The transliterated card is in step as it stands: nothing rewritten.
    EXPECT_EQ(read_bytes(card_path("lucja.vcf")), lucja);
    // The shortened name goes into the record alone. The card keeps the full one, so nothing is
    // lost on the server.
    EXPECT_EQ(read_bytes(card_path("long.vcf")), long_name);
    // The same options are passed again, so the names are changed in the same way and equal the
    // records. The notes on changed names are not repeated; just the broken card is listed.
    const testing::SyncOutcome again = sync(options);
    EXPECT_EQ(again.out, summary(0, 0, 0, 0, 1));
    EXPECT_EQ(again.err, card_path("broken.vcf") + ":1: Jo Doe: the card that begins here has no END:VCARD\n");
}

TEST_F(Sync, NewCardsGoIntoBlankRecordsBeforeTheBookCountsAsFull)
{
    std::vector<Entry> entries = testing::numbered_entries(phonebook::MAX_RECORD_NUMBER);
    // Index 6 is record 7, the single gap in a book that otherwise has no room left.
    entries[6] = BLANK;
    write_book(entries);
    // The vdir holds the same records already, as another program wrote them.
    for (std::size_t i = 0; i < entries.size(); ++i) {
        // The blank has no card, so 499 cards are written, one for each filled record.
        if (entries[i] == BLANK) continue;
        write_card("r" + std::to_string(i + 1) + ".vcf", card_of(entries[i], "r" + std::to_string(i + 1)));
    }
    write_card("new1.vcf", card_of({"New", "One", "1"}, "new1"));
    write_card("new2.vcf", card_of({"New", "Two", "2"}, "new2"));

    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0);
    // The 499 cards pair with their records and count nowhere. new1.vcf takes the blank record 7;
    // new2.vcf comes after it and is listed as left alone.
    EXPECT_EQ(run.out, summary(0, 1, 0, 0, 1));
    EXPECT_EQ(run.err,
              card_path("new2.vcf") +
                  ":3: New Two: no room for it in the phone book (it holds 500 records, none of them blank)\n");
    EXPECT_EQ(records()[6], (Entry{"New", "One", "1"}));
    EXPECT_EQ(records().size(), 500U);
}

TEST_F(Sync, ADryRunShowsWhatItWouldDoAndWritesNothing)
{
    write_book({ANNE, BOB, CID});
    ASSERT_EQ(sync().out, summary(3, 0, 0, 0));
    // The path is fetched before the card is removed, because the dry run's output names it.
    const std::string cid = card_path(card_named_for(CID));
    std::filesystem::remove(cid);
    write_card("gus.vcf", card_of({"Gus", "Green", "777"}, "gus-uid"));
    // Together with the changes to the vdir this gives one action of each kind: Anne's card to
    // rewrite, Bob's to remove, Gus to add, and Cid's record to blank. That makes 1 from the phone
    // book, 1 from the vdir and 2 removed.
    write_book({{"Anne", "Smith", "119"}, BLANK, CID});
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();
    const std::string state_before = state();

    SyncOptions options;
    options.dry_run = true;
    const testing::SyncOutcome run = sync(options);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(book), book_before);
    EXPECT_EQ(cards(), cards_before);
    EXPECT_EQ(state(), state_before);
    // Looking the cards up by their old content after the run works because a dry run has left
    // them unchanged.
    const std::string anne = card_path(card_named_for(ANNE));
    const std::string bob = card_path(card_named_for(BOB));
    // In the order they would be carried out: the phone book, then the vdir.
    EXPECT_EQ(run.out, "record 3: would be blanked (" + cid + " was removed)\n" + "record 4: would be added from " +
                           card_path("gus.vcf") + ": Green, Gus  777\n" + bob +
                           ": would be removed (record 2 is blank)\n" + anne +
                           ": would be rewritten from record 1: Smith, Anne  119\n" + summary(1, 1, 2, 0));
}

TEST_F(Sync, RefusesAVdirOthersCanWriteADamagedStateAndSidesInUse)
{
    write_book({ANNE});
    ASSERT_EQ(sync().status, 0);
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();

    // The second line stops after two of the four parts that a line of the state needs, so it
    // cannot be read.
    write_bytes(card_path(".qlkp-sync-state"), "qlkp-sync-state 1\n1 a\n");
    testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qlkp-sync: " + card_path(".qlkp-sync-state") +
                           ": line 2: not a record number, UID, file name and slot; the sync state is damaged and "
                           "nothing was done (move it away to sync as if for the first time)\n");
    // The damaged file is left as it was, for the user to move away. The test must delete it
    // itself, or the refusals below would be hidden behind this one.
    EXPECT_EQ(state(), "qlkp-sync-state 1\n1 a\n");
    ::unlink(card_path(".qlkp-sync-state").c_str());

    ::chmod(vdir.c_str(), 0770);
    // Mode 0770 lets the group write to the directory, which is enough for a refusal.
    run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("others than its owner can write to the directory"), std::string::npos) << run.err;
    ::chmod(vdir.c_str(), 0700);

    {
        // A flock belongs to the open file, not to the process, so this lock holds off a sync run
        // in the same process. The descriptor closes at the end of the block, which frees the vdir
        // for the next case.
        phonebook::FileDescriptor lock(::open(vdir.c_str(), O_RDONLY | O_DIRECTORY));
        ASSERT_EQ(::flock(lock.get(), LOCK_EX), 0);
        run = sync();
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, "qlkp-sync: " + vdir + " is in use by another qlkp-sync or qlkp-export\n");
    }
    {
        // The open PhoneBookFile keeps the book in use until the end of the block.
        phonebook::PhoneBookFile qlkp;
        ASSERT_TRUE(qlkp.open_phone_book(book));
        run = sync();
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(run.err.starts_with("qlkp-sync: the phone book " + book + " is in use by ")) << run.err;
    }
    // Checked once at the end, this covers the refusals above together: none of them may have
    // written to the book or the cards.
    EXPECT_EQ(read_bytes(book), book_before);
    EXPECT_EQ(cards(), cards_before);
}

TEST_F(Sync, ABookMovedToAnotherPathKeepsItsCards)
{
    write_book({ANNE, BOB});
    ASSERT_EQ(sync().out, summary(2, 0, 0, 0));
    const auto synced = cards();
    std::filesystem::create_directory(dir.path() / "elsewhere");
    const std::string moved = dir.file("elsewhere/QLKP10.DAT");
    std::filesystem::rename(book, moved);
    // The fixture's path is changed too, so that sync() and records() work on the moved file.
    book = moved;
    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    // The pairs are kept in the vdir's sync state, so a new path for the book must neither orphan
    // the cards nor cause new ones to be written.
    EXPECT_EQ(run.out, summary(0, 0, 0, 0));
    EXPECT_EQ(cards(), synced);
}

TEST_F(Sync, AMissingVdirIsMadeForItsOwnerAlone)
{
    write_book({ANNE});
    // The fixture is pointed at a path that does not exist yet; its own directory is not used
    // here.
    vdir = dir.file("new-contacts");
    SyncOptions options;
    options.dry_run = true;
    const std::string shown = sync(options).out;
    EXPECT_NE(shown.find(": would be made from record 1: Smith, Anne  111\n"), std::string::npos) << shown;
    EXPECT_TRUE(shown.ends_with(summary(1, 0, 0, 0))) << shown;
    // A dry run must not even make the directory, although it lists the card that would go into
    // it.
    EXPECT_FALSE(std::filesystem::exists(vdir));
    EXPECT_EQ(sync().out, summary(1, 0, 0, 0));
    struct stat status {};
    ASSERT_EQ(::stat(vdir.c_str(), &status), 0);
    // The mask strips the file type from st_mode. The mode matters to sync itself, which refuses a
    // directory that others can write to.
    EXPECT_EQ(status.st_mode & 0777, 0700U);
    EXPECT_EQ(cards().size(), 1U);
}

}  // namespace
}  // namespace qlkp::exchange

namespace qlkp::exchange {
namespace {

TEST_F(Sync, RefusesAPhoneBookOrVdirThatCannotBeTheOneSyncedBefore)
{
    write_book({ANNE, BOB, CID});
    // Three pairs are now in step. The steps below then take away most of one side, which would
    // look like a wish to delete the other if it were carried out.
    ASSERT_EQ(sync().out, summary(3, 0, 0, 0));
    const auto synced = cards();

    // Another phone book, shorter than the synced one: no card is removed.
    write_book({ANNE});
    testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qlkp-sync: the phone book " + book + " holds 1 record, and " + vdir +
                           " was last synced with a phone book of at least 3 records: it is not the one synced "
                           "before (-f FILE names another); nothing was done\n");
    // Taken at its word, the short book would have cost Bob and Cid their cards.
    EXPECT_EQ(cards(), synced);
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE}));

    // None at all: none is made.
    std::filesystem::remove(book);
    // A missing book must not count as an empty one, nor be created, since every card would then
    // seem to belong to a removed record.
    run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(" does not exist, and "), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(book));
    EXPECT_EQ(cards(), synced);

    // A vdir that lost every card: no record is blanked.
    write_book({ANNE, BOB, CID});
    // Just the cards are deleted. The sync state stays behind, and from it the run knows that 3
    // were in step.
    for (const auto& [name, content] : synced) std::filesystem::remove(card_path(name));
    run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qlkp-sync: " + vdir +
                           " holds no cards, yet 3 were in step at the last sync: they were all removed, or this is "
                           "not the vdir synced before; nothing was done (--prefer=vdir carries the removal out and "
                           "blanks their records; moving " +
                           card_path(".qlkp-sync-state") +
                           " away would instead make the next run write every record out as a new card, the removed "
                           "ones too)\n");
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE, BOB, CID}));
}

// The last card removed on the phone: refused as a vdir emptied by mistake
// would be, whatever the phone book's side, until the vdir's side wins.
TEST_F(Sync, TheLastCardsRemovedAreRefusedUntilTheVdirIsPreferred)
{
    write_book({ANNE});
    ASSERT_EQ(sync().out, summary(1, 0, 0, 0));
    // With one pair in step, removing this card empties the vdir. A single removal on purpose
    // looks the same as a lost directory, so it is refused as well.
    std::filesystem::remove(card_path(cards().begin()->first));
    const std::string refusal = "qlkp-sync: " + vdir +
                                " holds no cards, yet 1 was in step at the last sync: it was removed, or this is not "
                                "the vdir synced before; nothing was done (--prefer=vdir carries the removal out and "
                                "blanks its record; moving " +
                                card_path(".qlkp-sync-state") +
                                " away would instead make the next run write every record out as a new card, the "
                                "removed one too)\n";
    // Preferring the phone book does not lift the refusal: the records are not blanked, but the
    // card is not written again either.
    for (const Preference preference : {Preference::NONE, Preference::PHONE_BOOK}) {
        const testing::SyncOutcome run = sync_preferring(preference);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.err, refusal);
        EXPECT_EQ(records(), (std::vector<Entry>{ANNE}));
        EXPECT_TRUE(cards().empty());
    }
    // The dry run with the vdir preferred gets past the refusal and shows the blanking without
    // doing it.
    SyncOptions dry;
    dry.dry_run = true;
    dry.preference = Preference::VDIR;
    const testing::SyncOutcome shown = sync(dry);
    EXPECT_EQ(shown.status, 0) << shown.err;
    EXPECT_TRUE(shown.out.starts_with("record 1: would be blanked (")) << shown.out;
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE}));

    const testing::SyncOutcome run = sync_preferring(Preference::VDIR);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, summary(0, 0, 1, 0));
    // The record is blanked and stays in the book as record 1, so the book still has one record.
    EXPECT_EQ(records(), (std::vector<Entry>{BLANK}));
    EXPECT_TRUE(cards().empty());
    // An empty vdir is no longer refused, since no pair is left that was in step.
    expect_in_step();
}

}  // namespace
}  // namespace qlkp::exchange

namespace qlkp::exchange {
namespace {

TEST_F(Sync, AFileTooLargeForACardIsListedAndLeftAlone)
{
    write_book({ANNE});
    write_card("huge.vcf", "");
    // Resizing sets the length without writing 65 MB of data.
    std::filesystem::resize_file(card_path("huge.vcf"), 65L * 1024 * 1024);
    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, card_path("huge.vcf") + ":1: cannot be read: it is larger than 4 MB\n");
    // Anne's card is still written: one unreadable file does not hold up the others.
    EXPECT_EQ(run.out, summary(1, 0, 0, 0, 1));
    EXPECT_EQ(std::filesystem::file_size(card_path("huge.vcf")), 65U * 1024 * 1024);

    // Small enough, but of more lines than any card: left out unread.
    std::string lines = card_of({"Huge", "Card", "1"}, "lines");
    // 10000 notes plus the card's own lines pass the limit of 10000. At 8 bytes a note they come
    // to about 80 kB, far below 4 MB, so it is the number of lines that is tested here and not the
    // size.
    for (int i = 0; i < 10000; ++i) lines.insert(lines.find("UID:"), "NOTE:x\r\n");
    write_card("lines.vcf", lines);
    const testing::SyncOutcome again = sync();
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.err.find(card_path("lines.vcf") + ":1: cannot be read: it holds more than 10000 lines\n"),
              std::string::npos)
        << again.err;
    // Anne is in step since the run before; the two left alone are huge.vcf and lines.vcf.
    EXPECT_EQ(again.out, summary(0, 0, 0, 0, 2));
    EXPECT_EQ(read_bytes(card_path("lines.vcf")), lines);
}

}  // namespace
}  // namespace qlkp::exchange

namespace qlkp::exchange {
namespace {

TEST_F(Sync, APairNeverInStepIsKeptUntilDecidedOrGoneOnBothSides)
{
    // Export's card of record 1, changed on the server before the first sync.
    write_book({ANNE});
    // This is the UID export would give record 1, so the card is paired with that record although
    // the phones differ, 112 against 111.
    const std::string uid = uid_of(uid_prefix_for(book), 1);
    write_card(uid + ".vcf", card_of({"Anne", "Smith", "112"}, uid));
    testing::SyncOutcome run = sync();
    // With no earlier sync there is nothing to tell which side changed, so the difference is a
    // conflict.
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err,
              card_path(uid + ".vcf") + ": record 1: the record and the card differ, and they were never in step\n");
    // The pair stays a pair: no new record, no second card.
    run = sync();
    EXPECT_EQ(run.out, summary(0, 0, 0, 1));
    EXPECT_EQ(cards().size(), 1U);

    // Both halves of the pair are now gone, which settles the conflict without a preference.
    write_book({BLANK});
    std::filesystem::remove(card_path(uid + ".vcf"));
    run = sync();
    // The vdir is empty here too, but the run is not refused: the pair was never in step, so no
    // synced card was lost.
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, summary(0, 0, 0, 0));
    // Just the first line is left, so the pair has been dropped from the state.
    EXPECT_EQ(state(), "qlkp-sync-state 1\n");
}

}  // namespace
}  // namespace qlkp::exchange
