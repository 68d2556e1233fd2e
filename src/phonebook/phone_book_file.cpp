// The phone book file as a whole: opening, locking, creating an empty one,
// the header record and closing.
#include "phonebook/phone_book_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <variant>

#include "phonebook/disk_io.h"
#include "phonebook/header_record.h"

namespace qlkp::phonebook {

namespace {

// Opening by name and creating it exclusively can only race so often with
// another program that makes and removes it in between.
constexpr int OPEN_ATTEMPTS = 8;
// A phone book is personal: a new one is for its owner's eyes only.
constexpr mode_t NEW_FILE_MODE = 0600;

std::string cannot_open(const std::string& path, const std::string& reason)
{
    return "cannot open phone book " + path + ": " + reason;
}

std::string cannot_open(const std::string& path, int error) { return cannot_open(path, system_reason(error)); }

// The target of a symbolic link at path that leads nowhere; nullopt when
// path is anything else.
std::optional<std::string> dangling_link_target(const std::string& path)
{
    struct stat link {};
    struct stat target {};
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return std::nullopt;
    if (::stat(path.c_str(), &target) == 0 || errno != ENOENT) return std::nullopt;
    std::string name(PATH_MAX, '\0');
    const ssize_t length = ::readlink(path.c_str(), name.data(), name.size());
    name.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return name;
}

}  // namespace

Outcome PhoneBookFile::open_phone_book(const std::string& path)
{
    close_phone_book();
    path_ = path;
    bool created = false;
    if (auto failed = open_data_file(created)) return failure(*failed);

    if (auto failed = lock_regular_file(LOCK_EX)) return failure(*failed);
    if (created) {
        if (auto failed = create_empty_phone_book()) {
            fd_.reset();
            system_->unlink(path.c_str());
            return failure(*failed);
        }
        sync_directory_of(*system_, path);
    }
    // Under the lock: no save of another qlkp can be under way.
    auto failed = recover_from_journal();
    if (!failed && !created) failed = read_last_record_number();
    if (!failed) return {};
    fd_.reset();
    return failure(*failed);
}

// The open file must be a plain file, and no other program may hold it in a
// way that excludes this lock (LOCK_EX or LOCK_SH); otherwise it is closed.
std::optional<std::string> PhoneBookFile::lock_regular_file(int lock)
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
        fd_.reset();
        return cannot_open(path_, EINVAL);
    }
    if (::flock(fd_.get(), lock | LOCK_NB) != 0) {
        const int error = errno;
        fd_.reset();
        if (error == EWOULDBLOCK) return "the phone book " + path_ + " is in use by another qlkp";
        return cannot_open(path_, error);
    }
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::open_data_file(bool& created)
{
    for (int attempt = 0; attempt < OPEN_ATTEMPTS; ++attempt) {
        fd_ = FileDescriptor(system_->open(path_.c_str(), O_RDWR | O_CLOEXEC, 0));
        if (fd_.is_open()) return std::nullopt;
        if (errno != ENOENT) return cannot_open(path_, errno);
        fd_ = FileDescriptor(system_->open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE));
        if (fd_.is_open()) {
            created = true;
            return std::nullopt;
        }
        if (errno != EEXIST) return cannot_open(path_, errno);
        // Not there to open, yet there to create: a link to nowhere, which
        // is followed by neither, or another program made it in between.
        if (auto target = dangling_link_target(path_))
            return cannot_open(path_, "it is a symbolic link to " + *target + ", which does not exist");
    }
    return cannot_open(path_, "it keeps appearing and disappearing");
}

Outcome PhoneBookFile::open_phone_book_for_reading(const std::string& path)
{
    close_phone_book();
    path_ = path;
    fd_ = FileDescriptor(system_->open(path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!fd_.is_open()) return failure(cannot_open(path, errno));
    if (auto failed = lock_regular_file(LOCK_SH)) return failure(*failed);
    read_only_ = true;
    // Only a reader and writer can roll back a save that a crash cut short.
    auto failed = unfinished_save_on_disk()
                      ? std::optional<std::string>("the phone book " + path + " holds a save that was cut short: " +
                                                   "start qlkp on it once to roll it back")
                      : read_last_record_number();
    if (!failed) return {};
    fd_.reset();
    return failure(*failed);
}

std::optional<std::string> PhoneBookFile::read_last_record_number()
{
    std::string bytes;
    if (!read_at(*system_, fd_.get(), bytes, RECORD_SIZE, 0)) return cannot_open(path_, errno);

    const auto header = parse_header(bytes);
    if (std::holds_alternative<NotAPhoneBook>(header))
        return "the file " + path_ + " is not a phone book: it does not begin with the digit 1, 2 or 3";
    if (const auto* damaged = std::get_if<DamagedHeader>(&header))
        return "the phone book " + path_ + " has a damaged header: " + damaged->reason;
    last_record_number_ = std::get<RecordNumber>(header);
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::create_empty_phone_book()
{
    if (!write_all_at(*system_, fd_.get(), empty_header(), 0) || !sync_to_disk(*system_, fd_.get()))
        return cannot_open(path_, errno);
    last_record_number_ = 0;
    // A journal beside a file made just now belongs to some file before it;
    // the caller syncs the directory for both names.
    system_->unlink(journal_path().c_str());
    return std::nullopt;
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
    if (auto failed = save_slots(first, bytes, last)) return failure(*failed);
    last_record_number_ = last;
    return {};
}

void PhoneBookFile::close_phone_book()
{
    fd_.reset();
    unfinished_save_.reset();
    read_ahead_.clear();
    read_only_ = false;
}

}  // namespace qlkp::phonebook
