// Atomic saves: what a save overwrites goes into the journal, synced, before
// the data file is touched; the journal is emptied once the save is on the
// disk, and rolled back when a save fails or when start-up finds one that a
// crash cut short.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "phonebook/disk_io.h"
#include "phonebook/phone_book_file.h"

namespace qlkp::phonebook {

std::optional<std::string> PhoneBookFile::write_atomically(const std::vector<FileWrite>& writes)
{
    if (read_only_) return std::string("the phone book is open for reading only");
    if (auto failure = settle_unfinished_save()) return failure;
    JournalContents journal;
    mode_t mode = 0;
    if (auto failure = old_contents(writes, journal, mode)) return failure;
    FileDescriptor journal_fd;
    if (auto failure = start_journal(journal, mode, journal_fd)) return failure;

    auto failure = apply_writes(writes);
    if (!failure) {
        failure = retire_journal(journal_fd);
        // The data file holds the whole save by now. Unless the journal is
        // whole again, it is the save that stands.
        if (failure && !rewrite_journal(journal, journal_fd)) failure.reset();
    }
    if (failure)
        roll_back(journal);
    else
        system_->unlink(journal_path().c_str());  // an emptied journal left behind does no harm
    return failure;
}

// The bytes below the file's present end that the writes will overwrite.
std::optional<std::string> PhoneBookFile::old_contents(const std::vector<FileWrite>& writes, JournalContents& journal,
                                                       mode_t& mode) const
{
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return system_reason(errno);
    mode = status.st_mode & 0666;
    journal.original_size = status.st_size;
    for (const FileWrite& write : writes) {
        const off_t end = std::min<off_t>(write.offset + static_cast<off_t>(write.bytes.size()), status.st_size);
        if (write.offset >= end) continue;
        SavedRegion region{write.offset, {}};
        if (!read_at(*system_, fd_.get(), region.bytes, static_cast<std::size_t>(end - write.offset), write.offset))
            return system_reason(errno);
        journal.regions.push_back(std::move(region));
    }
    return std::nullopt;
}

// The journal on the disk, its name in the directory included, before the
// first byte of the data file changes.
std::optional<std::string> PhoneBookFile::start_journal(const JournalContents& journal, mode_t mode,
                                                        FileDescriptor& journal_fd)
{
    const std::string path = journal_path();
    journal_fd = FileDescriptor(
        system_->open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, mode | S_IRUSR | S_IWUSR));
    if (!journal_fd.is_open()) return system_reason(errno);
    if (write_all_at(*system_, journal_fd.get(), journal_bytes(journal), 0) &&
        sync_to_disk(*system_, journal_fd.get()) && sync_directory_of(*system_, path))
        return std::nullopt;
    const std::string reason = system_reason(errno);
    journal_fd.reset();
    system_->unlink(path.c_str());  // the data file is untouched: the journal is not needed
    return reason;
}

bool PhoneBookFile::rewrite_journal(const JournalContents& journal, FileDescriptor& journal_fd)
{
    return write_all_at(*system_, journal_fd.get(), journal_bytes(journal), 0) &&
           sync_to_disk(*system_, journal_fd.get());
}

// The writes in any order, then one sync: until the journal is emptied, a
// crash at any point is rolled back from it as a whole.
std::optional<std::string> PhoneBookFile::apply_writes(const std::vector<FileWrite>& writes)
{
    for (const FileWrite& write : writes) {
        if (!write_all_at(*system_, fd_.get(), write.bytes, write.offset)) return system_reason(errno);
    }
    if (!sync_to_disk(*system_, fd_.get())) return system_reason(errno);
    return std::nullopt;
}

// The save is done once the emptied journal is on the disk.
std::optional<std::string> PhoneBookFile::retire_journal(FileDescriptor& journal_fd)
{
    if (system_->ftruncate(journal_fd.get(), 0) != 0 || !sync_to_disk(*system_, journal_fd.get()))
        return system_reason(errno);
    return std::nullopt;
}

std::optional<std::string> PhoneBookFile::restore(const JournalContents& journal)
{
    for (const SavedRegion& region : journal.regions) {
        if (!write_all_at(*system_, fd_.get(), region.bytes, region.offset)) return system_reason(errno);
    }
    if (system_->ftruncate(fd_.get(), journal.original_size) != 0 || !sync_to_disk(*system_, fd_.get()))
        return system_reason(errno);
    return std::nullopt;
}

// Once the data file is as it was, the journal repeats what it holds and
// may stay; until then it is what a later start-up rolls back from.
void PhoneBookFile::roll_back(const JournalContents& journal)
{
    if (restore(journal)) {
        unfinished_save_ = journal;
        return;
    }
    system_->unlink(journal_path().c_str());
}

std::optional<std::string> PhoneBookFile::settle_unfinished_save()
{
    if (!unfinished_save_) return std::nullopt;
    if (auto failure = restore(*unfinished_save_)) return "an earlier save is still to be undone: " + *failure;
    unfinished_save_.reset();
    system_->unlink(journal_path().c_str());
    return std::nullopt;
}

// The journal beside the data file, opened with flags and read whole; the
// reason when it cannot be, missing telling a journal that is not there.
std::optional<std::string> PhoneBookFile::read_journal(int flags, FileDescriptor& journal_fd, std::string& bytes,
                                                       bool& missing) const
{
    journal_fd = FileDescriptor(system_->open(journal_path().c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0));
    missing = !journal_fd.is_open() && errno == ENOENT;
    // The usual case at every start: no message looked up for it.
    if (missing) return std::string("not there");
    if (!journal_fd.is_open()) return system_reason(errno);
    struct stat status {};
    if (system_->fstat(journal_fd.get(), &status) != 0) return system_reason(errno);
    if (!S_ISREG(status.st_mode)) return std::string("not a file");
    if (!read_at(*system_, journal_fd.get(), bytes, JOURNAL_SIZE_LIMIT + 1, 0)) return system_reason(errno);
    return std::nullopt;
}

bool PhoneBookFile::unfinished_save_on_disk() const
{
    FileDescriptor journal_fd;
    std::string bytes;
    bool missing = false;
    return !read_journal(O_RDONLY, journal_fd, bytes, missing) && parse_journal(bytes).has_value();
}

std::optional<std::string> PhoneBookFile::recover_from_journal()
{
    const std::string path = journal_path();
    const auto cannot_recover = [&](const std::string& reason) {
        return "cannot open phone book " + path_ + ": its save journal " + path + ": " + reason;
    };
    FileDescriptor journal_fd;
    std::string bytes;
    bool missing = false;
    if (auto failure = read_journal(O_RDWR, journal_fd, bytes, missing)) {
        if (missing) return std::nullopt;
        return cannot_recover(*failure);
    }
    struct stat data_status {};
    if (system_->fstat(fd_.get(), &data_status) != 0) return cannot_recover(system_reason(errno));
    // A journal cut short was written before the data file was touched.
    if (const auto journal = parse_journal(bytes)) {
        if (!journal_fits(*journal, data_status.st_size)) return cannot_recover("it belongs to another file");
        if (auto failure = restore(*journal)) return cannot_recover("cannot roll back the save it holds: " + *failure);
    }
    // Emptied on the disk, it can no longer roll back the saves of this run.
    if (auto failure = retire_journal(journal_fd)) return cannot_recover(*failure);
    system_->unlink(path.c_str());
    return std::nullopt;
}

}  // namespace qlkp::phonebook
