// qlkp-sync: both sides read under their locks, every contact decided, then
// the phone book written in one save, the cards one file at a time and the
// state last, so that a run cut short anywhere is taken up by the next.
#include "exchange/sync_program.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <deque>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "exchange/card_patch.h"
#include "exchange/export_formats.h"
#include "exchange/held_signals.h"
#include "exchange/program_output.h"
#include "exchange/sync_decision.h"
#include "exchange/sync_state.h"
#include "exchange/uid.h"
#include "exchange/vdir.h"
#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/file_replacement.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::exchange {

using phonebook::FileDescriptor;
using phonebook::NumberedSlot;
using phonebook::RecordNumber;
using phonebook::RecordSlot;
using phonebook::SystemCalls;

namespace {

constexpr std::string_view PROGRAM = "qlkp-sync: ";
constexpr std::string_view CARD_SUFFIX = ".vcf";
constexpr mode_t DIRECTORY_MODE = 0700;
constexpr std::size_t UID_BYTES = 16;
// A card with a large photo is a few megabytes; a file beyond this is none.
constexpr off_t MAX_FILE_BYTES = 64L * 1024 * 1024;
constexpr const char* NOT_A_REGULAR_FILE = "it is not a regular file";

// A card file of the vdir and how it reads.
struct Card {
    std::string file;
    std::string text;
    CardReading reading;
    bool claimed = false;
};

// One contact: a record, a card, or both, and what the state says of them.
struct Contact {
    std::optional<RecordNumber> record;
    Card* card = nullptr;
    const SyncStateEntry* entry = nullptr;
    std::string uid;   // of its card, or of the card the state remembers
    std::string file;  // the same card's file name; empty for a record without one
};

Contact contact_of(std::optional<RecordNumber> record, Card* card, const SyncStateEntry* entry)
{
    Contact contact{record, card, entry, {}, {}};
    if (card) {
        contact.uid = card->reading.uid;
        contact.file = card->file;
    } else if (entry) {
        contact.uid = entry->uid;
        contact.file = entry->file;
    }
    return contact;
}

struct CardWrite {
    std::string file;
    std::string content;
};

// What a run is to do to each side, and what it says.
struct Plan {
    std::vector<NumberedSlot> records;
    std::vector<CardWrite> cards;
    std::vector<std::string> removed_cards;
    SyncState state;
    std::vector<std::string> steps;     // what a dry run shows
    std::vector<std::string> problems;  // conflicts and cards left alone
    std::vector<std::string> changes;   // what --truncate and --transliterate did
    int from_phone_book = 0;
    int from_vdir = 0;
    int removed = 0;
    int conflicts = 0;
};

// The two sides as read at the start of a run.
struct Sides {
    std::vector<RecordSlot> records;  // record n at n - 1
    std::vector<Card> cards;          // in file name order
    std::optional<SyncState> state;   // none on a first run
    std::string state_text;
};

std::string path_in(const std::string& dir, std::string_view name)
{
    if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// "1 record", "3 records".
std::string counted(int n, const std::string& thing) { return std::to_string(n) + " " + thing + (n == 1 ? "" : "s"); }

std::string record_text(RecordNumber n) { return "record " + std::to_string(n); }

// "Last, First  phone", as short as it goes.
std::string entry_text(const RecordSlot& slot)
{
    const ExportedEntry entry = exported_entry(0, slot);
    const std::string& first = entry.fields[FIRST_NAME];
    const std::string& last = entry.fields[LAST_NAME];
    std::string text = first.empty() || last.empty() ? last + first : last + ", " + first;
    if (!entry.fields[PHONE].empty()) text += (text.empty() ? "" : "  ") + entry.fields[PHONE];
    return text;
}

// The whole regular file, or none when it is missing; never through a
// link, and never waiting on a pipe or a device (it is opened without
// waiting and checked before it is read). The failure is the reason alone.
Result<std::optional<std::string>> contents_of(const SystemCalls& system, const std::string& path)
{
    FileDescriptor fd(system.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.is_open()) {
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno == ELOOP) return failure(NOT_A_REGULAR_FILE);  // a link
        return failure(phonebook::system_reason(errno));
    }
    struct stat status {};
    if (system.fstat(fd.get(), &status) != 0) return failure(phonebook::system_reason(errno));
    if (!S_ISREG(status.st_mode)) return failure(NOT_A_REGULAR_FILE);
    if (status.st_size > MAX_FILE_BYTES) return failure("it is larger than a card or a sync state can be");
    std::string bytes;
    if (!phonebook::read_at(system, fd.get(), bytes, static_cast<std::size_t>(status.st_size), 0))
        return failure(phonebook::system_reason(errno));
    return std::optional<std::string>(std::move(bytes));
}

// A UID of random bytes, in the form of a random UUID.
Result<std::string> new_card_uid()
{
    std::array<unsigned char, UID_BYTES> bytes{};
    if (::getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        FileDescriptor random(::open("/dev/urandom", O_RDONLY | O_CLOEXEC));
        if (!random.is_open() ||
            ::read(random.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
            return failure("no random bytes for a new card's UID: " + phonebook::system_reason(errno));
    }
    bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0FU) | 0x40U);
    bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3FU) | 0x80U);
    constexpr std::string_view HEX = "0123456789abcdef";
    std::string uid;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) uid += '-';
        uid += HEX[bytes[i] >> 4U];
        uid += HEX[bytes[i] & 0xFU];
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

// The vdir locked for the run, or missing (only for a dry run, which makes
// nothing).
struct OpenedVdir {
    FileDescriptor lock;
    bool missing = false;
};

// The vdir ready to be read: made when missing (but by a dry run), refused
// when others could change it, and locked against another qlkp-sync.
Result<OpenedVdir> open_vdir(const SyncOptions& options, const SystemCalls& system)
{
    struct stat status {};
    if (system.lstat(options.dir.c_str(), &status) != 0 && errno == ENOENT) {
        if (options.dry_run) return OpenedVdir{FileDescriptor(), true};
        if (system.mkdir(options.dir.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST)
            return failure(options.dir + ": " + phonebook::system_reason(errno));
    }
    if (Outcome checked = phonebook::check_private_directory(system, options.dir); !checked) return checked.failure();
    FileDescriptor lock(system.open(options.dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!lock.is_open()) return failure(options.dir + ": " + phonebook::system_reason(errno));
    if (system.flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return failure(options.dir + " is in use by another qlkp-sync");
        return failure(options.dir + ": " + phonebook::system_reason(errno));
    }
    return OpenedVdir{std::move(lock), false};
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

bool is_card_name(const std::string& name)
{
    return is_card_file_name(name) && name.size() > CARD_SUFFIX.size() && name.ends_with(CARD_SUFFIX);
}

Result<std::vector<Card>> read_cards(const SyncOptions& options, const SystemCalls& system)
{
    std::error_code error;
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(options.dir, error)) {
        const std::string name = item.path().filename().string();
        if (is_card_name(name)) names.push_back(name);
    }
    if (error) return failure(options.dir + ": " + error.message());
    std::sort(names.begin(), names.end());
    const ConversionOptions conversion{options.truncate, options.transliterate};
    std::vector<Card> cards;
    for (const std::string& name : names) {
        Card card;
        card.file = name;
        // A pipe, a device, a directory or a link at a card's name, there
        // when listed or put there since, is left alone like any card that
        // cannot be held: never waited on, never read.
        auto text = contents_of(system, path_in(options.dir, name));
        if (!text) {
            card.reading.problems.push_back({1, "cannot be read: " + text.reason()});
        } else if (!*text) {
            continue;  // gone since the directory was read
        } else {
            card.text = std::move(**text);
            card.reading = read_card(card.text, conversion);
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

Outcome read_state(const SyncOptions& options, const SystemCalls& system, Sides& sides)
{
    const std::string path = path_in(options.dir, SYNC_STATE_FILE);
    auto text = contents_of(system, path);
    if (!text && text.reason() == NOT_A_REGULAR_FILE)
        return failure(path + ": " + text.reason() +
                       ", so it is no sync state; nothing was done (move it away to sync as if for the first time)");
    if (!text) return failure(path + ": " + text.reason());
    if (!*text) return {};
    auto state = parse_sync_state(**text);
    if (!state)
        return failure(path + ": " + state.reason() +
                       "; the sync state is damaged and nothing was done (move it away to sync as if for the first "
                       "time)");
    sides.state = std::move(*state);
    sides.state_text = std::move(**text);
    return {};
}

Outcome read_records(phonebook::PhoneBookFile& book, Sides& sides)
{
    if (!book.is_open()) return {};
    auto records = book.read_all_records();
    if (!records) return failure(records.reason() + "; nothing was done");
    sides.records = std::move(*records);
    return {};
}

// How many records the state remembers in step, and the highest number.
struct Remembered {
    int in_step = 0;
    RecordNumber highest = 0;
};

Remembered remembered_in(const std::optional<SyncState>& state)
{
    Remembered remembered;
    if (!state) return remembered;
    for (const SyncStateEntry& entry : state->entries) {
        if (entry.slot) ++remembered.in_step;
        remembered.highest = std::max(remembered.highest, entry.record);
    }
    return remembered;
}

bool exists(const SystemCalls& system, const std::string& path)
{
    struct stat status {};
    return system.stat(path.c_str(), &status) == 0 || errno != ENOENT;
}

// Why a vdir left without a card is refused while the state has cards in
// step: emptied by mistake, or another directory, it would blank every
// record. The user who removed them on purpose names the vdir's side.
std::string no_cards_reason(const SyncOptions& options, int in_step)
{
    const bool one = in_step == 1;
    return options.dir + " holds no cards, yet " + std::to_string(in_step) + (one ? " was" : " were") +
           " in step at the last sync: " + (one ? "it was" : "they were all") +
           " removed, or this is not the vdir synced before; nothing was done (--prefer=vdir carries the removal "
           "out and blanks " +
           (one ? "its record" : "their records") + "; moving " + path_in(options.dir, SYNC_STATE_FILE) +
           " away would instead make the next run write every record out as a new card, the removed " +
           (one ? "one" : "ones") + " too)";
}

// Both sides read for the run: the state first, so that a phone book or a
// vdir that cannot be the one synced before is refused before anything is
// made or written. qlkp never lowers the last record number, and a vdir
// does not lose every card at once but by mistake, unless the user says
// the vdir's side wins.
Outcome read_sides(const SyncOptions& options, const std::string& phone_book_path, bool create_directories,
                   const SystemCalls& system, bool vdir_missing, phonebook::PhoneBookFile& book, Sides& sides)
{
    if (!vdir_missing) {
        if (Outcome read = read_state(options, system, sides); !read) return read;
    }
    const Remembered remembered = remembered_in(sides.state);
    const std::string not_synced_before =
        " was last synced with a phone book of at least " + std::to_string(remembered.highest) +
        " records: it is not the one synced before (-f FILE names another); nothing was done";
    if (remembered.highest > 0 && !exists(system, phone_book_path))
        return failure("the phone book " + phone_book_path + " does not exist, and " + options.dir +
                       not_synced_before);
    if (Outcome opened = open_book(book, options, phone_book_path, create_directories, system); !opened) return opened;
    if (remembered.highest > (book.is_open() ? book.last_record_number() : 0))
        return failure("the phone book " + phone_book_path + " holds " + counted(book.last_record_number(), "record") +
                       ", and " + options.dir + not_synced_before);
    if (!vdir_missing) {
        auto cards = read_cards(options, system);
        if (!cards) return cards.failure();
        sides.cards = std::move(*cards);
    }
    if (sides.cards.empty() && remembered.in_step > 0 && options.preference != Preference::VDIR)
        return failure(no_cards_reason(options, remembered.in_step));
    return read_records(book, sides);
}

// The contacts of a run: each state entry with its record and card, the
// cards of qlkp-export adopted by their UIDs, a new card paired with a new
// record that holds the same, then the rest of each side on its own.
class ContactFinder {
public:
    ContactFinder(Sides& sides, std::string uid_prefix) : sides_(sides), uid_prefix_(std::move(uid_prefix))
    {
        claimed_.assign(static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER) + 1, false);
        for (Card& card : sides_.cards) by_file_[card.file] = &card;
    }

    std::vector<Contact> contacts()
    {
        take_state_entries();
        adopt_exported_cards();
        pair_equal_ones();
        for (Card& card : sides_.cards) {
            if (!card.claimed) contacts_.push_back(contact_of(std::nullopt, &card, nullptr));
        }
        for (std::size_t i = 0; i < sides_.records.size(); ++i) {
            const auto n = static_cast<RecordNumber>(i + 1);
            if (!claimed_[i + 1] && record_side(sides_.records[i]))
                contacts_.push_back(contact_of(n, nullptr, nullptr));
        }
        return std::move(contacts_);
    }

    // Blank records no contact holds, below the last one and then after it.
    std::deque<RecordNumber> free_records() const
    {
        std::deque<RecordNumber> free;
        for (std::size_t i = 0; i < sides_.records.size(); ++i) {
            if (!claimed_[i + 1] && !record_side(sides_.records[i])) free.push_back(static_cast<RecordNumber>(i + 1));
        }
        for (std::size_t n = sides_.records.size() + 1; n <= static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER);
             ++n) {
            if (!claimed_[n]) free.push_back(static_cast<RecordNumber>(n));
        }
        return free;
    }

private:
    void claim(Contact contact)
    {
        if (contact.record) claimed_[static_cast<std::size_t>(*contact.record)] = true;
        if (contact.card) contact.card->claimed = true;
        contacts_.push_back(contact);
    }

    Card* unclaimed_card_with_uid(const std::string& uid, const std::set<std::string>& state_files) const
    {
        if (uid.empty()) return nullptr;
        for (Card& card : sides_.cards) {
            if (!card.claimed && card.reading.uid == uid && !state_files.contains(card.file)) return &card;
        }
        return nullptr;
    }

    void take_state_entries()
    {
        if (!sides_.state) return;
        std::set<std::string> state_files;
        for (const SyncStateEntry& entry : sides_.state->entries) state_files.insert(entry.file);
        for (const SyncStateEntry& entry : sides_.state->entries) {
            Card* card = nullptr;
            if (const auto found = by_file_.find(entry.file); found != by_file_.end() && !found->second->claimed)
                card = found->second;
            else
                card = unclaimed_card_with_uid(entry.uid, state_files);
            claim(contact_of(entry.record, card, &entry));
        }
    }

    bool is_unclaimed_filled_record(std::size_t n) const
    {
        return n >= 1 && n <= sides_.records.size() && !claimed_[n] && record_side(sides_.records[n - 1]);
    }

    void adopt_exported_cards()
    {
        const std::string start = uid_prefix_ + "-";
        for (Card& card : sides_.cards) {
            const std::string& uid = card.reading.uid;
            if (card.claimed || !card.reading.slot || !uid.starts_with(start)) continue;
            int n = 0;
            const char* digits = uid.data() + start.size();
            const auto [end, error] = std::from_chars(digits, uid.data() + uid.size(), n);
            if (error != std::errc() || end != uid.data() + uid.size() || n < 1) continue;
            if (is_unclaimed_filled_record(static_cast<std::size_t>(n)))
                claim(contact_of(static_cast<RecordNumber>(n), &card, nullptr));
        }
    }

    void pair_equal_ones()
    {
        std::map<RecordSlot, std::deque<RecordNumber>> records;
        for (std::size_t n = 1; n <= sides_.records.size(); ++n) {
            if (is_unclaimed_filled_record(n))
                records[canonical_slot(sides_.records[n - 1])].push_back(static_cast<RecordNumber>(n));
        }
        for (Card& card : sides_.cards) {
            if (card.claimed || !card.reading.slot) continue;
            const auto found = records.find(*card.reading.slot);
            if (found == records.end() || found->second.empty()) continue;
            claim(contact_of(found->second.front(), &card, nullptr));
            found->second.pop_front();
        }
    }

    Sides& sides_;
    std::string uid_prefix_;
    std::map<std::string, Card*> by_file_;
    std::vector<bool> claimed_;
    std::vector<Contact> contacts_;
};

// Deciding each contact and putting what it needs into the plan.
class Planner {
public:
    Planner(const SyncOptions& options, const Sides& sides, std::deque<RecordNumber> free_records)
        : options_(options), sides_(sides), free_records_(std::move(free_records)), revision_(revision_now())
    {
    }

    Outcome plan(const Contact& contact)
    {
        const SyncSide record = record_of(contact);
        if (contact.card && !contact.card->reading.slot) {
            leave_alone(*contact.card);
            if (contact.entry) plan_.state.entries.push_back(*contact.entry);
            return {};
        }
        const SyncSide card = contact.card ? contact.card->reading.slot : std::nullopt;
        const SyncSide state = contact.entry ? contact.entry->slot : std::nullopt;
        const SyncAction action = decide_sync(state, record, card, options_.preference);
        switch (action) {
        case SyncAction::NOTHING:
        case SyncAction::REMEMBER:
            if (record) remember(contact, *record);  // none: a pair never in step, gone on both sides
            break;
        case SyncAction::FORGET: break;
        case SyncAction::RECORD_FROM_CARD: record_from_card(contact, *contact.record); break;
        case SyncAction::NEW_RECORD: new_record(contact); break;
        case SyncAction::CARD_FROM_RECORD: card_from_record(contact, *record); break;
        case SyncAction::NEW_CARD: return new_card(contact, *record);
        case SyncAction::BLANK_RECORD: blank_record(contact); break;
        case SyncAction::REMOVE_CARD: remove_card(contact); break;
        case SyncAction::CONFLICT: conflict(contact, state, record, card); break;
        }
        return {};
    }

    Plan& result() { return plan_; }

private:
    SyncSide record_of(const Contact& contact) const
    {
        if (!contact.record) return std::nullopt;
        const auto i = static_cast<std::size_t>(*contact.record) - 1;
        if (i >= sides_.records.size()) return std::nullopt;
        return record_side(sides_.records[i]);
    }

    std::string file_of(const Contact& contact) const { return path_in(options_.dir, contact.file); }

    void remember_entry(RecordNumber n, const Contact& contact, const RecordSlot& slot)
    {
        plan_.state.entries.push_back({n, contact.uid, contact.file, slot});
    }

    void remember(const Contact& contact, const RecordSlot& slot) { remember_entry(*contact.record, contact, slot); }

    void leave_alone(const Card& card)
    {
        for (const InputProblem& problem : card.reading.problems)
            plan_.problems.push_back(path_in(options_.dir, card.file) + ":" + std::to_string(problem.line) + ": " +
                                     problem.message);
    }

    void take_changes(const Card& card)
    {
        for (const InputProblem& change : card.reading.changes)
            plan_.changes.push_back(path_in(options_.dir, card.file) + ":" + std::to_string(change.line) + ": " +
                                    change.message);
    }

    void write_record(RecordNumber n, const Contact& contact, const char* how)
    {
        const RecordSlot& slot = *contact.card->reading.slot;
        plan_.records.push_back({n, slot});
        remember_entry(n, contact, slot);
        take_changes(*contact.card);
        ++plan_.from_vdir;
        plan_.steps.push_back(record_text(n) + ": would be " + how + " " + file_of(contact) + ": " + entry_text(slot));
    }

    void record_from_card(const Contact& contact, RecordNumber n) { write_record(n, contact, "written from"); }

    void new_record(const Contact& contact)
    {
        if (contact.record) {
            write_record(*contact.record, contact, "written from");
            return;
        }
        if (free_records_.empty()) {
            const int line = contact.card->reading.entry->lines[FIRST_NAME];
            plan_.problems.push_back(file_of(contact) + ":" + std::to_string(line) +
                                     ": no room for it in the phone book (it holds " +
                                     std::to_string(phonebook::MAX_RECORD_NUMBER) + " records, none of them blank)");
            return;
        }
        const RecordNumber n = free_records_.front();
        free_records_.pop_front();
        write_record(n, contact, "added from");
    }

    void card_from_record(const Contact& contact, const RecordSlot& slot)
    {
        auto patched = patch_card(contact.card->text, slot, {options_.truncate, options_.transliterate}, revision_);
        if (!patched) {
            plan_.problems.push_back(file_of(contact) + ": " + record_text(*contact.record) + ": " + patched.reason());
            if (contact.entry) plan_.state.entries.push_back(*contact.entry);
            return;
        }
        plan_.cards.push_back({contact.card->file, std::move(*patched)});
        remember(contact, slot);
        ++plan_.from_phone_book;
        plan_.steps.push_back(file_of(contact) + ": would be rewritten from " + record_text(*contact.record) + ": " +
                              entry_text(slot));
    }

    Outcome new_card(const Contact& contact, const RecordSlot& slot)
    {
        auto uid = new_card_uid();
        if (!uid) return uid.failure();
        const std::string file = *uid + std::string(CARD_SUFFIX);
        const RecordNumber n = *contact.record;
        plan_.cards.push_back({file, vcard_of(exported_entry(n, slot), *uid)});
        plan_.state.entries.push_back({n, *uid, file, slot});
        ++plan_.from_phone_book;
        plan_.steps.push_back(path_in(options_.dir, file) + ": would be made from " + record_text(n) + ": " +
                              entry_text(slot));
        return {};
    }

    void blank_record(const Contact& contact)
    {
        RecordSlot blank;
        blank.fill(phonebook::FILL_BLANK);
        plan_.records.push_back({*contact.record, blank});
        ++plan_.removed;
        plan_.steps.push_back(record_text(*contact.record) + ": would be blanked (" + file_of(contact) +
                              " was removed)");
    }

    void remove_card(const Contact& contact)
    {
        plan_.removed_cards.push_back(contact.card->file);
        ++plan_.removed;
        plan_.steps.push_back(file_of(contact) + ": would be removed (" + record_text(*contact.record) + " is blank)");
    }

    void conflict(const Contact& contact, const SyncSide& state, const SyncSide& record, const SyncSide& card)
    {
        plan_.problems.push_back(file_of(contact) + ": " + record_text(*contact.record) + ": " +
                                 conflict_reason(state, record, card));
        ++plan_.conflicts;
        if (contact.entry)
            plan_.state.entries.push_back(*contact.entry);
        else
            plan_.state.entries.push_back({*contact.record, contact.uid, contact.file, std::nullopt});
    }

    const SyncOptions& options_;
    const Sides& sides_;
    std::deque<RecordNumber> free_records_;
    std::string revision_;
    Plan plan_;
};

// The plan carried out: the phone book in one save, then each card, then
// the state. A failure stops the run there; the next run takes it up. A
// signal that ends the run waits for the step under way, so that no save is
// left to roll back and no temporary card file is left behind.
Outcome carry_out(const Plan& plan, const SyncOptions& options, phonebook::PhoneBookFile& book,
                  const SystemCalls& system, const std::string& old_state_text)
{
    if (!plan.records.empty()) {
        const HeldSignals held;
        if (Outcome saved = book.write_records(plan.records); !saved)
            return failure("nothing was written: " + saved.reason());
    }
    for (const CardWrite& card : plan.cards) {
        const HeldSignals held;
        if (Outcome written = phonebook::replace_file(system, path_in(options.dir, card.file), card.content); !written)
            return written;
    }
    for (const std::string& file : plan.removed_cards) {
        const std::string path = path_in(options.dir, file);
        if (system.unlink(path.c_str()) != 0 && errno != ENOENT)
            return failure(path + ": " + phonebook::system_reason(errno));
    }
    if (!plan.removed_cards.empty()) phonebook::sync_directory_of(system, path_in(options.dir, plan.removed_cards[0]));
    const std::string state_text = sync_state_text(plan.state);
    if (state_text == old_state_text) return {};
    const HeldSignals held;
    return phonebook::replace_file(system, path_in(options.dir, SYNC_STATE_FILE), state_text);
}

std::string summary_of(const Plan& plan, const std::string& dir)
{
    return std::to_string(plan.from_phone_book) + " from the phone book, " + std::to_string(plan.from_vdir) +
           " from " + dir + ", " + std::to_string(plan.removed) + " removed, " + std::to_string(plan.conflicts) +
           (plan.conflicts == 1 ? " conflict" : " conflicts");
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
    const Result<OpenedVdir> vdir = open_vdir(options, system);
    if (!vdir) return refused(err, vdir.reason());
    phonebook::PhoneBookFile book(system);
    Sides sides;
    if (Outcome read = read_sides(options, phone_book_path, create_directories, system, vdir->missing, book, sides);
        !read)
        return refused(err, read.reason());

    ContactFinder finder(sides, uid_prefix_for(phone_book_path));
    const std::vector<Contact> contacts = finder.contacts();
    Planner planner(options, sides, finder.free_records());
    for (const Contact& contact : contacts) {
        if (Outcome planned = planner.plan(contact); !planned) return refused(err, planned.reason());
    }
    const Plan& plan = planner.result();
    for (const std::string& change : plan.changes) say(err, change);
    for (const std::string& problem : plan.problems) say(err, problem);
    if (options.dry_run) {
        for (const std::string& step : plan.steps) say(out, step);
    } else if (Outcome done = carry_out(plan, options, book, system, sides.state ? sides.state_text : std::string());
               !done)
        return refused(err, done.reason());
    say(out, summary_of(plan, options.dir));
    return plan.problems.empty() ? 0 : 1;
}

}  // namespace qlkp::exchange
