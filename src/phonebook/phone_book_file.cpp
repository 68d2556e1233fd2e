// The phone book file as a whole: opening, locking, creating an empty one,
// the header record and closing.
#include "phonebook/phone_book_file.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <variant>

#include "phonebook/disk_io.h"
#include "phonebook/header_record.h"
#include "phonebook/lock_holder.h"
#include "phonebook/phone_book_location.h"
#include "phonebook/save_lock.h"

namespace qlkp::phonebook {

namespace {

// Opening by name and creating it exclusively can only race so often with
// another program that makes and removes it in between.
constexpr int OPEN_ATTEMPTS = 8;
// Symbolic links followed from the path to the data file, as the system
// follows them at most.
constexpr int MOST_LINKS = 40;
// A phone book is personal: a new one is for its owner's eyes only.
constexpr mode_t NEW_FILE_MODE = 0600;
// Every open of a name that this program did not just make: never waiting
// for a writer of a FIFO or a device, never taking a terminal.
constexpr int SAFE_OPEN = O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

std::string cannot_open(const std::string& path, const std::string& reason)
{
    return "cannot open phone book " + path + ": " + reason;
}

std::string cannot_open(const std::string& path, int error) { return cannot_open(path, system_reason(error)); }

std::string not_a_file(mode_t mode) { return "it is " + kind_of_file(mode) + ", not a regular file"; }

// The target of the symbolic link at path; empty when it cannot be read.
std::string link_target(const SystemCalls& system, const std::string& path)
{
    std::string name(PATH_MAX, '\0');
    const ssize_t length = system.readlink(path.c_str(), name.data(), name.size());
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return name;
}

// The target of a symbolic link at path that leads nowhere; nullopt when
// path is anything else.
std::optional<std::string> dangling_link_target(const SystemCalls& system, const std::string& path)
{
    struct stat link {};
    struct stat target {};
    if (system.lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    if (system.stat(path.c_str(), &target) == 0 || errno != ENOENT) return std::nullopt;
    return link_target(system, path);
}

// Where a link's target lies: as it stands when absolute, else from the
// link's own directory.
std::string followed(const std::string& link, const std::string& target)
{
    if (!target.empty() && target.front() == '/') return target;
    std::string directory = link;
    strip_file_name(directory);
    return directory + target;
}

// The user of that id as messages name them: the id, and the name when the
// user database knows it.
std::string user_named(uid_t user)
{
    std::string said = "user id " + std::to_string(user);
    passwd entry{};
    passwd* found = nullptr;
    std::string buffer(16 * 1024, '\0');
    if (::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
        found->pw_name != nullptr && found->pw_name[0] != '\0')
        said += ", " + std::string(found->pw_name);
    return said;
}

}  // namespace

std::string kind_of_file(mode_t mode)
{
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISFIFO(mode)) return "a FIFO (a named pipe)";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISREG(mode)) return "a file";
    return "not a file";
}

Outcome PhoneBookFile::open_phone_book(const std::string& path) { return open_by(path, true); }

Outcome PhoneBookFile::open_phone_book_for_reading(const std::string& path) { return open_by(path, false); }

Outcome PhoneBookFile::open_by(const std::string& path, bool writing)
{
    close_phone_book();
    path_ = path;
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        const auto opened = open_once(writing);
        if (!opened) return opened.failure();
        if (*opened == OpenAttempt::OPENED) return {};
    }
    return failure(cannot_open(path_, "it keeps changing while it is opened"));
}

// Opens, locks and checks the data file; NAME_CHANGED when its name
// stopped leading to the file opened, to be tried again. A writer holds the
// whole-file lock alone (and the save lock while it rolls back or makes the
// header); a reader shares the save lock.
Result<PhoneBookFile::OpenAttempt> PhoneBookFile::open_once(bool writing)
{
    const auto opened = open_data_file(writing);
    if (!opened) return opened.failure();
    const bool created = *opened == DataFileOpened::CREATED;
    auto locked = writing ? check_own_file() : check_regular_file();
    if (locked) locked = writing ? lock_regular_file(LOCK_EX) : share_save_lock();
    if (!locked) {
        fd_.reset();
        return locked.failure();
    }
    return open_under_lock(writing, created);
}

Result<PhoneBookFile::OpenAttempt> PhoneBookFile::open_under_lock(bool writing, bool created)
{
    // Under the lock from here on: a new file that is not to be is removed.
    const auto refused = [&](const Failure& failed) -> Result<OpenAttempt> {
        if (created) remove_new_phone_book();
        close_phone_book();
        return failed;
    };
    const auto named = settle_own_name();
    if (!named) return refused(named.failure());
    if (*named == OwnName::NO_LONGER_THE_FILE) {
        close_phone_book();
        return OpenAttempt::NAME_CHANGED;
    }
    if (auto fits = check_journal_name(journal_path_); !fits) return refused(fits.failure());
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return refused(failure(cannot_open(path_, errno)));
    if (writing && status.st_size == 0 && file_path_ != path_)
        return refused(failure(
            cannot_open(path_,
                        "it is a symbolic link to " + file_path_ +
                            ", an empty file; a new phone book is made only as a file of its own: remove the link, or "
                            "name the file itself")));

    auto checked = writing ? recover_from_journal() : check_journal_for_reading();
    if (checked && writing && created && status.st_size == 0)
        checked = initialise_new_phone_book();
    else if (checked)
        checked = read_last_record_number();
    if (!checked) return refused(checked.failure());
    read_only_ = !writing;
    return OpenAttempt::OPENED;
}

// The data file opened, and whether it was made just now. An existing name
// must be a regular file before it is opened; a new phone book is only ever
// made as a new file, never through a link.
Result<PhoneBookFile::DataFileOpened> PhoneBookFile::open_data_file(bool writing)
{
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        struct stat status {};
        if (system_->stat(path_.c_str(), &status) == 0) {
            if (!S_ISREG(status.st_mode)) return failure(cannot_open(path_, not_a_file(status.st_mode)));
            fd_ = FileDescriptor(system_->open(path_.c_str(), (writing ? O_RDWR : O_RDONLY) | SAFE_OPEN, 0));
            if (fd_.is_open()) return DataFileOpened::EXISTING;
            if (errno != ENOENT) return failure(cannot_open(path_, errno));
            continue;  // removed in between
        }
        if (errno != ENOENT || !writing) return failure(cannot_open(path_, errno));
        // Not there to open: a link to nowhere is followed by neither open.
        if (auto target = dangling_link_target(*system_, path_))
            return failure(cannot_open(path_, "it is a symbolic link to " + *target + ", which does not exist"));
        if (auto fits = check_new_phone_book_name(); !fits) return fits.failure();
        fd_ = FileDescriptor(
            system_->open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | SAFE_OPEN, NEW_FILE_MODE));
        if (fd_.is_open()) return DataFileOpened::CREATED;
        if (errno != EEXIST) return failure(cannot_open(path_, errno));
        // Another program made it in between: open what it made.
    }
    return failure(cannot_open(path_, "it keeps appearing and disappearing"));
}

// Before a new phone book is made: its journal must have room for its name,
// and nothing may stand at that name, since no phone book it could belong to
// is there.
Outcome PhoneBookFile::check_new_phone_book_name() const
{
    const std::string journal = journal_path_for(path_);
    if (auto fits = check_journal_name(journal); !fits) return fits;
    struct stat status {};
    if (system_->lstat(journal.c_str(), &status) == 0)
        return failure("cannot create phone book " + path_ + ": " + kind_of_file(status.st_mode) +
                       " stands at the name of its save journal " + journal +
                       " already; it was left as it is: remove it if you need nothing from it");
    return {};
}

// A phone book is written only by the user it belongs to: a file that
// another user owns (one planted in a shared directory, open to all, would
// otherwise receive this user's records) is refused before it is locked or
// changed, also for the superuser, who works on another's phone book as
// that user. Whose it is, is the open file's own, a link's owner aside.
Outcome PhoneBookFile::check_own_file() const
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return failure(cannot_open(path_, errno));
    if (status.st_uid == ::geteuid()) return {};
    return failure(cannot_open(path_, "it belongs to another user (" + user_named(status.st_uid) +
                                          "), and a phone book is written only by its owner: name a phone book of "
                                          "your own, or work on a copy of this one"));
}

Outcome PhoneBookFile::check_regular_file() const
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return failure(cannot_open(path_, errno));
    if (!S_ISREG(status.st_mode)) return failure(cannot_open(path_, not_a_file(status.st_mode)));
    return {};
}

// The open file must be a plain file, and no other program may hold it in a
// way that excludes this lock (LOCK_EX or LOCK_SH).
Outcome PhoneBookFile::lock_regular_file(int lock)
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return failure(cannot_open(path_, errno));
    if (!S_ISREG(status.st_mode)) return failure(cannot_open(path_, not_a_file(status.st_mode)));
    if (system_->flock(fd_.get(), lock | LOCK_NB) == 0) return {};
    const int error = errno;
    if (error == EWOULDBLOCK)
        return failure("the phone book " + path_ + " is in use by " +
                       lock_holder_of(*system_, status.st_dev, status.st_ino));
    return failure(cannot_open(path_, error));
}

// A reader's share of the save lock, held until the file is closed. Where
// the file system keeps no such locks, the reader shares the whole-file
// lock instead, and so is refused while a writer has the phone book open.
Outcome PhoneBookFile::share_save_lock()
{
    switch (take_save_lock(*system_, fd_.get(), SaveLockKind::SHARED)) {
    case SaveLockTaken::TAKEN: return {};
    case SaveLockTaken::UNSUPPORTED: return lock_regular_file(LOCK_SH);
    case SaveLockTaken::BUSY:
        return failure(cannot_open(path_, "a save to it has not finished in " +
                                              std::to_string(SAVE_LOCK_WAIT_MS / 1000) + " seconds; try again"));
    case SaveLockTaken::FAILED: break;
    }
    return failure(cannot_open(path_, errno));
}

// The data file's own name: path with the symbolic links at its end
// followed, checked to name the file that is open. The journal belongs
// beside it, whatever path led there. NO_LONGER_THE_FILE when the name no
// longer leads to the open file.
Result<PhoneBookFile::OwnName> PhoneBookFile::settle_own_name()
{
    struct stat open_file {};
    if (system_->fstat(fd_.get(), &open_file) != 0) return failure(cannot_open(path_, errno));
    std::string name = path_;
    for (int links = 0; links <= MOST_LINKS; ++links) {
        struct stat status {};
        if (system_->lstat(name.c_str(), &status) != 0) {
            if (errno == ENOENT) return OwnName::NO_LONGER_THE_FILE;
            return failure(cannot_open(path_, errno));
        }
        if (!S_ISLNK(status.st_mode)) {
            if (status.st_dev != open_file.st_dev || status.st_ino != open_file.st_ino)
                return OwnName::NO_LONGER_THE_FILE;
            file_path_ = name;
            journal_path_ = journal_path_for(name);
            return OwnName::SETTLED;
        }
        const std::string target = link_target(*system_, name);
        if (target.empty()) return OwnName::NO_LONGER_THE_FILE;
        name = followed(name, target);
    }
    return failure(cannot_open(path_, ELOOP));
}

Outcome PhoneBookFile::check_journal_name(const std::string& journal) const
{
    const std::size_t slash = journal.rfind('/');
    const std::size_t name_length = journal.size() - (slash == std::string::npos ? 0 : slash + 1);
    if (name_length > NAME_MAX)
        return failure(cannot_open(path_, "its name is too long to have a save journal beside it (" +
                                              std::to_string(name_length - JOURNAL_SUFFIX.size()) +
                                              " bytes; a phone book's name may have at most " +
                                              std::to_string(NAME_MAX - JOURNAL_SUFFIX.size()) + ")"));
    if (journal.size() >= PATH_MAX)
        return failure(cannot_open(path_, "its path is too long to have a save journal beside it"));
    return {};
}

// Under the lock, while the new file is still empty: no other program can
// have written to it, and none will before the lock is let go.
Outcome PhoneBookFile::initialise_new_phone_book()
{
    const ExclusiveSaveLock saving(*system_, fd_.get());
    if (!saving.outcome()) return failure(cannot_open(path_, saving.outcome().reason()));
    if (!write_all_at(*system_, fd_.get(), empty_header(), 0) || !sync_to_disk(*system_, fd_.get()))
        return failure(cannot_open(path_, errno));
    sync_directory_of(*system_, file_path_);
    last_record_number_ = 0;
    return {};
}

// A file made by this open and refused after all goes again, while it is
// still the one at the name.
void PhoneBookFile::remove_new_phone_book()
{
    struct stat open_file {};
    struct stat named {};
    if (system_->fstat(fd_.get(), &open_file) != 0 || system_->lstat(path_.c_str(), &named) != 0) return;
    if (open_file.st_dev == named.st_dev && open_file.st_ino == named.st_ino) system_->unlink(path_.c_str());
}

Outcome PhoneBookFile::read_last_record_number()
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return failure(cannot_open(path_, errno));
    std::string bytes;
    if (!read_at(*system_, fd_.get(), bytes, RECORD_SIZE, 0)) return failure(cannot_open(path_, errno));
    // A header that stops short inside the file is a read that failed.
    if (bytes.size() <
        std::min<std::size_t>(RECORD_SIZE, static_cast<std::size_t>(std::max<off_t>(status.st_size, 0))))
        return failure(cannot_open(path_, "the reading of its header stopped inside the file"));

    const auto header = parse_header(bytes);
    if (std::holds_alternative<NotAPhoneBook>(header))
        return failure("the file " + path_ + " is not a phone book: it does not begin with the digit 1, 2 or 3");
    if (const auto* damaged = std::get_if<DamagedHeader>(&header))
        return failure("the phone book " + path_ + " has a damaged header: " + damaged->reason);
    last_record_number_ = std::get<RecordNumber>(header);
    return {};
}

Result<DataFileState> PhoneBookFile::data_file_state() const
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return failure(system_reason(errno));
    DataFileState state{static_cast<std::uint64_t>(status.st_dev),
                        static_cast<std::uint64_t>(status.st_ino),
                        status.st_size,
                        {},
                        status.st_uid,
                        status.st_mode,
                        status.st_gid};
    const auto known = std::min<std::size_t>(static_cast<std::size_t>(std::max<off_t>(status.st_size, 0)),
                                             PHONE_BOOK_BYTES);
    if (!read_at(*system_, fd_.get(), state.first_bytes, known, 0)) return failure(system_reason(errno));
    return state;
}

RecordSlot PhoneBookFile::read_slot(RecordNumber n) const
{
    RecordSlot slot;
    slot.fill(FILL_BLANK);
    std::string bytes;
    // A slot that cannot be read is an empty record; past the end of the
    // file the rest of it stays blank.
    if (!fd_.is_open() || !read_at(*system_, fd_.get(), bytes, slot.size(), slot_offset(n))) return slot;
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    return slot;
}

Outcome PhoneBookFile::append_records(const std::vector<RecordSlot>& slots)
{
    if (!fd_.is_open()) return failure("the phone book is not open");
    if (slots.empty()) return {};
    read_ahead_.clear();
    const int room = MAX_RECORD_NUMBER - last_record_number_;
    if (static_cast<long>(slots.size()) > room)
        return failure("the phone book has room for only " + std::to_string(room) + " more records");

    const auto first = static_cast<RecordNumber>(last_record_number_ + 1);
    const auto last = static_cast<RecordNumber>(last_record_number_ + static_cast<int>(slots.size()));
    std::string bytes;
    for (const RecordSlot& slot : slots) bytes.append(slot.data(), slot.size());
    // All of them or none, as one save.
    if (auto saved = save_slots(first, bytes, last); !saved) return saved;
    last_record_number_ = last;
    return {};
}

void PhoneBookFile::close_phone_book()
{
    fd_.reset();
    file_path_.clear();
    journal_path_.clear();
    own_journal_.reset();
    unfinished_save_.reset();
    read_ahead_.clear();
    read_only_ = false;
}

}  // namespace qlkp::phonebook
