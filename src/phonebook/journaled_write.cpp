// Atomic saves through the rollback journal, and the journal found beside
// the data file at start-up: rolled back, removed, or refused.
//
// The rules of a save, which every function below keeps, so that a crash or
// a failure at any point leaves the data file as it was or wholly saved, and
// no journal is ever rolled back over a file or a state it was not written
// for:
//
//  1. A save is made only under the data file's exclusive lock and its
//     exclusive save lock (save_lock.h), which readers share, and only once
//     an earlier save whose rollback failed has been undone. A rollback at a
//     start holds the save lock too.
//  2. The journal stands beside the data file's own name (the links at the
//     end of the path it was opened by followed), so that every path to the
//     file finds the same one.
//  3. The journal is always a new file: made with O_CREAT | O_EXCL |
//     O_NOFOLLOW, never through a link nor over anything that stands at its
//     name (the save then fails, with nothing written), with the data file's
//     permissions, and at least its owner's reading and writing (its group's
//     writing only where its group is the data file's).
//  4. It names the data file (device and inode), its length and a check sum
//     of its bytes before the save, and holds every write of the save with
//     the bytes it will overwrite below that length; a check sum over all of
//     it comes last.
//  5. The journal is synced, and its directory, before the first byte of the
//     data file changes.
//  6. The data file's writes go in any order, then the file is synced once.
//  7. The journal is emptied and synced: from here on the save stands. Then
//     its name is removed, if the name is still this journal's.
//  8. A save that fails before 7 puts the old bytes back at once and removes
//     the journal; if even that fails, the journal stays, and it is rolled
//     back before anything else is written (rule 1) or at the next start.
//  9. At a start, under the lock, a journal is considered only when it is a
//     regular file, not a link, with one name, owned by the data file's owner
//     or by this user, and writable by its group or others no further than
//     the data file is; so it is found by its name, and again once opened.
//     It is rolled back only when it names this data file, the file stands
//     as the save left it at some point (each byte the save writes old or
//     new, no longer than the save makes it, nothing else changed) and
//     rolling it back gives exactly the bytes it was written for; then it is
//     emptied, synced and removed. A journal cut short (nothing, or the
//     beginning of this file's journal as the file stands) was never
//     followed by a write to the data file and is emptied and removed.
//     Anything else is neither rolled back nor removed: the start is
//     refused, naming it.
// 10. A reader shares the save lock from its opening to its closing, so it
//     never sees a save under way, and writes nothing: it refuses a phone
//     book whose journal is to be rolled back (a crash cut a save short), or
//     that a writer would refuse.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "phonebook/disk_io.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/save_lock.h"

namespace qlkp::phonebook {

namespace {

// The owner's reading and writing, whatever the data file's permissions.
constexpr mode_t OWNER_READ_WRITE = S_IRUSR | S_IWUSR;
// Every open of a name this program did not just make.
constexpr int SAFE_OPEN = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

// The journal's permissions: the data file's, and at least its owner's
// reading and writing. Its group may write it only when that is the data
// file's group, as it is when the file's group is this user's: a journal
// writable by a group that may not write the book is refused at a start.
mode_t journal_mode_for(const DataFileState& data)
{
    const mode_t mode = (data.permissions & 0666) | OWNER_READ_WRITE;
    return data.group == ::getegid() ? mode : mode & ~mode_t{S_IWGRP};
}

bool reaches_beyond_the_phone_book(const FileWrite& write)
{
    return write.offset < 0 || static_cast<std::size_t>(write.offset) + write.bytes.size() > PHONE_BOOK_BYTES;
}

}  // namespace

Outcome PhoneBookFile::write_atomically(const std::vector<FileWrite>& writes)
{
    if (read_only_) return failure("the phone book is open for reading only");
    for (const FileWrite& write : writes) {
        if (reaches_beyond_the_phone_book(write))
            return failure("the save reaches beyond the phone book's last record");
    }
    // Readers wait from here until the save stands or is undone.
    const ExclusiveSaveLock saving(*system_, fd_.get());
    if (!saving.outcome()) return saving.outcome();
    if (auto settled = settle_unfinished_save(); !settled) return settled;
    const auto state = data_file_state();
    if (!state) return state.failure();
    const JournalContents journal = journal_for(*state, writes);
    auto started = start_journal(journal, journal_mode_for(*state));
    if (!started) return started.failure();
    FileDescriptor journal_fd = std::move(*started);

    Outcome saved = apply_writes(writes);
    if (saved) {
        saved = retire_journal(journal_fd);
        // The data file holds the whole save by now. Unless the journal is
        // whole again, it is the save that stands.
        if (!saved && !rewrite_journal(journal, journal_fd)) saved = {};
    }
    if (!saved) {
        roll_back(journal);
        return saved;
    }
    remove_journal(*own_journal_);  // an emptied journal left behind does no harm
    own_journal_.reset();
    return saved;
}

// The journal on the disk, its name in the directory included, before the
// first byte of the data file changes.
Result<FileDescriptor> PhoneBookFile::start_journal(const JournalContents& journal, mode_t mode)
{
    FileDescriptor journal_fd(
        system_->open(journal_path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | SAFE_OPEN, mode));
    if (!journal_fd.is_open()) {
        if (errno == EEXIST)
            return failure("something stands at the name of its save journal " + journal_path_ +
                           "; it was left as it is: remove it if you need nothing from it");
        return failure(system_reason(errno));
    }
    struct stat status {};
    if (system_->fstat(journal_fd.get(), &status) != 0) {
        const std::string reason = system_reason(errno);
        journal_fd.reset();
        system_->unlink(journal_path_.c_str());  // made just now, by this save
        return failure(reason);
    }
    own_journal_ = FileIdentity{status.st_dev, status.st_ino};
    if (write_all_at(*system_, journal_fd.get(), journal_bytes(journal), 0) &&
        sync_to_disk(*system_, journal_fd.get()) && sync_directory_of(*system_, journal_path_))
        return journal_fd;
    const std::string reason = system_reason(errno);
    journal_fd.reset();
    remove_journal(*own_journal_);  // the data file is untouched: the journal is not needed
    own_journal_.reset();
    return failure(reason);
}

bool PhoneBookFile::rewrite_journal(const JournalContents& journal, FileDescriptor& journal_fd)
{
    return write_all_at(*system_, journal_fd.get(), journal_bytes(journal), 0) &&
           sync_to_disk(*system_, journal_fd.get());
}

// The writes in any order, then one sync: until the journal is emptied, a
// crash at any point is rolled back from it as a whole.
Outcome PhoneBookFile::apply_writes(const std::vector<FileWrite>& writes)
{
    for (const FileWrite& write : writes) {
        if (!write_all_at(*system_, fd_.get(), write.bytes, write.offset)) return failure(system_reason(errno));
    }
    if (!sync_to_disk(*system_, fd_.get())) return failure(system_reason(errno));
    return {};
}

// The save is done once the emptied journal is on the disk.
Outcome PhoneBookFile::retire_journal(FileDescriptor& journal_fd)
{
    if (system_->ftruncate(journal_fd.get(), 0) != 0 || !sync_to_disk(*system_, journal_fd.get()))
        return failure(system_reason(errno));
    return {};
}

Outcome PhoneBookFile::restore(const JournalContents& journal)
{
    for (const SavedRegion& region : journal.regions) {
        if (region.old_bytes.empty()) continue;  // beyond the old length, which the truncation cuts off
        if (!write_all_at(*system_, fd_.get(), region.old_bytes, region.offset)) return failure(system_reason(errno));
    }
    if (system_->ftruncate(fd_.get(), journal.file.size) != 0 || !sync_to_disk(*system_, fd_.get()))
        return failure(system_reason(errno));
    return {};
}

// Once the data file is as it was, the journal repeats what it holds and
// may go; until then it is what a later start-up rolls back from.
void PhoneBookFile::roll_back(const JournalContents& journal)
{
    if (!restore(journal)) {
        unfinished_save_ = journal;
        return;
    }
    remove_journal(*own_journal_);
    own_journal_.reset();
}

Outcome PhoneBookFile::settle_unfinished_save()
{
    if (!unfinished_save_) return {};
    if (auto restored = restore(*unfinished_save_); !restored)
        return failure("an earlier save is still to be undone: " + restored.reason());
    unfinished_save_.reset();
    if (own_journal_) remove_journal(*own_journal_);
    own_journal_.reset();
    return {};
}

// Removes the journal's name while it is still the journal of that
// identity: whatever else has come to stand there is left alone.
void PhoneBookFile::remove_journal(const FileIdentity& identity)
{
    struct stat status {};
    if (system_->lstat(journal_path_.c_str(), &status) != 0) return;
    if (status.st_dev != identity.device || status.st_ino != identity.inode) return;
    system_->unlink(journal_path_.c_str());
}

namespace {

// Why a file of this status cannot be a journal of the data file of that
// status; nothing when it may be one. A journal that its group or others
// may write to where the phone book itself is not theirs to write would let
// them put any bytes into the phone book through its rollback.
std::optional<std::string> unfit_journal(const struct stat& journal, const struct stat& data)
{
    if (S_ISLNK(journal.st_mode)) return "is a symbolic link, which a save journal never is";
    if (!S_ISREG(journal.st_mode)) return "is " + kind_of_file(journal.st_mode) + ", not a file";
    if (journal.st_nlink != 1)
        return "has " + std::to_string(journal.st_nlink) + " names (hard links), where a save journal has one";
    if (journal.st_uid != data.st_uid && journal.st_uid != ::geteuid())
        return "belongs to another user (user id " + std::to_string(journal.st_uid) + ")";
    // Its group's writing goes beyond the book's when the book's group may
    // not write, or the journal's group is another.
    const mode_t group_beyond = (data.st_mode & S_IWGRP) == 0 || journal.st_gid != data.st_gid ? S_IWGRP : 0;
    const mode_t beyond = journal.st_mode & ((S_IWOTH & ~data.st_mode) | group_beyond);
    if (beyond != 0) {
        const char* who = beyond == (S_IWGRP | S_IWOTH) ? "its group and by others"
                          : beyond == S_IWGRP           ? "its group"
                                                        : "others";
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(journal.st_mode & 07777));
        return std::string("may be written by ") + who + " (mode " + mode +
               "), which the phone book itself may not be";
    }
    return std::nullopt;
}

}  // namespace

// What stands at the journal's name, when it may be a journal of this data
// file at all; a failure says why not. Nothing is opened before it is known
// to be a regular file, so that no FIFO or device is ever waited on; what
// was opened is checked again, since the name may have changed in between.
Result<PhoneBookFile::FoundJournal> PhoneBookFile::find_journal(int flags) const
{
    FoundJournal found;
    struct stat status {};
    // The usual case at every start: no message looked up for it.
    if (system_->lstat(journal_path_.c_str(), &status) != 0) {
        if (errno == ENOENT) return found;
        return failure("cannot be examined: " + system_reason(errno));
    }
    struct stat data {};
    if (system_->fstat(fd_.get(), &data) != 0) return failure("cannot be checked: " + system_reason(errno));
    if (auto unfit = unfit_journal(status, data)) return failure(*unfit);

    found.fd = FileDescriptor(system_->open(journal_path_.c_str(), flags | O_NOFOLLOW | SAFE_OPEN, 0));
    if (!found.fd.is_open()) return failure("cannot be opened: " + system_reason(errno));
    struct stat opened {};
    if (system_->fstat(found.fd.get(), &opened) != 0) return failure("cannot be checked: " + system_reason(errno));
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino)
        return failure("changed while it was being checked");
    if (auto unfit = unfit_journal(opened, data)) return failure(*unfit);
    if (!read_at(*system_, found.fd.get(), found.bytes, JOURNAL_SIZE_LIMIT + 1, 0))
        return failure("cannot be read: " + system_reason(errno));
    found.present = true;
    found.identity = FileIdentity{opened.st_dev, opened.st_ino};
    return found;
}

std::string PhoneBookFile::cannot_use_journal(const std::string& why) const
{
    return "cannot open phone book " + path_ + ": its save journal " + journal_path_ + " " + why +
           "; it was left as it is: remove it if you need nothing from it";
}

Outcome PhoneBookFile::recover_from_journal()
{
    auto found = find_journal(O_RDWR);
    if (!found) return failure(cannot_use_journal(found.reason()));
    if (!found->present) return {};
    // Readers wait while the journal is looked at and rolled back.
    const ExclusiveSaveLock saving(*system_, fd_.get());
    if (!saving.outcome())
        return failure(cannot_use_journal("cannot be rolled back now: " + saving.outcome().reason()));
    const auto state = data_file_state();
    if (!state) return failure(cannot_use_journal("cannot be checked: " + state.reason()));
    const auto cannot_recover = [&](const std::string& reason) {
        return failure("cannot open phone book " + path_ + ": its save journal " + journal_path_ + ": " + reason);
    };
    const JournalJudgement judgement = judge_journal(found->bytes, *state);
    switch (judgement.kind) {
    case JournalKind::WHOLE:
        if (auto restored = restore(judgement.contents); !restored)
            return cannot_recover("cannot roll back the save it holds: " + restored.reason());
        break;
    case JournalKind::CUT_SHORT: break;  // written before the data file was touched
    case JournalKind::OF_AN_EARLIER_VERSION:
    case JournalKind::OF_ANOTHER_FILE:
    case JournalKind::OF_AN_EARLIER_STATE:
    case JournalKind::NOT_A_JOURNAL: return failure(cannot_use_journal(judgement.reason));
    }
    // Emptied on the disk, it can no longer roll back the saves of this run.
    if (auto retired = retire_journal(found->fd); !retired) return cannot_recover(retired.reason());
    remove_journal(found->identity);
    return {};
}

Outcome PhoneBookFile::check_journal_for_reading() const
{
    const auto found = find_journal(O_RDONLY);
    if (!found) return failure(cannot_use_journal(found.reason()));
    if (!found->present) return {};
    const auto state = data_file_state();
    if (!state) return failure(cannot_use_journal("cannot be checked: " + state.reason()));
    const JournalJudgement judgement = judge_journal(found->bytes, *state);
    switch (judgement.kind) {
    case JournalKind::CUT_SHORT: return {};  // the data file is as it was before
    case JournalKind::WHOLE:
        // Only a reader and writer can roll back a save that a crash cut short.
        return failure("the phone book " + path_ +
                       " holds a save that was cut short: start qlkp on it once to roll it back");
    case JournalKind::OF_AN_EARLIER_VERSION:
    case JournalKind::OF_ANOTHER_FILE:
    case JournalKind::OF_AN_EARLIER_STATE:
    case JournalKind::NOT_A_JOURNAL: break;
    }
    return failure(cannot_use_journal(judgement.reason));
}

}  // namespace qlkp::phonebook
