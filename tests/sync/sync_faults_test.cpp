// qlkp-sync killed at every step that changes the disk, in a run of changes
// on both sides and in a first run: the next run brings both sides in step
// with nothing lost and nothing twice, and the run after it has nothing to do.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>

#include "formats/card_patch.h"
#include "phonebook/disk_io.h"
#include "support/faulty_system.h"
#include "support/sync_fixture.h"
#include "sync/uid.h"

namespace qlkp::exchange {
namespace {

using testing::card_of;
using testing::Entry;
using testing::Fault;
using testing::FaultySystem;
using testing::read_bytes;
using testing::write_bytes;

const Entry BLANK{"", "", ""};
const std::string EXTRA = "EMAIL:anne@example.org\r\n";

bool by_name(const Entry& a, const Entry& b)
{
    return std::tie(a.last_name, a.first_name, a.phone) < std::tie(b.last_name, b.first_name, b.phone);
}

class SyncFaults : public testing::SyncFixture {
protected:
    std::map<std::string, std::string> files_before;  // every file of the vdir before the run, by name
    std::string book_before;

    std::string card_for(const Entry& entry) const
    {
        for (const auto& [name, content] : cards()) {
            const CardReading reading = read_card(content, {});
            if (reading.slot && *reading.slot == testing::record_slot_of(entry)) return name;
        }
        return {};
    }

    // A synced book and vdir, then a change of every kind on each side.
    void prepare()
    {
        write_book({{"Anne", "Smith", "111"},
                    {"Bob", "Jones", "222"},
                    {"Cid", "Brown", "333"},
                    {"Dee", "White", "444"},
                    {"Eve", "Black", "555"}});
        ASSERT_EQ(sync().status, 0);
        const std::string anne = card_for({"Anne", "Smith", "111"});
        std::string card = read_bytes(card_path(anne));
        card.insert(card.find("UID:"), EXTRA);
        write_card(anne, card);
        const std::string bob = card_for({"Bob", "Jones", "222"});
        card = read_bytes(card_path(bob));
        card.replace(card.find("222"), 3, "229");
        write_card(bob, card);
        std::filesystem::remove(card_path(card_for({"Dee", "White", "444"})));
        write_card("gus.vcf", card_of({"Gus", "Green", "777"}, "gus-uid"));
        write_book({{"Anne", "Smith", "119"},
                    {"Bob", "Jones", "222"},
                    BLANK,
                    {"Dee", "White", "444"},
                    {"Eve", "Black", "555"},
                    {"Fay", "Gray", "666"}});
        snapshot();
    }

    // What restore puts back before each killed run.
    void snapshot()
    {
        book_before = read_bytes(book);
        for (const auto& item : std::filesystem::directory_iterator(vdir))
            files_before[item.path().filename().string()] = read_bytes(item.path().string());
    }

    void expect_every_kill_taken_up(const std::vector<Entry>& expected_records, const Entry& with_extra);

    void restore() const
    {
        std::filesystem::remove(book + "-journal");
        write_bytes(book, book_before);
        for (const auto& item : std::filesystem::directory_iterator(vdir)) std::filesystem::remove(item.path());
        for (const auto& [name, content] : files_before) write_bytes(card_path(name), content);
    }

    std::vector<std::string> steps_of_the_run()
    {
        restore();
        FaultySystem system;
        system.arm(-1, Fault::NONE);
        const testing::SyncOutcome run = sync({}, system);
        EXPECT_EQ(run.status, 0) << run.err;
        return system.trace();
    }

    void run_killed(int step, Fault fault)
    {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            FaultySystem system;
            system.arm(step, fault);
            ::_exit(sync({}, system).status == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        ASSERT_EQ(WEXITSTATUS(status), testing::KILLED_STATUS) << "the fault was never met";
    }

    std::vector<Entry> card_entries() const
    {
        std::vector<Entry> entries;
        for (const auto& [name, content] : cards()) {
            const ExportedEntry entry = exported_entry(0, *read_card(content, {}).slot);
            entries.push_back({entry.fields[0], entry.fields[1], entry.fields[2]});
        }
        return entries;
    }
};

// Kills the run at each of its steps, before and after the step, and checks
// that the next run leaves these records, a card for each, the EXTRA line
// kept in the card of with_extra, and nothing for the run after it to do.
void SyncFaults::expect_every_kill_taken_up(const std::vector<Entry>& expected_records, const Entry& with_extra)
{
    const std::vector<std::string> steps = steps_of_the_run();
    ASSERT_GT(steps.size(), 10U);
    std::vector<Entry> expected_cards = expected_records;
    std::erase_if(expected_cards, [](const Entry& e) { return e == BLANK; });
    std::sort(expected_cards.begin(), expected_cards.end(), by_name);

    for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
        for (const Fault fault : {Fault::KILL_BEFORE, Fault::KILL_AFTER}) {
            const std::string what = std::to_string(step) + " " + steps[static_cast<std::size_t>(step)] + ": " +
                                     testing::fault_name(fault);
            restore();
            run_killed(step, fault);
            const testing::SyncOutcome next = sync();
            EXPECT_EQ(next.status, 0) << what << "\n" << next.err;
            EXPECT_EQ(records(), expected_records) << what;
            std::vector<Entry> found = card_entries();
            std::sort(found.begin(), found.end(), by_name);
            EXPECT_EQ(found, expected_cards) << what;
            EXPECT_NE(read_bytes(card_path(card_for(with_extra))).find(EXTRA), std::string::npos) << what;
            const testing::SyncOutcome after = sync();
            EXPECT_EQ(after.out, summary(0, 0, 0, 0)) << what;
            if (HasFailure()) return;
        }
    }
}

// Every file of the vdir, hidden ones too, by name.
std::map<std::string, std::string> all_files_in(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(directory))
        files[item.path().filename().string()] = read_bytes(item.path().string());
    return files;
}

// A vdir that cannot be listed stops the run before anything is written on
// either side, and the run says why.
TEST_F(SyncFaults, AFailedListingOfTheVdirStopsTheRunWithNothingWritten)
{
    prepare();
    const std::string book_bytes = read_bytes(book);
    const auto vdir_files = all_files_in(vdir);
    FaultySystem system;
    system.fail_listings(EIO);
    const testing::SyncOutcome ran = sync({}, system);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find(vdir + ": " + phonebook::system_reason(EIO)), std::string::npos) << ran.err;
    EXPECT_EQ(read_bytes(book), book_bytes);
    EXPECT_EQ(all_files_in(vdir), vdir_files);
}

TEST_F(SyncFaults, ARunKilledAtAnyStepIsTakenUpByTheNext)
{
    prepare();
    expect_every_kill_taken_up({{"Anne", "Smith", "119"},
                                {"Bob", "Jones", "229"},
                                BLANK,
                                BLANK,
                                {"Eve", "Black", "555"},
                                {"Fay", "Gray", "666"},
                                {"Gus", "Green", "777"}},
                               {"Anne", "Smith", "119"});
}

// A first run: a card export wrote, a foreign card equal to a record, a
// foreign card new to the phone book, and a record new to the vdir.
TEST_F(SyncFaults, AFirstRunKilledAtAnyStepIsTakenUpByTheNext)
{
    const Entry anne{"Anne", "Smith", "111"};
    const Entry bob{"Bob", "Jones", "222"};
    write_book({anne, BLANK, bob, {"Dee", "White", "444"}});
    write_card("anne.vcf", card_of(anne, "anne-uid", EXTRA));
    write_card("cid.vcf", card_of({"Cid", "Brown", "333"}, "cid-uid"));
    const std::string exported = uid_of(uid_prefix_for(book), 3);
    write_card(exported + ".vcf", vcard_of({3, {"Bob", "Jones", "222"}}, exported));
    snapshot();
    expect_every_kill_taken_up({anne, {"Cid", "Brown", "333"}, bob, {"Dee", "White", "444"}}, anne);
}

// What an edit after a run cut short does, and on which side.
enum class Edit { BOOK_NAME, BOOK_NUMBER, CARD_NAME, CARD_NUMBER };

const char* edit_name(Edit edit)
{
    switch (edit) {
    case Edit::BOOK_NAME: return "a name edited in the phone book";
    case Edit::BOOK_NUMBER: return "a number edited in the phone book";
    case Edit::CARD_NAME: return "a name edited in the cards";
    case Edit::CARD_NUMBER: return "a number edited in the cards";
    }
    return "?";
}

class SyncKillThenEdit : public SyncFaults {
protected:
    // Every person on each side edited alike: "x" after each first name, or
    // "9" after each number.
    void edit(Edit how) const
    {
        if (how == Edit::BOOK_NAME || how == Edit::BOOK_NUMBER) {
            {
                // As qlkp opens it: a save cut short is rolled back first.
                phonebook::PhoneBookFile opened;
                EXPECT_TRUE(opened.open_phone_book(book));
            }
            std::vector<Entry> entries = records();
            for (Entry& entry : entries) {
                if (entry == BLANK) continue;
                (how == Edit::BOOK_NAME ? entry.first_name : entry.phone) += how == Edit::BOOK_NAME ? "x" : "9";
            }
            write_book(entries);
            return;
        }
        for (const auto& [name, content] : cards()) {
            const ExportedEntry entry = exported_entry(0, *read_card(content, {}).slot);
            const std::string& field = entry.fields[how == Edit::CARD_NAME ? FIRST_NAME : PHONE];
            std::string card = content;
            for (std::size_t at = card.find(field); at != std::string::npos;
                 at = card.find(field, at + field.size() + 1))
                card.insert(at + field.size(), how == Edit::CARD_NAME ? "x" : "9");
            write_card(name, card);
        }
    }

    // No person twice on either side, by last name.
    void expect_no_duplicate(const std::string& what) const
    {
        std::map<std::string, int> in_book;
        for (const Entry& entry : records()) {
            if (!(entry == BLANK)) ++in_book[entry.last_name];
        }
        std::map<std::string, int> in_cards;
        for (const Entry& entry : card_entries()) ++in_cards[entry.last_name];
        for (const auto& [name, count] : in_book) EXPECT_EQ(count, 1) << what << ": " << name << " in the phone book";
        for (const auto& [name, count] : in_cards) EXPECT_EQ(count, 1) << what << ": " << name << " in the cards";
    }

    // A kill before and after each step of the run, then each kind of edit,
    // then two runs.
    void expect_no_duplicate_after_any_kill_and_edit()
    {
        const std::vector<std::string> steps = steps_of_the_run();
        for (int step = 0; step < static_cast<int>(steps.size()); ++step) {
            for (const Fault fault : {Fault::KILL_BEFORE, Fault::KILL_AFTER}) {
                for (const Edit how : {Edit::BOOK_NAME, Edit::BOOK_NUMBER, Edit::CARD_NAME, Edit::CARD_NUMBER}) {
                    const std::string what = std::to_string(step) + " " + steps[static_cast<std::size_t>(step)] +
                                             ": " + testing::fault_name(fault) + ", then " + edit_name(how);
                    restore();
                    run_killed(step, fault);
                    edit(how);
                    sync();
                    sync();
                    expect_no_duplicate(what);
                    if (HasFailure()) return;
                }
            }
        }
    }
};

// A first run that makes a card of a record and a record of a card.
TEST_F(SyncKillThenEdit, AFirstRunCutShortThenAnEditMakesNoDuplicate)
{
    write_book({{"Anne", "Smith", "111"}});
    write_card("gus.vcf", card_of({"Gus", "Green", "777"}, "gus-uid"));
    snapshot();
    expect_no_duplicate_after_any_kill_and_edit();
}

// Another person typed over a synced record: the old card removed, a new one made.
TEST_F(SyncKillThenEdit, ARecordTypedOverCutShortThenAnEditMakesNoDuplicate)
{
    write_book({{"Anne", "Smith", "111"}, {"Cid", "Brown", "333"}});
    ASSERT_EQ(sync().status, 0);
    write_book({{"Bob", "Jones", "222"}, {"Cid", "Brown", "333"}});
    snapshot();
    expect_no_duplicate_after_any_kill_and_edit();
}

}  // namespace
}  // namespace qlkp::exchange
