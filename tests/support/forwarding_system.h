// System calls that all go to the system itself: a base for a test's system
// that changes one or two of them and passes the rest on.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "phonebook/system_calls.h"

namespace qlkp::testing {

// Hands each call, arguments unchanged, to the method of the same name on the object that real()
// returns, and gives back its result as it came. The class holds no data, so a derived class keeps
// whatever counters or switches it needs. The overrides never call one another: a test that
// replaces open still gets the real openat, and one that replaces stat leaves fstat, lstat and
// fstatat alone. To affect an operation whichever way it is reached, a derived class must override
// every variant of it.
class ForwardingSystem : public phonebook::SystemCalls {
public:
    int open(const char* path, int flags, mode_t mode) const override { return real().open(path, flags, mode); }
    ssize_t pread(int fd, void* bytes, std::size_t size, off_t offset) const override
    {
        return real().pread(fd, bytes, size, offset);
    }
    ssize_t read(int fd, void* bytes, std::size_t size) const override { return real().read(fd, bytes, size); }
    ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const override
    {
        return real().pwrite(fd, bytes, size, offset);
    }
    int fsync(int fd) const override { return real().fsync(fd); }
    int ftruncate(int fd, off_t size) const override { return real().ftruncate(fd, size); }
    int unlink(const char* path) const override { return real().unlink(path); }
    int fstat(int fd, struct stat* status) const override { return real().fstat(fd, status); }
    int lstat(const char* path, struct stat* status) const override { return real().lstat(path, status); }
    int stat(const char* path, struct stat* status) const override { return real().stat(path, status); }
    int flock(int fd, int operation) const override { return real().flock(fd, operation); }
    // The last argument is always a struct flock pointer, so commands that take an int argument do
    // not fit through this call.
    int fcntl(int fd, int command, struct flock* lock) const override { return real().fcntl(fd, command, lock); }
    ssize_t readlink(const char* path, char* bytes, std::size_t size) const override
    {
        return real().readlink(path, bytes, size);
    }
    int mkdir(const char* path, mode_t mode) const override { return real().mkdir(path, mode); }
    int rename(const char* from, const char* to) const override { return real().rename(from, to); }
    int link(const char* from, const char* to) const override { return real().link(from, to); }
    int openat(int dir, const char* name, int flags, mode_t mode) const override
    {
        return real().openat(dir, name, flags, mode);
    }
    int unlinkat(int dir, const char* name, int flags) const override { return real().unlinkat(dir, name, flags); }
    int renameat(int from_dir, const char* from, int to_dir, const char* to) const override
    {
        return real().renameat(from_dir, from, to_dir, to);
    }
    int fstatat(int dir, const char* name, struct stat* status, int flags) const override
    {
        return real().fstatat(dir, name, status, flags);
    }
    // The caller's own vector is passed on by reference, so a derived class can call this first
    // and then change the names it got.
    int list_directory(int dir, std::vector<std::string>& names) const override
    {
        return real().list_directory(dir, names);
    }
    ssize_t getrandom(void* bytes, std::size_t size) const override { return real().getrandom(bytes, size); }

protected:
    // A derived override reaches the system through this once its own work is done. Calling its
    // own name unqualified with the same arguments would bring it back to itself without end.
    static const phonebook::SystemCalls& real() { return phonebook::real_system_calls(); }
};

}  // namespace qlkp::testing
