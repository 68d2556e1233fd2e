// The file layer's system calls passed straight to the system.
#include "phonebook/system_calls.h"

#include <unistd.h>

namespace qlkp::phonebook {

namespace {

class RealSystemCalls final : public SystemCalls {
public:
    int open(const char* path, int flags, mode_t mode) const override { return ::open(path, flags, mode); }
    ssize_t pread(int fd, void* bytes, std::size_t size, off_t offset) const override
    {
        return ::pread(fd, bytes, size, offset);
    }
    ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const override
    {
        return ::pwrite(fd, bytes, size, offset);
    }
    int fsync(int fd) const override { return ::fsync(fd); }
    int ftruncate(int fd, off_t size) const override { return ::ftruncate(fd, size); }
    int unlink(const char* path) const override { return ::unlink(path); }
    int fstat(int fd, struct stat* status) const override { return ::fstat(fd, status); }
};

const RealSystemCalls THE_SYSTEM;

}  // namespace

const SystemCalls& real_system_calls() { return THE_SYSTEM; }

}  // namespace qlkp::phonebook
