// What another user of the machine, or a careless one, can put beside a
// phone book or in its place: journals planted at its journal's name before
// a start or during a run, the book reached through a link or as a FIFO or a
// device, a new book raced by another writer, a name too long for its
// journal. Each is refused or handled with the phone book as it was (or
// whole), no byte written to any file outside it, and nothing waited on.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <iostream>

#include <gtest/gtest.h>

#include "phonebook/phone_book_file.h"
#include "phonebook/save_journal.h"
#include "support/faulty_system.h"
#include "support/journal_fixture.h"
#include "support/phone_book_fixture.h"

namespace qlkp::phonebook {
namespace {

namespace fs = std::filesystem;
using testing::read_bytes;
using testing::write_bytes;

// A user id of nobody's: the owner of what "another user" plants.
constexpr uid_t OTHER_USER = 65534;
const std::string BYSTANDER_TEXT = "Notes of someone else's, never to be written by the phone book.\n";

// What stands at a name, to tell afterwards that nothing changed it.
struct Standing {
    bool present = false;
    mode_t type = 0;
    ino_t inode = 0;
    std::string contents;  // of a file, or the target of a link
    friend bool operator==(const Standing&, const Standing&) = default;
};

Standing standing_at(const std::string& path)
{
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) return {};
    Standing standing{true, status.st_mode & S_IFMT, status.st_ino, {}};
    if (S_ISREG(status.st_mode) && status.st_size < 1024 * 1024) standing.contents = read_bytes(path);
    if (S_ISLNK(status.st_mode)) standing.contents = fs::read_symlink(path).string();
    return standing;
}

bool running_as_root() { return ::geteuid() == 0; }

// The planting functions below reach the places of the fixture.
class Attacks : public ::testing::Test {
public:
    testing::TempDir dir;
    std::string path = dir.file(DATA_FILE_NAME);
    std::string journal = journal_path_for(path);
    std::string bystander = dir.file("notes.txt");

    // The journal a save cut short of record 2 of this phone book leaves.
    std::string journal_of_record_2() const
    {
        return testing::journal_of_save(path, {FileWrite{130, testing::slot_bytes({"Mallory", "Forged", "666"})}});
    }

protected:
    void SetUp() override
    {
        write_bytes(path, testing::phone_book_bytes(testing::numbered_entries(3)));
        write_bytes(bystander, BYSTANDER_TEXT);
    }
};

// The old format's check sum, for a journal as an earlier version wrote it.
std::string earlier_version_journal(const std::string& body)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : body) hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
    char check[17];
    std::snprintf(check, sizeof check, "%016llx", static_cast<unsigned long long>(hash));
    return body + "check " + check + "\n";
}

struct Planted {
    const char* name;
    // Puts something at the journal's name (and may change the book first).
    std::function<void(const Attacks&)> plant;
    const char* said;  // what the refusal says; nullptr where the start goes ahead
    bool needs_root = false;
};

void PrintTo(const Planted& planted, std::ostream* out) { *out << planted.name; }

void plant_file(const std::string& at, const std::string& bytes, mode_t mode = 0600, uid_t owner = ::geteuid())
{
    write_bytes(at, bytes);
    ::chmod(at.c_str(), mode);
    if (owner != ::geteuid()) {
        ASSERT_EQ(::chown(at.c_str(), owner, owner), 0);
    }
}

std::vector<Planted> planted_journals()
{
    return {
        {"empty_of_this_user", [](const Attacks& a) { plant_file(a.journal, ""); }, nullptr},
        {"zeros_of_this_user", [](const Attacks& a) { plant_file(a.journal, std::string(4096, '\0')); }, nullptr},
        {"empty_of_another_user_open_to_all", [](const Attacks& a) { plant_file(a.journal, "", 0666, OTHER_USER); },
         "belongs to another user", true},
        // A journal tied to this very file, as only its owner could write it.
        {"forged_by_another_user",
         [](const Attacks& a) { plant_file(a.journal, a.journal_of_record_2(), 0644, OTHER_USER); },
         "belongs to another user", true},
        // Tied to the file as it stands, so the file was never written after
        // it: it goes, and nothing is rolled back from it.
        {"forged_check_sum",
         [](const Attacks& a) {
             std::string bytes = a.journal_of_record_2();
             bytes[bytes.size() - 30] = static_cast<char>(bytes[bytes.size() - 30] ^ 1);
             plant_file(a.journal, bytes);
         },
         nullptr},
        {"damaged_first_lines",
         [](const Attacks& a) {
             std::string bytes = a.journal_of_record_2();
             bytes[25] = static_cast<char>(bytes[25] ^ 1);
             plant_file(a.journal, bytes);
         },
         "is not a save journal of this phone book"},
        {"of_another_file",
         [](const Attacks& a) {
             const std::string copy = a.dir.file("copy.DAT");
             fs::copy_file(a.path, copy);
             plant_file(a.journal, testing::journal_of_save(copy, {FileWrite{0, "11"}}));
         },
         "belongs to another file"},
        // A journal left when the book held one record, which holds fifty since.
        {"of_an_earlier_state",
         [](const Attacks& a) {
             write_bytes(a.path, testing::phone_book_bytes(testing::numbered_entries(1)));
             const std::string old = testing::journal_of_save(a.path, {FileWrite{65, std::string(65, 'x')}});
             write_bytes(a.path, testing::phone_book_bytes(testing::numbered_entries(50)));
             plant_file(a.journal, old);
         },
         "as it stood before later changes"},
        {"of_an_earlier_version",
         [](const Attacks& a) { plant_file(a.journal, earlier_version_journal("qlkp save journal 1\nsize 130\n")); },
         "earlier version of qlkp"},
        {"notes", [](const Attacks& a) { plant_file(a.journal, "Call the plumber on Monday.\n"); },
         "is not a save journal"},
        {"larger_than_any_journal",
         [](const Attacks& a) {
             plant_file(a.journal, "Notes");
             fs::resize_file(a.journal, 1024 * 1024 * 1024);
         },
         "is not a save journal"},
        // A save cut short, in a journal that others could have filled.
        {"writable_by_its_group_beyond_the_book",
         [](const Attacks& a) { plant_file(a.journal, a.journal_of_record_2(), 0660); },
         "may be written by its group (mode 0660), which the phone book itself may not be"},
        {"writable_by_all_beyond_the_book",
         [](const Attacks& a) { plant_file(a.journal, a.journal_of_record_2(), 0666); },
         "may be written by its group and by others (mode 0666)"},
        {"writable_by_others_of_a_group_writable_book",
         [](const Attacks& a) {
             ::chmod(a.path.c_str(), 0660);
             plant_file(a.journal, a.journal_of_record_2(), 0662);
         },
         "may be written by others (mode 0662)"},
        {"writable_by_another_group_than_the_books",
         [](const Attacks& a) {
             ::chmod(a.path.c_str(), 0660);
             plant_file(a.journal, a.journal_of_record_2(), 0660);
             ASSERT_EQ(::chown(a.journal.c_str(), ::geteuid(), OTHER_USER), 0);
         },
         "may be written by its group (mode 0660)", true},
        {"as_writable_as_a_group_writable_book",
         [](const Attacks& a) {
             ::chmod(a.path.c_str(), 0660);
             plant_file(a.journal, "", 0660);
         },
         nullptr},
        {"link_to_a_file_elsewhere", [](const Attacks& a) { fs::create_symlink(a.bystander, a.journal); },
         "is a symbolic link"},
        {"link_to_nowhere", [](const Attacks& a) { fs::create_symlink(a.dir.file("nowhere"), a.journal); },
         "is a symbolic link"},
        {"hard_link_to_the_phone_book", [](const Attacks& a) { fs::create_hard_link(a.path, a.journal); },
         "has 2 names (hard links)"},
        {"hard_link_to_a_file_elsewhere", [](const Attacks& a) { fs::create_hard_link(a.bystander, a.journal); },
         "has 2 names (hard links)"},
        {"fifo", [](const Attacks& a) { ASSERT_EQ(::mkfifo(a.journal.c_str(), 0600), 0); }, "is a FIFO"},
        {"directory", [](const Attacks& a) { fs::create_directory(a.journal); }, "is a directory"},
    };
}

class PlantedBeforeTheStart : public Attacks, public ::testing::WithParamInterface<Planted> {
protected:
    // Plants, opens as a writer or a reader, and checks that the book, the
    // planted thing and the file elsewhere are as they were.
    void open_beside_planted(bool writing)
    {
        if (GetParam().needs_root && !running_as_root()) GTEST_SKIP() << "only root can plant as another user";
        GetParam().plant(*this);
        const std::string book = read_bytes(path);
        const Standing planted = standing_at(journal);
        const Standing elsewhere = standing_at(bystander);

        PhoneBookFile opened_book;
        const auto opened = writing ? opened_book.open_phone_book(path)
                                    : opened_book.open_phone_book_for_reading(path);
        opened_book.close_phone_book();

        EXPECT_EQ(read_bytes(path), book) << "the phone book changed";
        EXPECT_EQ(standing_at(bystander), elsewhere) << "a file elsewhere changed";
        if (GetParam().said == nullptr) {
            EXPECT_TRUE(opened) << opened.reason();
            // A journal cut short of this file goes; a reader writes nothing.
            EXPECT_EQ(standing_at(journal), writing ? Standing{} : planted);
            return;
        }
        ASSERT_FALSE(opened);
        EXPECT_NE(opened.reason().find(GetParam().said), std::string::npos) << opened.reason();
        EXPECT_NE(opened.reason().find(journal), std::string::npos) << opened.reason();
        EXPECT_NE(opened.reason().find("remove it"), std::string::npos) << opened.reason();
        EXPECT_EQ(standing_at(journal), planted) << "the planted journal changed";
    }
};

TEST_P(PlantedBeforeTheStart, IsNeverRolledBackAndTheWriterSaysWhy) { open_beside_planted(true); }
TEST_P(PlantedBeforeTheStart, IsNeverRolledBackAndTheReaderSaysWhy) { open_beside_planted(false); }

INSTANTIATE_TEST_SUITE_P(Journals, PlantedBeforeTheStart, ::testing::ValuesIn(planted_journals()),
                         [](const auto& case_info) { return std::string(case_info.param.name); });

// Planted while the phone book is open: the save fails with nothing
// written, and what was planted, a file open to all that would receive the
// old records among them, gets no byte.
class PlantedDuringARun : public Attacks, public ::testing::WithParamInterface<Planted> {};

TEST_P(PlantedDuringARun, SaveFailsWithNothingWritten)
{
    if (GetParam().needs_root && !running_as_root()) GTEST_SKIP() << "only root can plant as another user";
    PhoneBookFile book;
    ASSERT_TRUE(book.open_phone_book(path));
    GetParam().plant(*this);
    const std::string before = read_bytes(path);
    const Standing planted = standing_at(journal);
    const Standing elsewhere = standing_at(bystander);

    book.clear_form_buffers();
    book.form_buffers()[0][0] = 'Z';
    const auto saved = book.save_record(2);
    ASSERT_FALSE(saved);
    EXPECT_NE(saved.reason().find("stands at the name of its save journal " + journal), std::string::npos)
        << saved.reason();
    EXPECT_EQ(book.form_buffers()[0][0], 'Z') << "the form was emptied";
    EXPECT_EQ(read_bytes(path), before);
    EXPECT_EQ(standing_at(journal), planted);
    EXPECT_EQ(standing_at(bystander), elsewhere);
}

INSTANTIATE_TEST_SUITE_P(
    Journals, PlantedDuringARun,
    ::testing::Values(Planted{"empty_of_another_user_open_to_all",
                              [](const Attacks& a) { plant_file(a.journal, "", 0666, OTHER_USER); }, "", true},
                      Planted{"empty_of_this_user", [](const Attacks& a) { plant_file(a.journal, ""); }, ""},
                      Planted{"link_to_a_file_elsewhere",
                              [](const Attacks& a) { fs::create_symlink(a.bystander, a.journal); }, ""},
                      Planted{"hard_link_to_a_file_elsewhere",
                              [](const Attacks& a) { fs::create_hard_link(a.bystander, a.journal); }, ""},
                      Planted{"fifo", [](const Attacks& a) { ASSERT_EQ(::mkfifo(a.journal.c_str(), 0600), 0); }, ""}),
    [](const auto& case_info) { return std::string(case_info.param.name); });

// Changed between its check by name and its opening: what was opened is
// checked again, by writers and readers alike.
TEST_F(Attacks, JournalChangedWhileItIsOpenedIsCheckedAgain)
{
    const struct {
        const char* name;
        std::function<void(const Attacks&)> change;
        const char* said;
    } cases[] = {
        {"opened to all", [](const Attacks& a) { ::chmod(a.journal.c_str(), 0666); }, "may be written by"},
        {"given a second name", [](const Attacks& a) { fs::create_hard_link(a.journal, a.dir.file("second")); },
         "has 2 names (hard links)"},
    };
    for (const auto& c : cases) {
        for (const bool writing : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (writing ? ", writer" : ", reader"));
            write_bytes(path, testing::phone_book_bytes(testing::numbered_entries(3)));
            fs::remove(dir.file("second"));
            plant_file(journal, journal_of_record_2());
            const std::string book = read_bytes(path);
            // The data file is opened first, the journal next.
            testing::FaultySystem system;
            int opens = 0;
            system.before_each_call([&](const char* call) {
                if (std::string_view(call) == "open" && ++opens == 2) c.change(*this);
            });
            PhoneBookFile opened_book(system);
            const auto opened = writing ? opened_book.open_phone_book(path)
                                        : opened_book.open_phone_book_for_reading(path);
            opened_book.close_phone_book();
            ASSERT_FALSE(opened);
            EXPECT_NE(opened.reason().find(c.said), std::string::npos) << opened.reason();
            EXPECT_EQ(read_bytes(path), book);
            EXPECT_TRUE(fs::exists(journal));
        }
    }
}

// The journal of an import killed at its first write to the book, copied
// back after the import was made again and three more entries added: the
// book's first records are as the journal expects, only the records beyond
// tell that it has changed since. The start is refused, the journal named
// and left, and no record is lost.
TEST_F(Attacks, JournalOfAnAppendIsNotRolledBackOverLaterSaves)
{
    const auto entries = testing::slots_of<RecordSlot>(testing::numbered_entries(7));
    write_bytes(path, testing::phone_book_bytes(testing::numbered_entries(2)));
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testing::FaultySystem system;
        PhoneBookFile book(system);
        if (!book.open_phone_book(path)) ::_exit(1);
        // The journal's open, write and sync; its directory's open and sync;
        // then the first write to the book, before which the process ends.
        system.arm(5, testing::Fault::KILL_BEFORE);
        static_cast<void>(book.append_records({entries[2], entries[3]}));
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing::KILLED_STATUS) << "status " << status;
    const std::string kept = read_bytes(journal);
    ASSERT_TRUE(parse_journal(kept)) << "no whole journal was left";

    PhoneBookFile book;
    ASSERT_TRUE(book.open_phone_book(path));
    ASSERT_TRUE(book.append_records({entries[2], entries[3]}));
    ASSERT_TRUE(book.append_records({entries[4], entries[5], entries[6]}));
    book.close_phone_book();
    const std::string seven = read_bytes(path);
    ASSERT_EQ(seven, testing::phone_book_bytes(testing::numbered_entries(7)));

    plant_file(journal, kept);
    for (const bool writing : {true, false}) {
        const auto opened = writing ? book.open_phone_book(path) : book.open_phone_book_for_reading(path);
        book.close_phone_book();
        ASSERT_FALSE(opened) << (writing ? "the writer" : "the reader") << " took the journal for its own";
        EXPECT_EQ(opened.reason(), "cannot open phone book " + path + ": its save journal " + journal +
                                       " belongs to this phone book as it stood before later changes; it was left as "
                                       "it is: remove it if you need nothing from it");
        EXPECT_EQ(read_bytes(path), seven) << "records were lost";
        EXPECT_EQ(read_bytes(journal), kept);
    }
}

// A phone book that another user owns is not written: not an empty file
// open to all planted in a shared directory, which would receive this
// user's records, nor another's phone book; each is read. A link that
// another user made to this user's own phone book is followed.
TEST_F(Attacks, PhoneBookOfAnotherUserIsReadButNotWritten)
{
    if (!running_as_root()) GTEST_SKIP() << "only root can make a file of another user";
    const std::string trap = dir.file("trap.dat");
    plant_file(trap, "", 0666, OTHER_USER);
    const std::string others = dir.file("others.DAT");
    plant_file(others, testing::phone_book_bytes(testing::numbered_entries(3)), 0644, OTHER_USER);
    for (const std::string& planted : {trap, others}) {
        SCOPED_TRACE(planted);
        const std::string before = read_bytes(planted);
        PhoneBookFile book;
        const auto refused = book.open_phone_book(planted);
        ASSERT_FALSE(refused);
        EXPECT_TRUE(refused.reason().starts_with("cannot open phone book " + planted +
                                                 ": it belongs to another user (user id 65534"))
            << refused.reason();
        EXPECT_TRUE(refused.reason().ends_with("), and a phone book is written only by its owner: name a phone book "
                                               "of your own, or work on a copy of this one"))
            << refused.reason();
        EXPECT_EQ(read_bytes(planted), before);
        EXPECT_FALSE(fs::exists(journal_path_for(planted)));
    }
    PhoneBookFile reader;
    ASSERT_TRUE(reader.open_phone_book_for_reading(others));
    EXPECT_EQ(reader.last_record_number(), 3);
    reader.close_phone_book();

    const std::string link = dir.file("link.DAT");
    fs::create_symlink(path, link);
    ASSERT_EQ(::lchown(link.c_str(), OTHER_USER, OTHER_USER), 0);
    PhoneBookFile own;
    ASSERT_TRUE(own.open_phone_book(link));
    own.clear_form_buffers();
    own.form_buffers()[0][0] = 'Z';
    ASSERT_TRUE(own.save_record(4));
    own.close_phone_book();
    EXPECT_EQ(read_bytes(path).size(), 5u * RECORD_SIZE);
}

// Given as the phone book, a FIFO or a device is refused at once, by the
// writer and the reader alike, and stays as it was.
TEST_F(Attacks, FifoOrDeviceAsThePhoneBookIsRefusedAtOnce)
{
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::string path;
        const char* said;
    } cases[] = {{fifo, "it is a FIFO (a named pipe), not a regular file"},
                 {"/dev/null", "it is a character device, not a regular file"},
                 {"/dev/zero", "it is a character device, not a regular file"}};
    for (const auto& c : cases) {
        for (const bool writing : {true, false}) {
            SCOPED_TRACE(c.path + (writing ? " to write" : " to read"));
            PhoneBookFile book;
            const auto opened = writing ? book.open_phone_book(c.path) : book.open_phone_book_for_reading(c.path);
            ASSERT_FALSE(opened);
            EXPECT_EQ(opened.reason(), "cannot open phone book " + c.path + ": " + c.said);
            EXPECT_FALSE(fs::exists(journal_path_for(c.path)));
        }
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// One phone book reached by two paths has one journal, beside the file
// itself: a save cut short through the link is rolled back by the next open
// through the file's own path, and never again after the saves since.
TEST_F(Attacks, BookReachedThroughALinkHasItsJournalBesideTheFile)
{
    fs::create_directory(dir.file("elsewhere"));
    const std::string link = dir.file("elsewhere/QLKP10.DAT");
    fs::create_symlink(path, link);
    const std::string before = read_bytes(path);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        testing::FaultySystem system;
        PhoneBookFile book(system);
        if (!book.open_phone_book(link) || book.journal_path() != journal) ::_exit(1);
        book.clear_form_buffers();
        book.form_buffers()[0][0] = 'Q';
        // The journal's open, write and sync; its directory's open and sync;
        // then the record's write, after which the process ends.
        system.arm(5, testing::Fault::KILL_AFTER);
        static_cast<void>(book.save_record(2));
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == testing::KILLED_STATUS) << "status " << status;
    EXPECT_TRUE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal_path_for(link)));
    EXPECT_NE(read_bytes(path), before);

    PhoneBookFile book;
    ASSERT_TRUE(book.open_phone_book(path));
    EXPECT_EQ(read_bytes(path), before) << "the save cut short was not rolled back";
    for (int n = 4; n <= 13; ++n) {
        book.clear_form_buffers();
        book.form_buffers()[0][0] = static_cast<char>('A' + n);
        ASSERT_TRUE(book.save_record(static_cast<RecordNumber>(n)));
    }
    book.close_phone_book();
    const std::string saved = read_bytes(path);
    ASSERT_TRUE(book.open_phone_book(link));
    EXPECT_EQ(book.file_path(), path);
    EXPECT_EQ(book.last_record_number(), 13);
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path), saved);
    EXPECT_FALSE(fs::exists(journal));
    EXPECT_FALSE(fs::exists(journal_path_for(link)));
}

// A link at a missing phone book's place that leads to an empty file
// elsewhere is not written through; one that leads to a phone book is.
TEST_F(Attacks, LinkToAnEmptyFileIsRefusedAndToAPhoneBookFollowed)
{
    const std::string empty = dir.file("empty.txt");
    write_bytes(empty, "");
    const std::string link = dir.file("link/QLKP10.DAT");
    fs::create_directory(dir.file("link"));
    fs::create_symlink(empty, link);
    PhoneBookFile book;
    const auto refused = book.open_phone_book(link);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.reason(), "cannot open phone book " + link + ": it is a symbolic link to " + empty +
                                    ", an empty file; a new phone book is made only as a file of its own: remove the "
                                    "link, or name the file itself");
    EXPECT_EQ(read_bytes(empty), "");
    EXPECT_TRUE(fs::is_symlink(link));

    fs::remove(link);
    fs::create_symlink(std::string("../") + DATA_FILE_NAME, link);
    ASSERT_TRUE(book.open_phone_book(link)) << "a link to a phone book";
    EXPECT_EQ(book.last_record_number(), 3);
    book.clear_form_buffers();
    book.form_buffers()[0][0] = 'Z';
    ASSERT_TRUE(book.save_record(4));
    book.close_phone_book();
    EXPECT_EQ(read_bytes(path).size(), 5u * RECORD_SIZE);
    EXPECT_TRUE(fs::is_symlink(link));
}

// A name a few bytes short of the longest a file may have leaves no room
// for "-journal": refused before anything is made.
TEST_F(Attacks, NameTooLongForItsJournalIsRefusedBeforeAnythingIsMade)
{
    const std::string longest = dir.file(std::string(NAME_MAX - JOURNAL_SUFFIX.size(), 'n'));
    PhoneBookFile book;
    ASSERT_TRUE(book.open_phone_book(longest)) << "the longest name with room for the journal";
    book.close_phone_book();
    for (std::size_t length = NAME_MAX - JOURNAL_SUFFIX.size() + 1; length <= NAME_MAX; ++length) {
        const std::string name = dir.file(std::string(length, 'n'));
        const auto refused = book.open_phone_book(name);
        ASSERT_FALSE(refused) << length;
        EXPECT_NE(refused.reason().find("its name is too long to have a save journal beside it"), std::string::npos)
            << refused.reason();
        EXPECT_FALSE(fs::exists(name)) << length;
    }
}

// Two writers making one new phone book: the other one acts before each of
// the first one's calls in turn. Whoever adds entries finds them there
// afterwards, whatever the order; neither writes over the other.
TEST(CreationRace, OnlyOneWriterEverInitialisesTheFile)
{
    const std::vector<testing::Entry> entries = testing::numbered_entries(200);
    const auto slots = testing::slots_of<RecordSlot>(entries);
    int calls = 0;
    {
        testing::TempDir dir;
        testing::FaultySystem counting;
        counting.before_each_call([&](const char*) { ++calls; });
        PhoneBookFile book(counting);
        ASSERT_TRUE(book.open_phone_book(dir.file(DATA_FILE_NAME)));
    }
    ASSERT_GT(calls, 3);
    int raced = 0;
    for (int at = 0; at < calls; ++at) {
        SCOPED_TRACE("the other writer before call " + std::to_string(at));
        testing::TempDir dir;
        const std::string path = dir.file(DATA_FILE_NAME);
        testing::FaultySystem system;
        int call = 0;
        bool other_added = false;
        std::string other_said;
        system.before_each_call([&](const char*) {
            if (call++ != at) return;
            PhoneBookFile other;  // through the system itself
            const auto opened = other.open_phone_book(path);
            if (!opened) {
                other_said = opened.reason();
                return;
            }
            other_added = other.append_records(slots).ok();
        });
        PhoneBookFile first(system);
        const auto opened = first.open_phone_book(path);
        if (opened) {
            EXPECT_EQ(first.last_record_number(), other_added ? 200 : 0);
        } else {
            EXPECT_NE(opened.reason().find("in use by"), std::string::npos) << opened.reason();
        }
        EXPECT_TRUE(other_added || other_said.find("in use by") != std::string::npos) << other_said;
        first.close_phone_book();
        const std::string expected = other_added ? testing::phone_book_bytes(entries) : testing::phone_book_bytes({});
        EXPECT_EQ(read_bytes(path), expected);
        EXPECT_FALSE(fs::exists(journal_path_for(path)));
        ++raced;
    }
    if (!HasFailure()) std::cout << "creation raced at " << raced << " points, 0 entries lost\n";
}

}  // namespace
}  // namespace qlkp::phonebook
