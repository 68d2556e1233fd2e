// Runs that would empty or overwrite one side by mistake are refused before
// anything is written: another phone book, a phone book left blank; sides
// that agree are never refused; and what a killed run left in the vdir.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "support/faulty_system.h"
#include "support/sync_fixture.h"

namespace qlkp::exchange {
namespace {

using testing::Entry;
using testing::read_bytes;

const Entry BLANK{"", "", ""};

class SyncGuards : public testing::SyncFixture {
protected:
    std::vector<Entry> five() const
    {
        return {{"Ann", "Lee", "111"},
                {"Bob", "Ray", "222"},
                {"Cy", "Oz", "333"},
                {"Di", "Fox", "444"},
                {"Ed", "Kim", "555"}};
    }
    void synced_five()
    {
        write_book(five());
        ASSERT_EQ(sync().status, 0);
    }
    // Nothing written on either side since before.
    void expect_untouched(const std::string& book_before, const std::map<std::string, std::string>& cards_before,
                          const std::string& state_before) const
    {
        EXPECT_EQ(read_bytes(book), book_before);
        EXPECT_EQ(cards(), cards_before);
        EXPECT_EQ(state(), state_before);
    }
};

TEST_F(SyncGuards, AnotherPhoneBookIsRefusedUnlessThePhoneBookSideIsPreferred)
{
    synced_five();
    write_book({{"Xa", "Yu", "901"}, {"Zed", "Qi", "902"}, BLANK, {"Vic", "Wu", "904"}, {"Una", "Tao", "905"}});
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();
    const std::string state_before = state();

    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qlkp-sync: the phone book " + book + " is not the one " + vdir +
                           " was synced with: 5 of the 5 entries in step at the last sync match nothing in it by "
                           "name or by number; nothing was done (-f FILE names the phone book; --prefer=phonebook "
                           "writes this one over " +
                           vdir + " all the same)\n");
    expect_untouched(book_before, cards_before, state_before);

    EXPECT_EQ(sync_preferring(Preference::PHONE_BOOK).status, 0);
    EXPECT_EQ(cards().size(), 4U);
}

// Ordinary changes, however many fields, keep a name or a number of most
// entries: never refused.
TEST_F(SyncGuards, OrdinaryChangesAreNeverTakenForAnotherPhoneBook)
{
    synced_five();
    write_book({{"Ann", "Lee", "119"},
                {"Rob", "Ray", "222"},
                {"Cyd", "Ozz", "333"},
                {"Dee", "Fix", "449"},
                {"Ed", "Kim", "555"}});
    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, summary(4, 0, 0, 0));
}

TEST_F(SyncGuards, APhoneBookLeftBlankIsRefusedUnlessThePhoneBookSideIsPreferred)
{
    synced_five();
    write_book({BLANK, BLANK, BLANK, BLANK, BLANK});
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();
    const std::string state_before = state();

    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qlkp-sync: the phone book " + book + " has all 5 records in step with " + vdir +
                           " at the last sync blank, and their cards are still there: they were all blanked, or this "
                           "is not the phone book synced before; nothing was done (--prefer=phonebook carries the "
                           "removal out and removes their cards)\n");
    expect_untouched(book_before, cards_before, state_before);

    const testing::SyncOutcome preferred = sync_preferring(Preference::PHONE_BOOK);
    EXPECT_EQ(preferred.out, summary(0, 0, 5, 0));
    EXPECT_TRUE(cards().empty());
    EXPECT_EQ(sync().out, summary(0, 0, 0, 0));
}

// A run killed just after it removed the last card (or blanked the last
// record): both sides agree, and the next run finishes the job.
TEST_F(SyncGuards, BothSidesEmptiedAgreeAfterARunCutShort)
{
    write_book({{"Ann", "Lee", "111"}});
    ASSERT_EQ(sync().status, 0);
    const std::string state_in_step = state();
    std::filesystem::remove(card_path(cards().begin()->first));
    write_book({BLANK});
    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, summary(0, 0, 0, 0));
    EXPECT_EQ(state(), "qlkp-sync-state 1\n");
    EXPECT_NE(state(), state_in_step);
}

// Temporary files of a run killed while it wrote a card or the state are
// removed by the next, under the lock; anything else is left alone.
TEST_F(SyncGuards, WhatAKilledRunLeftIsRemovedByTheNext)
{
    write_book({{"Ann", "Lee", "111"}});
    ASSERT_EQ(sync().status, 0);
    const std::string card = cards().begin()->first;
    const std::vector<std::string> leftovers = {"." + card + ".Ab3dEf", "..qlkp-sync-state.x9Y8z7",
                                                ".other.vcf.ABCDEF"};
    const std::vector<std::string> kept = {".notes.txt.ABCDEF", "." + card + ".toolong1", ".hidden"};
    for (const std::string& name : leftovers) testing::write_bytes(card_path(name), "part");
    for (const std::string& name : kept) testing::write_bytes(card_path(name), "mine");
    ASSERT_EQ(sync().status, 0);
    for (const std::string& name : leftovers) EXPECT_FALSE(std::filesystem::exists(card_path(name))) << name;
    for (const std::string& name : kept) EXPECT_TRUE(std::filesystem::exists(card_path(name))) << name;
}

// The vdir swapped for a link to another directory once the run holds it:
// the run works on in the directory it locked, and the other is untouched.
TEST_F(SyncGuards, AVdirSwappedForALinkMidRunIsNotFollowed)
{
    write_book({{"Ann", "Lee", "111"}, {"Bob", "Ray", "222"}});
    const std::string moved = dir.file("moved");
    const std::string elsewhere = dir.file("elsewhere");
    ASSERT_EQ(::mkdir(elsewhere.c_str(), 0700), 0);
    testing::FaultySystem system;
    bool swapped = false;
    system.before_each_call([&](const char* call) {
        if (swapped || std::string_view(call) != "openat") return;
        swapped = true;
        std::filesystem::rename(vdir, moved);
        std::filesystem::create_directory_symlink(elsewhere, vdir);
    });
    const testing::SyncOutcome run = sync({}, system);
    ASSERT_TRUE(swapped);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
    std::size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(moved)) {
        EXPECT_FALSE(item.path().filename().string().starts_with(".") && item.path().filename() != ".qlkp-sync-state")
            << item.path();
        ++files;
    }
    EXPECT_EQ(files, 3U);  // two cards and the state
}

}  // namespace
}  // namespace qlkp::exchange
