// Tests of what qlkp-export writes and never writes: -o replaces its file
// whole and refuses the phone book and its journal; a vdir is refused when
// others can write it or qlkp-sync keeps it, never written through a link,
// and loses only the exact names of this phone book's cards; and an ending
// signal during a write leaves the old file or the new one, never a
// temporary one.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "phonebook/save_journal.h"
#include "programs/programs.h"
#include "support/forwarding_system.h"
#include "support/phone_book_fixture.h"
#include "sync/uid.h"
#include "sync/vdir.h"

namespace qlkp::exchange {
namespace {

namespace fs = std::filesystem;
using testing::phone_book_bytes;
using testing::read_bytes;
using testing::write_bytes;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Links, FIFOs, subdirectories and names with a leading dot are all listed, so comparing this set
// with an exact expected one also catches a temporary file left behind. A set makes the comparison
// independent of the order in which the directory is read.
std::set<std::string> names_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

class ExportSafety : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string book = dir.file("QLKP10.DAT");
    std::string vdir = dir.file("contacts");
    // Members are initialised in the order they are declared, so dir must stay above book, and
    // book above prefix, whose initialisers read them.
    std::string prefix = uid_prefix_for(book);

    void SetUp() override
    {
        // Records are numbered from 1 in the order given here, so card_name(1) is Ann's card,
        // card_name(2) Bob's and card_name(3) Cy's.
        write_bytes(book, phone_book_bytes({{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}, {"Cy", "Oz", "3"}}));
    }

    Ran run(const ExportOptions& options, const phonebook::SystemCalls& system = phonebook::real_system_calls())
    {
        std::ostringstream out, err;
        const int status = run_export(options, book, out, err, system);
        return {status, out.str(), err.str()};
    }

    ExportOptions to_file(const std::string& output)
    {
        ExportOptions options;
        options.format = Format::TEXT;
        options.output = output;
        return options;
    }

    ExportOptions to_vdir()
    {
        ExportOptions options;
        options.vdir = vdir;
        return options;
    }

    std::string card_name(phonebook::RecordNumber n) const { return uid_of(prefix, n) + ".vcf"; }
};

TEST_F(ExportSafety, AnOutputFileIsReplacedWholeWithNothingElseLeft)
{
    const std::string output = dir.file("out.txt");
    write_bytes(output, "an older and much longer export than the new one will be\n");
    const Ran ran = run(to_file(output));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read_bytes(output), "Lee, Ann                                    1\n"
                                  "Ray, Bob                                    2\n"
                                  "Oz, Cy                                      3\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"QLKP10.DAT", "out.txt"}));

    // A link at the output's name is replaced by the file, not written through.
    const std::string elsewhere = dir.file("elsewhere.txt");
    write_bytes(elsewhere, "someone else's file");
    fs::create_symlink(elsewhere, dir.file("link.txt"));
    ASSERT_EQ(run(to_file(dir.file("link.txt"))).status, 0);
    EXPECT_EQ(read_bytes(elsewhere), "someone else's file");
    EXPECT_FALSE(fs::is_symlink(dir.file("link.txt")));
    EXPECT_EQ(read_bytes(dir.file("link.txt")), read_bytes(output));
}

TEST_F(ExportSafety, AnOutputFileThatIsNotThereYetIsMade)
{
    const std::string output = dir.file("new.txt");
    const Ran ran = run(to_file(output));
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(read_bytes(output), "Lee, Ann                                    1\n"
                                  "Ray, Bob                                    2\n"
                                  "Oz, Cy                                      3\n");
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"QLKP10.DAT", "new.txt"}));
    // The export makes a missing file but not a missing parent directory.
    EXPECT_NE(run(to_file(dir.file("missing/new.txt"))).status, 0);
}

TEST_F(ExportSafety, ThePhoneBookAndItsJournalAreNeverAnOutput)
{
    const std::string before = read_bytes(book);
    fs::create_symlink(book, dir.file("book-link"));
    fs::create_directory(dir.file("sub"));
    // Opening a FIFO for writing normally blocks until a reader comes, so an export that tried it
    // would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
    // The first three entries reach one file by different paths, so the refusal has to go by the
    // file and not by the spelling; sub has to exist for sub/.. to resolve. No journal is there at
    // all, so that one has to be known by its name, and the listing at the end shows that the
    // refusal did not make it.
    const std::pair<std::string, std::string> refused[] = {
        {book, "that is the phone book itself"},
        {dir.path().string() + "/sub/../QLKP10.DAT", "that is the phone book itself"},
        {dir.file("book-link"), "that is the phone book itself"},
        {phonebook::journal_path_for(book), "that is the phone book's save journal itself"},
        {dir.file("sub"), "not a regular file"},
        {dir.file("fifo"), "not a regular file"},
    };
    for (const auto& [output, message] : refused) {
        SCOPED_TRACE(output);
        const Ran ran = run(to_file(output));
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.err.find(message), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(book), before);
    }
    EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"QLKP10.DAT", "book-link", "sub", "fifo"}));
}

TEST_F(ExportSafety, AVdirOthersCanWriteOrQlkpSyncKeepsIsRefusedUntouched)
{
    ASSERT_EQ(run(to_vdir()).status, 0);
    const std::set<std::string> cards = names_in(vdir);
    ASSERT_EQ(cards.size(), 3u);
    // If a refused run went ahead after all, this phone book would have it rewrite card 1 with the
    // phone 11 and remove cards 2 and 3. The two checks at the end look for those changes.
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "11"}}));

    ::chmod(vdir.c_str(), 0770);
    // Mode 0770 lets the group write besides the owner, but not everyone; that is already enough
    // for the refusal.
    Ran ran = run(to_vdir());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("others than its owner can write"), std::string::npos) << ran.err;
    ::chmod(vdir.c_str(), 0700);

    // The mode is back to 0700 here, so the state file is the one ground left for refusing.
    write_bytes(vdir + "/.qlkp-sync-state", "state");
    ran = run(to_vdir());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("run qlkp-sync " + vdir), std::string::npos) << ran.err;
    fs::remove(vdir + "/.qlkp-sync-state");
    EXPECT_EQ(names_in(vdir), cards);
    // The old card has the phone 1 followed by a line end, so a search for 11 can only hit a card
    // written from the changed phone book.
    EXPECT_EQ(read_bytes(vdir + "/" + card_name(1)).find("TEL;TYPE=HOME:11"), std::string::npos);
}

TEST_F(ExportSafety, OnlyTheExactNamesOfThisPhoneBooksCardsAreRemoved)
{
    ASSERT_EQ(run(to_vdir()).status, 0);
    // These come close to a card's name without being one: no number after the prefix, leading
    // zeros, a number past the last record, 500, something after .vcf, and another prefix
    // altogether.
    const std::string keep[] = {prefix + "-notes.vcf", prefix + "-007.vcf", prefix + "-501.vcf", prefix + "-1.vcf.bak",
                                "someone-else.vcf"};
    for (const std::string& name : keep) write_bytes(vdir + "/" + name, "BEGIN:VCARD\r\nEND:VCARD\r\n");
    fs::create_directory(vdir + "/" + card_name(4));  // a directory at a card's name is no card

    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "1"}, {"", "", ""}, {"Cy", "Oz", "3"}}));
    const Ran ran = run(to_vdir());
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Record 2 is now blank, so its card is the one removed; records 1 and 3 give the same bytes
    // as before and are not rewritten. The kept names and the directory are not counted at all.
    EXPECT_EQ(ran.out, vdir + ": 0 written, 2 unchanged, 1 removed\n");
    std::set<std::string> expected(std::begin(keep), std::end(keep));
    expected.insert({card_name(1), card_name(3), card_name(4)});
    EXPECT_EQ(names_in(vdir), expected);
}

// A temporary card that a write cut short left is removed by the next
// export; another program's temporary files stay.
TEST_F(ExportSafety, ATemporaryCardAnEarlierExportLeftIsRemoved)
{
    ASSERT_EQ(run(to_vdir()).status, 0);
    const std::string own = "." + card_name(2) + ".Ab3dEf";
    // A leftover is known by its whole shape: a dot, a card's name, a dot and six characters.
    // These three depart from it: a card that is not this phone book's, an ending of three
    // characters, and x where the record number belongs.
    const std::string others[] = {".someone-else.vcf.Ab3dEf", "." + card_name(2) + ".tmp",
                                  "." + prefix + "-x.vcf.Ab3dEf"};
    write_bytes(vdir + "/" + own, "BEGIN:VCARD\r\n");
    for (const std::string& name : others) write_bytes(vdir + "/" + name, "part");
    const Ran ran = run(to_vdir());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::set<std::string> expected(std::begin(others), std::end(others));
    expected.insert({card_name(1), card_name(2), card_name(3)});
    EXPECT_EQ(names_in(vdir), expected);
}

TEST_F(ExportSafety, WithMatchTheCardsOutsideTheMatchStay)
{
    ASSERT_EQ(run(to_vdir()).status, 0);
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "10"}, {"", "", ""}, {"Cy", "Oz", "3"}}));
    ExportOptions options = to_vdir();
    options.match = "Ann";
    const Ran ran = run(options);
    ASSERT_EQ(ran.status, 0) << ran.err;
    // Ann's new phone accounts for the one card written. Cy's card is outside the match and so is
    // not even counted as unchanged, and Bob's stays although record 2 is now blank.
    EXPECT_EQ(ran.out, vdir + ": 1 written, 0 unchanged, 0 removed\n");
    EXPECT_EQ(names_in(vdir), (std::set<std::string>{card_name(1), card_name(2), card_name(3)}));
}

TEST_F(ExportSafety, ACardIsNeverWrittenThroughALinkAndADirectoryAtItsNameIsNamed)
{
    // Making the directory beforehand lets the test put a link and a FIFO at the cards' names;
    // mode 0700 keeps it from being refused as writable by others.
    ASSERT_EQ(::mkdir(vdir.c_str(), 0700), 0);
    const std::string outside = dir.file("outside.txt");
    write_bytes(outside, "not a card");
    fs::create_symlink(outside, vdir + "/" + card_name(1));
    ASSERT_EQ(::mkfifo((vdir + "/" + card_name(2)).c_str(), 0600), 0);
    Ran ran = run(to_vdir());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(read_bytes(outside), "not a card");
    EXPECT_FALSE(fs::is_symlink(vdir + "/" + card_name(1)));
    EXPECT_TRUE(fs::is_regular_file(vdir + "/" + card_name(2)));

    // A file cannot be renamed over a directory, so card 3 is the one that fails. The message has
    // to give its full path, and the exact set of names shows that the failed write left no
    // temporary file.
    fs::remove(vdir + "/" + card_name(3));
    fs::create_directory(vdir + "/" + card_name(3));
    ran = run(to_vdir());
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err.find("qlkp-export: " + vdir + "/" + card_name(3) + ": "), std::string::npos) << ran.err;
    EXPECT_EQ(names_in(vdir), (std::set<std::string>{card_name(1), card_name(2), card_name(3)}));
}

// The real system, but the first write waits for a word from the test: the
// moment a temporary file exists and is being written.
class PausingSystem final : public testing::ForwardingSystem {
public:
    PausingSystem(int ready, int go) : ready_(ready), go_(go) {}
    ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const override
    {
        if (!paused_) {
            // Set before the wait, so that later writes of the same run go straight through;
            // mutable because pwrite is const.
            paused_ = true;
            char word = 'r';
            // The byte on ready_ says that the write has begun, and the read then blocks until the
            // test answers. If either fails, the child leaves with status 3, an ordinary exit that
            // the test does not take for an end by signal.
            if (::write(ready_, &word, 1) != 1 || ::read(go_, &word, 1) != 1) ::_exit(3);
        }
        return real().pwrite(fd, bytes, size, offset);
    }

private:
    // Pipe ends borrowed from the caller, which closes them.
    int ready_, go_;
    mutable bool paused_ = false;
};

// Runs the export in a child that is sent the signal while its first file
// is half made, and gives how the child ended.
int status_of_export_signalled(const ExportOptions& options, const std::string& book, int signal_number)
{
    // ready carries a byte from the child to the parent, go one from the parent to the child;
    // index 0 of each is the read end and index 1 the write end.
    int ready[2], go[2];
    if (::pipe(ready) != 0 || ::pipe(go) != 0) return -1;
    const pid_t child = ::fork();
    // The child puts the signal back to its default action, since an ignored signal stays ignored
    // across fork. It leaves by _exit, so it neither returns into the test runner nor flushes
    // output buffers copied from the parent.
    if (child == 0) {
        ::signal(signal_number, SIG_DFL);
        const PausingSystem system(ready[1], go[0]);
        std::ostringstream out, err;
        ::_exit(run_export(options, book, out, err, system));
    }
    char word = 0;
    const bool paused = ::read(ready[0], &word, 1) == 1;
    // The signal has to go out before the word on go, while the child is still held in its first
    // pwrite. The other way round, the export could be over before the signal came.
    if (paused) ::kill(child, signal_number);
    word = 'g';
    // Without the word the child would go on waiting, and waitpid below with it, so the child is
    // killed instead.
    if (::write(go[1], &word, 1) != 1) ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    for (const int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
    return paused ? status : -1;
}

TEST_F(ExportSafety, AnEndingSignalDuringAWriteLeavesTheWholeFileAndNoTemporary)
{
    const std::string output = dir.file("out.txt");
    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        write_bytes(output, "old");
        // The previous signal left card 1 behind. Found unchanged, it would not be written again,
        // the pause would come at card 2, and the sets of names expected below would no longer
        // hold.
        fs::remove_all(vdir);
        const int status = status_of_export_signalled(to_file(output), book, signal_number);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
        // The new text is expected, not "old": an export that has begun a file puts it in place
        // before the signal ends the process.
        EXPECT_EQ(read_bytes(output).substr(0, 8), "Lee, Ann");
        EXPECT_EQ(names_in(dir.path()), (std::set<std::string>{"QLKP10.DAT", "out.txt"}));

        const int vdir_status = status_of_export_signalled(to_vdir(), book, signal_number);
        EXPECT_TRUE(WIFSIGNALED(vdir_status) && WTERMSIG(vdir_status) == signal_number) << vdir_status;
        // The card under way is finished and the next two are not begun. END:VCARD closes a card,
        // so finding it shows that the card was not cut short.
        EXPECT_EQ(names_in(vdir), std::set<std::string>{card_name(1)});
        EXPECT_NE(read_bytes(vdir + "/" + card_name(1)).find("END:VCARD"), std::string::npos);
    }
}

}  // namespace
}  // namespace qlkp::exchange
