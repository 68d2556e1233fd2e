// The system calls through which the file layer reaches the disk, so that
// tests can make any one of them fail or end the process there.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qlkp::phonebook {

// Each call behaves as the system call of its name: -1 and errno on failure.
class SystemCalls {
public:
    virtual ~SystemCalls() = default;
    virtual int open(const char* path, int flags, mode_t mode) const = 0;
    virtual ssize_t pread(int fd, void* bytes, std::size_t size, off_t offset) const = 0;
    // At the descriptor's offset: for inputs that may be pipes.
    virtual ssize_t read(int fd, void* bytes, std::size_t size) const = 0;
    virtual ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const = 0;
    virtual int fsync(int fd) const = 0;
    virtual int ftruncate(int fd, off_t size) const = 0;
    virtual int unlink(const char* path) const = 0;
    virtual int fstat(int fd, struct stat* status) const = 0;
    virtual int lstat(const char* path, struct stat* status) const = 0;
    virtual int stat(const char* path, struct stat* status) const = 0;
    virtual int flock(int fd, int operation) const = 0;
    // fcntl's locking commands (F_OFD_SETLK and the like) only.
    virtual int fcntl(int fd, int command, struct flock* lock) const = 0;
    virtual ssize_t readlink(const char* path, char* bytes, std::size_t size) const = 0;
    virtual int mkdir(const char* path, mode_t mode) const = 0;
    virtual int rename(const char* from, const char* to) const = 0;
    virtual int link(const char* from, const char* to) const = 0;
    // Relative to an open directory, for work in a directory held open.
    virtual int openat(int dir, const char* name, int flags, mode_t mode) const = 0;
    virtual int unlinkat(int dir, const char* name, int flags) const = 0;
    virtual int renameat(int from_dir, const char* from, int to_dir, const char* to) const = 0;
    virtual int fstatat(int dir, const char* name, struct stat* status, int flags) const = 0;
    // The names in the directory held open as dir, without "." and "..", in
    // the system's order: 0, or -1 and errno (names then holds nothing).
    // dir itself is left open and where it was.
    virtual int list_directory(int dir, std::vector<std::string>& names) const = 0;
    // getrandom with no flags: random bytes from the system's pool.
    virtual ssize_t getrandom(void* bytes, std::size_t size) const = 0;
};

// The system itself.
const SystemCalls& real_system_calls();

}  // namespace qlkp::phonebook
