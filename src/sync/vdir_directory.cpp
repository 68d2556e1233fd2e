// A vdir held open and locked: everything relative to its descriptor.
#include "sync/vdir_directory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "phonebook/disk_io.h"
#include "phonebook/file_replacement.h"

namespace qlkp::exchange {

using phonebook::FileDescriptor;

namespace {

// Does all file work in a vdir through one descriptor, which is opened, checked and locked first
// and then used for every later call. Writing goes through a temporary file that is renamed over
// the target, and a run cut short can leave such a file behind; the cleanup recognises it by the
// same name pattern, so the two must change together. A directory that was missing and not made
// gives a closed object: looking things up in it finds nothing, while replacing, removing and
// syncing use the descriptor untested and need an open one.
constexpr mode_t DIRECTORY_MODE = 0700;
constexpr mode_t FILE_MODE = 0600;
using phonebook::TEMPORARY_NAME_LETTERS;

}  // namespace

bool is_leftover_of(std::string_view name, const std::function<bool(std::string_view name)>& accepted)
{
    // The shortest match is two dots and the letters. This test also keeps the unsigned
    // subtraction below from wrapping round on a short name.
    if (name.size() < 2 + TEMPORARY_NAME_LETTERS || name[0] != '.') return false;
    // The second dot is found by counting from the end, since NAME may hold dots itself. In
    // ".a.vcf.XXXXXX", 13 characters long, it is at 13 - 6 - 1 = 6, and the NAME passed on is the
    // 5 characters "a.vcf".
    const std::size_t dot = name.size() - TEMPORARY_NAME_LETTERS - 1;
    if (name[dot] != '.') return false;
    const std::string_view letters = name.substr(dot + 1);
    if (!std::all_of(letters.begin(), letters.end(), phonebook::is_temporary_letter)) return false;
    return accepted(name.substr(1, dot - 1));
}

Result<VdirDirectory> VdirDirectory::open_locked(const phonebook::SystemCalls& system, const std::string& path,
                                                 bool make_missing)
{
    const auto reason_at = [&](int error) { return failure(path + ": " + phonebook::system_reason(error)); };
    struct stat status {};
    if (system.lstat(path.c_str(), &status) != 0 && errno == ENOENT) {
        if (!make_missing) return VdirDirectory(system, path, FileDescriptor());
        // EEXIST means someone else made the directory after the lstat. It then has to pass the
        // same check as one that was there all along.
        if (system.mkdir(path.c_str(), DIRECTORY_MODE) != 0 && errno != EEXIST) return reason_at(errno);
    }
    if (Outcome checked = phonebook::check_private_directory(system, path); !checked) return checked.failure();
    // O_DIRECTORY makes the open fail if the path no longer leads to a directory.
    FileDescriptor fd(system.open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.is_open()) return reason_at(errno);
    // LOCK_NB fails at once instead of waiting for the other program. The lock belongs to the open
    // descriptor, so it lasts as long as the returned object keeps that open; a caller must hold
    // on to the object until its last change is made.
    if (system.flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return failure(path + " is in use by another qlkp-sync or qlkp-export");
        return reason_at(errno);
    }
    return VdirDirectory(system, path, std::move(fd));
}

std::string VdirDirectory::path_of(std::string_view name) const
{
    if (!path_.empty() && path_.back() == '/') return path_ + std::string(name);
    return path_ + "/" + std::string(name);
}

Result<std::vector<std::string>> VdirDirectory::names() const
{
    std::vector<std::string> found;
    if (!is_open()) return found;
    if (system_->list_directory(fd_.get(), found) != 0) return failure(path_ + ": " + phonebook::system_reason(errno));
    // A file system lists names in no promised order; sorting makes runs over the same files go
    // the same way.
    std::sort(found.begin(), found.end());
    return found;
}

Result<std::optional<std::string>> VdirDirectory::read(std::string_view name, off_t max_bytes) const
{
    if (!is_open()) return std::optional<std::string>();
    const std::string file(name);
    // O_NONBLOCK keeps the open of a pipe without a writer from hanging, O_NOFOLLOW turns a link
    // into ELOOP, and O_NOCTTY keeps a terminal from becoming the controlling one.
    FileDescriptor fd(
        system_->openat(fd_.get(), file.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.is_open()) {
        // A missing file is a success that holds no value, so callers must test both the result
        // and the optional inside it.
        if (errno == ENOENT) return std::optional<std::string>();
        if (errno == ELOOP) return failure(std::string(NOT_A_REGULAR_FILE));
        return failure(phonebook::system_reason(errno));
    }
    struct stat status {};
    // The type and size are asked of the open descriptor, not of the name, so they describe the
    // very file that is read below.
    if (system_->fstat(fd.get(), &status) != 0) return failure(phonebook::system_reason(errno));
    if (!S_ISREG(status.st_mode)) return failure(std::string(NOT_A_REGULAR_FILE));
    // A file of exactly max_bytes is still read. holds_exactly in vdir.cpp passes the length of
    // the content it expects, so a longer file is turned down here without being read.
    if (status.st_size > max_bytes)
        return failure("it is larger than " + std::to_string(max_bytes / (1024 * 1024)) + " MB");
    std::string bytes;
    if (!phonebook::read_at(*system_, fd.get(), bytes, static_cast<std::size_t>(status.st_size), 0))
        return failure(phonebook::system_reason(errno));
    if (bytes.size() != static_cast<std::size_t>(status.st_size)) return failure("it changed while it was read");
    return std::optional<std::string>(std::move(bytes));
}

bool VdirDirectory::holds(std::string_view name) const
{
    if (!is_open()) return false;
    struct stat status {};
    // Any error but ENOENT counts as taken, so an unclear answer never passes for a free name. A
    // link that leads nowhere is taken too.
    return system_->fstatat(fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 ||
           errno != ENOENT;
}

Result<std::optional<mode_t>> VdirDirectory::type_of(std::string_view name) const
{
    struct stat status {};
    if (is_open() && system_->fstatat(fd_.get(), std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0)
        return std::optional<mode_t>(status.st_mode & S_IFMT);
    // errno means something only after a failed fstatat, so the closed directory is tested first.
    // Unlike holds, this hands other errors to the caller.
    if (!is_open() || errno == ENOENT) return std::optional<mode_t>();
    return failure(path_of(name) + ": " + phonebook::system_reason(errno));
}

Outcome VdirDirectory::replace(std::string_view name, std::string_view content) const
{
    const std::string target(name);
    std::string temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < phonebook::TEMPORARY_NAME_ATTEMPTS && !fd.is_open(); ++attempt) {
        const Result<std::string> letters = phonebook::random_temporary_letters(*system_);
        if (!letters) return letters.failure();
        temporary = "." + target + "." + *letters;
        // O_EXCL refuses a name that exists, even as a link, so no other file is ever opened or
        // cut short. Only EEXIST leads to another try with new letters.
        fd = FileDescriptor(system_->openat(fd_.get(), temporary.c_str(),
                                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FILE_MODE));
        if (!fd.is_open() && errno != EEXIST)
            return failure(path_of(temporary) + ": " + phonebook::system_reason(errno));
    }
    if (!fd.is_open()) return failure(path_of(temporary) + ": " + phonebook::system_reason(EEXIST));
    // The content must be on the disk before the rename; otherwise a power cut could leave the
    // target's name on an empty or partial file.
    if (!phonebook::write_all_at(*system_, fd.get(), content, 0) || !phonebook::sync_to_disk(*system_, fd.get())) {
        // Kept before the clean-up, as unlinkat may overwrite errno.
        const int error = errno;
        system_->unlinkat(fd_.get(), temporary.c_str(), 0);
        return failure(path_of(temporary) + ": " + phonebook::system_reason(error));
    }
    fd.reset();
    // Both names are in the same directory, so the rename is one step: a reader finds the old file
    // or the new one, never a mixture.
    if (system_->renameat(fd_.get(), temporary.c_str(), fd_.get(), target.c_str()) != 0) {
        const int error = errno;
        system_->unlinkat(fd_.get(), temporary.c_str(), 0);
        return failure(path_of(target) + ": " + phonebook::system_reason(error));
    }
    return sync();
}

// This does not sync the directory; write_vdir does that once after its whole round of removals.
Outcome VdirDirectory::remove(std::string_view name) const
{
    const std::string file(name);
    if (system_->unlinkat(fd_.get(), file.c_str(), 0) != 0 && errno != ENOENT)
        return failure(path_of(file) + ": " + phonebook::system_reason(errno));
    return {};
}

Outcome VdirDirectory::sync() const
{
    // A file system that cannot sync a directory (EINVAL) keeps its names
    // as it keeps them; any other failure is one.
    if (system_->fsync(fd_.get()) != 0 && errno != EINVAL && errno != EROFS)
        return failure(path_ + ": " + phonebook::system_reason(errno));
    return {};
}

// Needs the lock: without it, a temporary file found here could be one that another run is still
// writing. The first removal that fails ends the work, with the earlier ones already done.
Result<int> VdirDirectory::remove_leftovers(const std::function<bool(std::string_view name)>& accepted) const
{
    auto listed = names();
    if (!listed) return listed.failure();
    int removed = 0;
    for (const std::string& name : *listed) {
        if (!is_leftover_of(name, accepted)) continue;
        struct stat status {};
        // The name alone is not enough: a directory or link that happens to fit the pattern is
        // passed over, and so is a name that can't be looked up.
        if (system_->fstatat(fd_.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (Outcome gone = remove(name); !gone) return gone.failure();
        ++removed;
    }
    return removed;
}

}  // namespace qlkp::exchange
