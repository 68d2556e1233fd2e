// The file layer's system calls passed straight to the system.
#include "phonebook/system_calls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

namespace qlkp::phonebook {

namespace {

// Hands file operations on to the C library through one stateless object, which callers reach as a
// reference to the abstract interface. Results, short counts and errno come back as the system
// gave them, with no retry, so loops and error handling belong to the caller. Listing a directory
// is the one operation built from several calls: it copies the descriptor, reads the names through
// a stream that closes itself, and keeps the -1 and errno convention of the rest.
struct DirectoryCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// readdir over a copy of the descriptor, so that closing the listing
// leaves dir open; from the start, wherever an earlier listing left off.
int list_directory_at(int dir, std::vector<std::string>& names)
{
    // Cleared before anything can fail, so that an early -1 does not leave names from a previous
    // listing.
    names.clear();
    const int copy = ::fcntl(dir, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) return -1;
    // From here the stream owns copy, and closedir closes it too; only when fdopendir fails must
    // copy be closed by hand.
    const std::unique_ptr<DIR, DirectoryCloser> listing(::fdopendir(copy));
    if (!listing) {
        // close may overwrite errno, and the caller needs the reason fdopendir failed.
        const int error = errno;
        ::close(copy);
        errno = error;
        return -1;
    }
    ::rewinddir(listing.get());
    for (;;) {
        // readdir returns null both at the end and on an error; only an errno set to zero before
        // the call tells them apart.
        errno = 0;
        const dirent* item = ::readdir(listing.get());
        if (!item) break;
        const std::string_view name = item->d_name;
        // The view points into readdir's own entry, which the next call may overwrite, so the name
        // is copied into a string here.
        if (name != "." && name != "..") names.emplace_back(name);
    }
    if (errno != 0) {
        const int error = errno;
        // A listing that broke off midway is dropped whole, so that a partial one cannot pass for
        // the full directory.
        names.clear();
        errno = error;
        return -1;
    }
    return 0;
}

// The leading :: in the bodies is needed: without it, a name such as open would find the member
// itself and not the system's function.
class RealSystemCalls final : public SystemCalls {
public:
    int open(const char* path, int flags, mode_t mode) const override { return ::open(path, flags, mode); }
    ssize_t pread(int fd, void* bytes, std::size_t size, off_t offset) const override
    {
        return ::pread(fd, bytes, size, offset);
    }
    ssize_t read(int fd, void* bytes, std::size_t size) const override { return ::read(fd, bytes, size); }
    ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const override
    {
        return ::pwrite(fd, bytes, size, offset);
    }
    int fsync(int fd) const override { return ::fsync(fd); }
    int ftruncate(int fd, off_t size) const override { return ::ftruncate(fd, size); }
    int unlink(const char* path) const override { return ::unlink(path); }
    int fstat(int fd, struct stat* status) const override { return ::fstat(fd, status); }
    int lstat(const char* path, struct stat* status) const override { return ::lstat(path, status); }
    int stat(const char* path, struct stat* status) const override { return ::stat(path, status); }
    int flock(int fd, int operation) const override { return ::flock(fd, operation); }
    int fcntl(int fd, int command, struct flock* lock) const override { return ::fcntl(fd, command, lock); }
    ssize_t readlink(const char* path, char* bytes, std::size_t size) const override
    {
        return ::readlink(path, bytes, size);
    }
    int mkdir(const char* path, mode_t mode) const override { return ::mkdir(path, mode); }
    int rename(const char* from, const char* to) const override { return ::rename(from, to); }
    int link(const char* from, const char* to) const override { return ::link(from, to); }
    int openat(int dir, const char* name, int flags, mode_t mode) const override
    {
        return ::openat(dir, name, flags, mode);
    }
    int unlinkat(int dir, const char* name, int flags) const override { return ::unlinkat(dir, name, flags); }
    int renameat(int from_dir, const char* from, int to_dir, const char* to) const override
    {
        return ::renameat(from_dir, from, to_dir, to);
    }
    int fstatat(int dir, const char* name, struct stat* status, int flags) const override
    {
        return ::fstatat(dir, name, status, flags);
    }
    int list_directory(int dir, std::vector<std::string>& names) const override
    {
        return list_directory_at(dir, names);
    }
    ssize_t getrandom(void* bytes, std::size_t size) const override { return ::getrandom(bytes, size, 0); }
};

const RealSystemCalls THE_SYSTEM;

}  // namespace

// The object lasts as long as the program, so callers may keep the reference, as ExclusiveSaveLock
// does.
const SystemCalls& real_system_calls() { return THE_SYSTEM; }

}  // namespace qlkp::phonebook
