// The phone book file as a whole: opening, locking, creating an empty one,
// the header record and closing.
#include "phonebook/phone_book_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <variant>

#include "phonebook/header_record.h"

namespace qlkp::phonebook {

namespace {

// A phone book is personal: a new one is for its owner's eyes only.
constexpr mode_t NEW_FILE_MODE = 0600;

std::string system_reason(int error) { return std::strerror(error); }

std::string cannot_open(const std::string& path, int error)
{
    return "cannot open phone book " + path + ": " + system_reason(error);
}

std::string directory_of(const std::string& path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writes all of bytes at offset; false with errno set when the system takes
// less.
bool write_all_at(int fd, const char* bytes, std::size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t written = ::pwrite(fd, bytes, size, offset);
        if (written < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (written == 0) {
            errno = EIO;
            return false;
        }
        bytes += written;
        size -= static_cast<std::size_t>(written);
        offset += written;
    }
    return true;
}

bool sync_to_disk(int fd)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// A new directory entry lasts a crash only once its directory is synced too.
void sync_directory_of(const std::string& path)
{
    FileDescriptor directory(::open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.is_open()) ::fsync(directory.get());
}

}  // namespace

std::optional<std::string> PhoneBookFile::open_phone_book(const std::string& path)
{
    close_phone_book();
    path_ = path;
    bool created = false;
    for (;;) {
        fd_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CLOEXEC));
        if (fd_.is_open()) break;
        if (errno != ENOENT) return cannot_open(path, errno);
        fd_ = FileDescriptor(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, NEW_FILE_MODE));
        if (fd_.is_open()) {
            created = true;
            break;
        }
        // Someone else made it in between: open theirs.
        if (errno != EEXIST) return cannot_open(path, errno);
    }

    struct stat status {};
    if (::fstat(fd_.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
        fd_.reset();
        return cannot_open(path, EINVAL);
    }
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        fd_.reset();
        if (error == EWOULDBLOCK) return "the phone book " + path + " is in use by another qlkp";
        return cannot_open(path, error);
    }
    if (created) {
        if (auto failure = create_empty_phone_book()) {
            fd_.reset();
            ::unlink(path.c_str());
            return failure;
        }
        sync_directory_of(path);
    }
    if (auto failure = read_last_record_number()) {
        fd_.reset();
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::open_phone_book_for_reading(const std::string& path)
{
    close_phone_book();
    path_ = path;
    fd_ = FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd_.is_open()) return cannot_open(path, errno);
    struct stat status {};
    if (::fstat(fd_.get(), &status) == 0 && !S_ISREG(status.st_mode)) {
        fd_.reset();
        return cannot_open(path, EINVAL);
    }
    if (::flock(fd_.get(), LOCK_SH | LOCK_NB) != 0) {
        const int error = errno;
        fd_.reset();
        if (error == EWOULDBLOCK) return "the phone book " + path + " is in use by another qlkp";
        return cannot_open(path, error);
    }
    if (auto failure = read_last_record_number()) {
        fd_.reset();
        return failure;
    }
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::read_last_record_number()
{
    char bytes[RECORD_SIZE];
    ssize_t got = 0;
    do {
        got = ::pread(fd_.get(), bytes, sizeof bytes, 0);
    } while (got < 0 && errno == EINTR);
    if (got < 0) return cannot_open(path_, errno);

    const auto header = parse_header(std::string_view(bytes, static_cast<std::size_t>(got)));
    if (const auto* damaged = std::get_if<DamagedHeader>(&header))
        return "the phone book " + path_ + " has a damaged header: " + damaged->reason;
    last_record_number_ = std::get<RecordNumber>(header);
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::create_empty_phone_book()
{
    const std::string header = empty_header();
    if (!write_all_at(fd_.get(), header.data(), header.size(), 0) || !sync_to_disk(fd_.get()))
        return cannot_open(path_, errno);
    last_record_number_ = 0;
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::write_header(RecordNumber n)
{
    const std::string header = header_bytes(n);
    if (!write_all_at(fd_.get(), header.data(), header.size(), 0) || !sync_to_disk(fd_.get()))
        return system_reason(errno);
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::write_slot(RecordNumber n, const RecordSlot& slot)
{
    struct stat before {};
    if (::fstat(fd_.get(), &before) != 0) return system_reason(errno);

    // Slots between the end of a short file and this one become empty
    // records, blanks as every saved field is, rather than a hole of zeros.
    const off_t first_missing_slot = std::max<off_t>(before.st_size, RECORD_SIZE);
    const off_t offset = slot_offset(n);
    std::string bytes;
    off_t start = offset;
    if (first_missing_slot < offset) {
        start = first_missing_slot;
        bytes.assign(static_cast<std::size_t>(offset - start), FILL_BLANK);
    }
    bytes.append(slot.data(), slot.size());

    if (write_all_at(fd_.get(), bytes.data(), bytes.size(), start) && sync_to_disk(fd_.get())) return std::nullopt;
    const std::string reason = system_reason(errno);
    // A save that would have grown the file must not leave part of itself.
    if (before.st_size < offset + RECORD_SIZE) {
        if (::ftruncate(fd_.get(), before.st_size) == 0) sync_to_disk(fd_.get());
    }
    return reason;
}

RecordSlot PhoneBookFile::read_slot(RecordNumber n) const
{
    RecordSlot slot;
    slot.fill(FILL_BLANK);
    std::size_t filled = 0;
    while (fd_.is_open() && filled < slot.size()) {
        const ssize_t got = ::pread(fd_.get(), slot.data() + filled, slot.size() - filled,
                                    slot_offset(n) + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            slot.fill(FILL_BLANK);  // a slot that cannot be read is an empty record
            break;
        }
        if (got == 0) break;  // past the end of the file: the rest stays blank
        filled += static_cast<std::size_t>(got);
    }
    return slot;
}

std::optional<std::string> PhoneBookFile::append_records(const std::vector<RecordSlot>& slots)
{
    if (!fd_.is_open()) return std::string("the phone book is not open");
    if (slots.empty()) return std::nullopt;
    const int room = MAX_RECORD_NUMBER - last_record_number_;
    if (static_cast<long>(slots.size()) > room)
        return "the phone book has room for only " + std::to_string(room) + " more records";

    struct stat before {};
    if (::fstat(fd_.get(), &before) != 0) return system_reason(errno);
    const auto first = static_cast<RecordNumber>(last_record_number_ + 1);
    const auto last = static_cast<RecordNumber>(last_record_number_ + static_cast<int>(slots.size()));

    // A file shorter than its header says gets blank records up to the new
    // ones, as a save there would give it.
    const off_t offset = slot_offset(first);
    const off_t start = std::min(offset, std::max<off_t>(before.st_size, RECORD_SIZE));
    std::string bytes(static_cast<std::size_t>(offset - start), FILL_BLANK);
    for (const RecordSlot& slot : slots) bytes.append(slot.data(), slot.size());

    char old_header[RECORD_SIZE];
    const ssize_t old_header_size = ::pread(fd_.get(), old_header, sizeof old_header, 0);
    if (old_header_size < 0) return system_reason(errno);

    std::string reason;
    if (write_all_at(fd_.get(), bytes.data(), bytes.size(), start) && sync_to_disk(fd_.get())) {
        if (auto failure = write_header(last)) {
            reason = *failure;
            // The header may be half written: put the old one back.
            write_all_at(fd_.get(), old_header, static_cast<std::size_t>(old_header_size), 0);
        } else {
            last_record_number_ = last;
            return std::nullopt;
        }
    } else {
        reason = system_reason(errno);
    }
    if (::ftruncate(fd_.get(), before.st_size) == 0) sync_to_disk(fd_.get());
    return reason;
}

void PhoneBookFile::close_phone_book() { fd_.reset(); }

}  // namespace qlkp::phonebook
