// qlkp-sync: the vdir locked, both sides read and checked, every contact
// paired and planned, the plan shown (a dry run) or carried out, and what
// it did summed up.
#include "programs/sync_program.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <ctime>
#include <ostream>
#include <string>

#include "charset/hex_digits.h"
#include "phonebook/disk_io.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/phone_book_location.h"
#include "phonebook/random_bytes.h"
#include "programs/program_output.h"
#include "sync/sync_carry_out.h"
#include "sync/sync_guards.h"
#include "sync/sync_pairing.h"
#include "sync/sync_plan.h"
#include "sync/sync_reading.h"
#include "sync/sync_wording.h"
#include "sync/uid.h"
#include "sync/vdir_directory.h"

namespace qlkp::exchange {

using phonebook::SystemCalls;

namespace {

constexpr std::string_view PROGRAM = "qlkp-sync: ";
constexpr std::size_t UID_BYTES = 16;

// A UID of random bytes, in the form of a random UUID.
Result<std::string> new_card_uid(const SystemCalls& system)
{
    std::array<unsigned char, UID_BYTES> bytes{};
    if (Outcome filled = phonebook::fill_with_random_bytes(system, bytes); !filled)
        return failure("no random bytes for a new card's UID: " + filled.reason());
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);
    std::string uid;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
        charset::append_hex_byte(uid, bytes[i], charset::LOWER_HEX_DIGITS);
    }
    return uid;
}

std::string revision_now()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    std::array<char, 32> text{};
    std::strftime(text.data(), text.size(), "%Y%m%dT%H%M%SZ", &utc);
    return text.data();
}

// The phone book opened for the run: to write it, or only read (and never
// made) for a dry run.
Outcome open_book(phonebook::PhoneBookFile& book, const SyncOptions& options, const std::string& path,
                  bool create_directories, const SystemCalls& system)
{
    if (options.dry_run) {
        struct stat status {};
        if (system.stat(path.c_str(), &status) != 0 && errno == ENOENT) return {};
        return book.open_phone_book_for_reading(path);
    }
    if (create_directories) {
        if (Outcome made = phonebook::create_private_directories_for(path, system); !made) return made;
    }
    return book.open_phone_book(path);
}

bool exists(const SystemCalls& system, const std::string& path)
{
    struct stat status {};
    return system.stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Both sides read for the run: the state first, so that a phone book that
// cannot be the one synced before is refused before anything is made or
// written (qlkp never lowers the last record number), then the cards and
// the records, then the sides checked together.
Outcome read_sides(const SyncOptions& options, const std::string& phone_book_path, bool create_directories,
                   const SystemCalls& system, const VdirDirectory& vdir, phonebook::PhoneBookFile& book,
                   SyncSides& sides)
{
    if (Outcome read = read_sync_state(vdir, sides); !read) return read;
    const Remembered remembered = remembered_in(sides);
    const std::string not_synced_before =
        " was last synced with a phone book of at least " + std::to_string(remembered.highest) +
        " records: it is not the one synced before (-f FILE names another); nothing was done";
    if (remembered.highest > 0 && !exists(system, phone_book_path))
        return failure("the phone book " + phone_book_path + " does not exist, and " + options.dir +
                       not_synced_before);
    if (Outcome opened = open_book(book, options, phone_book_path, create_directories, system); !opened) return opened;
    const auto last = static_cast<phonebook::RecordNumber>(book.is_open() ? book.last_record_number() : 0);
    if (remembered.highest > last)
        return failure("the phone book " + phone_book_path + " holds " + std::to_string(last) +
                       (last == 1 ? " record" : " records") + ", and " + options.dir + not_synced_before);
    auto cards = read_sync_cards(vdir, {options.truncate, options.transliterate});
    if (!cards) return cards.failure();
    sides.cards = std::move(*cards);
    if (Outcome read = read_sync_records(book, sides); !read) return read;
    return check_sides(sides, options, phone_book_path);
}

// A run refused or stopped, on err: status 1.
int refused(std::ostream& err, const std::string& reason)
{
    say(err, std::string(PROGRAM) + reason);
    return 1;
}

}  // namespace

int run_sync(const SyncOptions& options, const std::string& phone_book_path, bool create_directories,
             const SystemCalls& system, std::ostream& out, std::ostream& err)
{
    const Result<VdirDirectory> vdir = VdirDirectory::open_locked(system, options.dir, !options.dry_run);
    if (!vdir) return refused(err, vdir.reason());
    if (!options.dry_run) {
        if (auto cleared = vdir->remove_leftovers(is_sync_file_name); !cleared) return refused(err, cleared.reason());
    }
    phonebook::PhoneBookFile book(system);
    SyncSides sides;
    if (Outcome read = read_sides(options, phone_book_path, create_directories, system, *vdir, book, sides); !read)
        return refused(err, read.reason());
    // A dry run has all it needs of the phone book: it lets go of it before
    // anything is printed, so that a save in a running qlkp never waits on
    // an output nobody reads.
    if (options.dry_run) book.close_phone_book();

    const std::vector<Pairing> pairings = pair_contacts(sides, uid_prefix_for(phone_book_path));
    const std::string rev = revision_now();
    const auto plan = plan_sync(sides, pairings, options, rev, [&] { return new_card_uid(system); });
    if (!plan) return refused(err, plan.reason());
    for (const std::string& line : problem_lines(*plan, options.dir)) say(err, line);
    if (options.dry_run) {
        for (const std::string& line : step_lines(*plan, options.dir)) say(out, line);
    } else if (Outcome done = carry_out_sync(*plan, book, *vdir, sides.state_text); !done) {
        return refused(err, done.reason());
    }
    say(out, summary_line(*plan, options.dir));
    return sync_status(*plan);
}

}  // namespace qlkp::exchange
