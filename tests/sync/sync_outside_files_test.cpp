// qlkp-sync and what others put in its vdir and on its command line: names
// with control characters shown visibly; pipes, directories and links at a
// card's name or at the state's, there from the start or put there while the
// run reads, never waited on nor read.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "phonebook/file_descriptor.h"
#include "support/forwarding_system.h"
#include "support/sync_fixture.h"

namespace qlkp::exchange {
namespace {

using testing::card_of;
using testing::Entry;
using testing::read_bytes;

const Entry ANNE{"Anne", "Smith", "111"};
const Entry BOB{"Bob", "Jones", "222"};

// The system, but the first open of one path finds a pipe there instead,
// with a writer holding it open: a program that waits for a writer goes on
// at once and reads nothing, so that the test cannot hang.
class PipeSwappingSystem final : public testing::ForwardingSystem {
public:
    explicit PipeSwappingSystem(std::string path) : path_(std::move(path)) {}

    int open(const char* path, int flags, mode_t mode) const override
    {
        if (path == path_) swap();
        return real().open(path, flags, mode);
    }
    int openat(int dir, const char* name, int flags, mode_t mode) const override
    {
        if (std::filesystem::path(path_).filename() == name) swap();
        return real().openat(dir, name, flags, mode);
    }

    bool swapped() const { return writer_.is_open(); }

private:
    void swap() const
    {
        if (writer_.is_open()) return;
        ::unlink(path_.c_str());
        if (::mkfifo(path_.c_str(), 0600) == 0)
            writer_ = phonebook::FileDescriptor(::open(path_.c_str(), O_RDWR | O_CLOEXEC));
    }

    std::string path_;
    mutable phonebook::FileDescriptor writer_;
};

class SyncOutsideFiles : public testing::SyncFixture {
protected:
    // The one card of a synced phone book of ANNE.
    std::string synced_card()
    {
        write_book({ANNE});
        EXPECT_EQ(sync().status, 0);
        EXPECT_EQ(cards().size(), 1U);
        return cards().begin()->first;
    }
};

// Names from the server or the phone, and paths from the command line, in
// every kind of line the run writes: a refusal, a card left alone, a dry
// run's step and the summary.
TEST_F(SyncOutsideFiles, ShowsControlCharactersInNamesVisibly)
{
    write_book({ANNE});
    vdir = dir.file("\x1b[31mdir/x/y");
    testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.err, "qlkp-sync: " + dir.file("\\e[31mdir/x/y") + ": No such file or directory\n");

    vdir = dir.file("\x1b[31mcontacts");
    ASSERT_EQ(::mkdir(vdir.c_str(), 0700), 0);
    const std::string too_long = "\x1b]0;pwn\a.vcf";
    const std::string added = "\x1b[2J.vcf";
    write_card(too_long, card_of({"Abcdefghijklmnopqrstuvwxyz", "Green", "777"}, "gus-uid"));
    write_card(added, card_of(BOB, "bob-uid"));
    SyncOptions options;
    options.dry_run = true;
    run = sync(options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err.find_first_of("\x1b\a"), std::string::npos) << run.err;
    EXPECT_EQ(run.out.find_first_of("\x1b\a"), std::string::npos) << run.out;
    EXPECT_TRUE(run.err.starts_with(dir.file("\\e[31mcontacts/\\e]0;pwn\\a.vcf:"))) << run.err;
    EXPECT_NE(run.out.find("record 2: would be added from " + dir.file("\\e[31mcontacts/\\e[2J.vcf") +
                           ": Jones, Bob  222\n"),
              std::string::npos)
        << run.out;
    EXPECT_TRUE(run.out.ends_with("1 from the phone book, 1 from " + dir.file("\\e[31mcontacts") +
                                  ", 0 removed, 0 conflicts, 1 left out\n"))
        << run.out;
}

TEST_F(SyncOutsideFiles, WhatIsNoRegularFileAtACardsNameIsListedAndLeftAlone)
{
    const std::string card = synced_card();
    ASSERT_EQ(::mkfifo(card_path("pipe.vcf").c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(card_path("folder.vcf").c_str(), 0700), 0);
    ASSERT_EQ(::symlink(card.c_str(), card_path("link.vcf").c_str()), 0);
    const std::string state_before = state();

    const testing::SyncOutcome run = sync();
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, card_path("folder.vcf") + ":1: cannot be read: it is not a regular file\n" +
                           card_path("link.vcf") + ":1: cannot be read: it is not a regular file\n" +
                           card_path("pipe.vcf") + ":1: cannot be read: it is not a regular file\n");
    EXPECT_EQ(run.out, summary(0, 0, 0, 0, 3));
    EXPECT_EQ(state(), state_before);
    struct stat status {};
    ASSERT_EQ(::lstat(card_path("pipe.vcf").c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

// The card of a record in step becomes a pipe after the vdir was listed: it
// is left alone, and its record is not blanked as if the card were removed.
TEST_F(SyncOutsideFiles, ACardTurnedIntoAPipeWhileTheRunReadsIsLeftAlone)
{
    const std::string card = synced_card();
    const std::string state_before = state();
    const PipeSwappingSystem system(card_path(card));

    const testing::SyncOutcome run = sync({}, system);
    ASSERT_TRUE(system.swapped());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.err, card_path(card) + ":1: cannot be read: it is not a regular file\n");
    EXPECT_EQ(run.out, summary(0, 0, 0, 0, 1));
    EXPECT_EQ(records(), (std::vector<Entry>{ANNE}));
    EXPECT_EQ(state(), state_before);
}

TEST_F(SyncOutsideFiles, APipeAtTheStatesNameIsRefused)
{
    synced_card();
    const std::string book_before = read_bytes(book);
    const auto cards_before = cards();
    const std::string path = card_path(".qlkp-sync-state");
    const PipeSwappingSystem system(path);

    const testing::SyncOutcome run = sync({}, system);
    ASSERT_TRUE(system.swapped());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "qlkp-sync: " + path +
                           ": it is not a regular file, so it is no sync state; nothing was done (move it away to "
                           "sync as if for the first time)\n");
    EXPECT_EQ(read_bytes(book), book_before);
    EXPECT_EQ(cards(), cards_before);
    struct stat status {};
    ASSERT_EQ(::lstat(path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISFIFO(status.st_mode));
}

}  // namespace
}  // namespace qlkp::exchange
