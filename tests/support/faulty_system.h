// System calls for the file layer that fail, or end the process, at a chosen
// step: the nth call that changes the disk (open, write, pwrite, fsync,
// ftruncate, unlink, mkdir, rename, link and the calls relative to a
// directory: openat, unlinkat, renameat), counted from when the fault is
// armed. It also keeps what a power cut would leave of each file it opened:
// the bytes of its last fsync, and its name only once its directory was
// synced. Reads (pread, read) fail on their own count: the nth read fails, or
// stops half-way as if the file ended there. Directory listings and the
// system's random bytes fail when asked to, each with an errno of its own
// choosing. And it can let another program
// act just before any call, changing or not, so that a race can be run at
// every step without waiting.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "phonebook/system_calls.h"

namespace qlkp::testing {

enum class Fault {
    NONE,
    NO_SPACE,        // the call fails with ENOSPC
    IO_ERROR,        // the call fails with EIO
    SHORT_THEN_EIO,  // a write takes half its bytes, the next write fails with EIO
    KILL_BEFORE,     // the process ends just before the call
    KILL_AFTER,      // the process ends just after it
    POWER_CUT,       // just before the call, every file loses what was not synced, and the process ends
    TORN_POWER_CUT,  // the same, but each file keeps the first half of what it had not synced
};

inline const char* fault_name(Fault fault)
{
    switch (fault) {
    case Fault::NONE: return "none";
    case Fault::NO_SPACE: return "ENOSPC";
    case Fault::IO_ERROR: return "EIO";
    case Fault::SHORT_THEN_EIO: return "short write then EIO";
    case Fault::KILL_BEFORE: return "kill before";
    case Fault::KILL_AFTER: return "kill after";
    case Fault::POWER_CUT: return "power cut before";
    case Fault::TORN_POWER_CUT: return "power cut before, half of the unsynced bytes kept";
    }
    return "?";
}

// What the chosen read does.
enum class ReadFault {
    NONE,      // reads are only counted
    IO_ERROR,  // the read fails with EIO
    SHORT,     // the read takes half its bytes and the next read finds the end of the file
};

inline const char* read_fault_name(ReadFault fault)
{
    switch (fault) {
    case ReadFault::NONE: return "none";
    case ReadFault::IO_ERROR: return "EIO";
    case ReadFault::SHORT: return "short read";
    }
    return "?";
}

// The exit status of a process ended by a fault.
inline constexpr int KILLED_STATUS = 77;

class FaultySystem final : public phonebook::SystemCalls {
public:
    // From now on, the step-th changing call (0 for the next) gets the fault.
    void arm(int step, Fault fault)
    {
        armed_ = true;
        counted_ = 0;
        step_ = step;
        fault_ = fault;
        fail_next_write_ = false;
        trace_.clear();
    }
    // From now on, the step-th read (0 for the next) gets the fault; every
    // read is counted, by the path its descriptor was opened on.
    void arm_read(int step, ReadFault fault)
    {
        read_step_ = step;
        read_fault_ = fault;
        reads_.clear();
        end_next_read_ = false;
    }
    // From now on every directory listing fails with error (0: none does).
    void fail_listings(int error) { listing_error_ = error; }
    // From now on getrandom fails with error (0: it does not).
    void fail_random(int error) { random_error_ = error; }
    // The path read by each read since arm_read, in order ("" for a
    // descriptor not opened through this system).
    const std::vector<std::string>& reads() const { return reads_; }
    // Runs before every call, with the call's name: whatever another
    // program does at that moment.
    void before_each_call(std::function<void(const char* call)> hook) { hook_ = std::move(hook); }
    // The changing calls made since arming, by name.
    const std::vector<std::string>& trace() const { return trace_; }
    // Puts every file opened so far back as a power cut now would leave it,
    // and ends the process. torn: some of what was not synced reached the
    // disk, the first half of it.
    [[noreturn]] void cut_power(bool torn = false) const
    {
        for (const auto& [path, file] : files_) {
            if (!file.name_lasts) {
                ::unlink(path.c_str());
                continue;
            }
            const std::string bytes = torn ? half_way(file.bytes, contents_of(path)) : file.bytes;
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        }
        ::_exit(KILLED_STATUS);
    }

    int open(const char* path, int flags, mode_t mode) const override
    {
        notice("open");
        const bool existed = std::filesystem::exists(path);
        const int fd = changing("open", [&] { return ::open(path, flags, mode); });
        if (fd >= 0) note_open(fd, path, existed, (flags & O_DIRECTORY) != 0);
        return fd;
    }
    ssize_t pread(int fd, void* bytes, std::size_t size, off_t offset) const override
    {
        notice("pread");
        return counted_read(fd, size, [&](std::size_t n) { return ::pread(fd, bytes, n, offset); });
    }
    // Counted and failed as pread is.
    ssize_t read(int fd, void* bytes, std::size_t size) const override
    {
        notice("read");
        return counted_read(fd, size, [&](std::size_t n) { return ::read(fd, bytes, n); });
    }
    ssize_t pwrite(int fd, const void* bytes, std::size_t size, off_t offset) const override
    {
        notice("pwrite");
        return writing("pwrite", size, [&](std::size_t n) { return ::pwrite(fd, bytes, n, offset); });
    }
    int fsync(int fd) const override
    {
        notice("fsync");
        const int result = changing("fsync", [&] { return ::fsync(fd); });
        if (result == 0) note_sync(fd);
        return result;
    }
    int ftruncate(int fd, off_t size) const override
    {
        notice("ftruncate");
        return changing("ftruncate", [&] { return ::ftruncate(fd, size); });
    }
    int unlink(const char* path) const override
    {
        notice("unlink");
        return changing("unlink", [&] { return ::unlink(path); });
    }
    int fstat(int fd, struct stat* status) const override
    {
        notice("fstat");
        return ::fstat(fd, status);
    }
    int lstat(const char* path, struct stat* status) const override
    {
        notice("lstat");
        return ::lstat(path, status);
    }
    int stat(const char* path, struct stat* status) const override
    {
        notice("stat");
        return ::stat(path, status);
    }
    int flock(int fd, int operation) const override
    {
        notice("flock");
        return ::flock(fd, operation);
    }
    int fcntl(int fd, int command, struct flock* lock) const override
    {
        notice("fcntl");
        return ::fcntl(fd, command, lock);
    }
    ssize_t readlink(const char* path, char* bytes, std::size_t size) const override
    {
        notice("readlink");
        return ::readlink(path, bytes, size);
    }
    int mkdir(const char* path, mode_t mode) const override
    {
        notice("mkdir");
        return changing("mkdir", [&] { return ::mkdir(path, mode); });
    }
    int rename(const char* from, const char* to) const override
    {
        notice("rename");
        return changing("rename", [&] { return ::rename(from, to); });
    }
    int link(const char* from, const char* to) const override
    {
        notice("link");
        return changing("link", [&] { return ::link(from, to); });
    }
    int openat(int dir, const char* name, int flags, mode_t mode) const override
    {
        notice("openat");
        const std::string path = path_at(dir, name);
        const bool existed = std::filesystem::exists(path);
        const int fd = changing("openat", [&] { return ::openat(dir, name, flags, mode); });
        if (fd >= 0) note_open(fd, path, existed, (flags & O_DIRECTORY) != 0);
        return fd;
    }
    int unlinkat(int dir, const char* name, int flags) const override
    {
        notice("unlinkat");
        return changing("unlinkat", [&] { return ::unlinkat(dir, name, flags); });
    }
    int renameat(int from_dir, const char* from, int to_dir, const char* to) const override
    {
        notice("renameat");
        return changing("renameat", [&] { return ::renameat(from_dir, from, to_dir, to); });
    }
    int fstatat(int dir, const char* name, struct stat* status, int flags) const override
    {
        notice("fstatat");
        return ::fstatat(dir, name, status, flags);
    }
    int list_directory(int dir, std::vector<std::string>& names) const override
    {
        notice("list_directory");
        if (listing_error_ != 0) {
            names.clear();
            errno = listing_error_;
            return -1;
        }
        return phonebook::real_system_calls().list_directory(dir, names);
    }
    ssize_t getrandom(void* bytes, std::size_t size) const override
    {
        notice("getrandom");
        if (random_error_ != 0) {
            errno = random_error_;
            return -1;
        }
        return phonebook::real_system_calls().getrandom(bytes, size);
    }

private:
    // A read of size bytes from fd, noted and failed when its turn comes:
    // an error, or half of it and then the end, as if the file ended there.
    template <typename Read>
    ssize_t counted_read(int fd, std::size_t size, Read read) const
    {
        const auto opened = paths_.find(fd);
        reads_.push_back(opened == paths_.end() ? std::string() : opened->second);
        const bool due = static_cast<int>(reads_.size()) - 1 == read_step_;
        if (end_next_read_) {
            end_next_read_ = false;
            return 0;
        }
        if (due && read_fault_ == ReadFault::IO_ERROR) {
            errno = EIO;
            return -1;
        }
        if (due && read_fault_ == ReadFault::SHORT) {
            end_next_read_ = true;
            return read(size / 2);
        }
        return read(size);
    }

    // What a power cut leaves of a file.
    struct Lasting {
        bool name_lasts = false;
        std::string bytes;
    };
    // The synced bytes with the first half of the changes since laid over them.
    static std::string half_way(const std::string& synced, const std::string& now)
    {
        std::size_t first_change = 0;
        while (first_change < synced.size() && first_change < now.size() && synced[first_change] == now[first_change])
            ++first_change;
        std::size_t change_end = now.size();
        while (change_end > first_change && change_end <= synced.size() &&
               synced[change_end - 1] == now[change_end - 1])
            --change_end;
        const std::size_t kept = first_change + (change_end - first_change) / 2;
        std::string bytes = now.substr(0, kept);
        if (synced.size() > kept) bytes += synced.substr(kept);
        return bytes;
    }
    // The path a name relative to an open directory stands for.
    static std::string path_at(int dir, const char* name)
    {
        if (dir == AT_FDCWD || name[0] == '/') return name;
        std::error_code error;
        const std::filesystem::path directory = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir),
                                                                              error);
        return (directory / name).string();
    }
    static std::string contents_of(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    void note_open(int fd, const std::string& path, bool existed, bool directory) const
    {
        paths_[fd] = path;
        // A device (the random one) keeps nothing a power cut could lose.
        if (directory || files_.contains(path) || (existed && !std::filesystem::is_regular_file(path))) return;
        // A file there before it was opened counts as on the disk already.
        files_[path] = Lasting{existed, existed ? contents_of(path) : std::string()};
    }
    void note_sync(int fd) const
    {
        const auto opened = paths_.find(fd);
        if (opened == paths_.end()) return;
        const std::string& path = opened->second;
        if (const auto file = files_.find(path); file != files_.end()) {
            file->second.bytes = contents_of(path);
            return;
        }
        // A synced directory keeps the names in it as they now stand.
        for (auto& [file_path, file] : files_) {
            if (std::filesystem::path(file_path).parent_path() == std::filesystem::path(path))
                file.name_lasts = std::filesystem::exists(file_path);
        }
    }

    void notice(const char* name) const
    {
        if (hook_) hook_(name);
    }
    // The fault due at this call, if any; counts the call.
    Fault due(const char* name) const
    {
        if (!armed_) return Fault::NONE;
        trace_.emplace_back(name);
        return counted_++ == step_ ? fault_ : Fault::NONE;
    }
    template <typename Call>
    auto changing(const char* name, Call call) const -> decltype(call())
    {
        const Fault fault = due(name);
        if (fault == Fault::KILL_BEFORE) ::_exit(KILLED_STATUS);
        if (fault == Fault::POWER_CUT || fault == Fault::TORN_POWER_CUT) cut_power(fault == Fault::TORN_POWER_CUT);
        if (fault == Fault::NO_SPACE || fault == Fault::IO_ERROR || fault == Fault::SHORT_THEN_EIO) {
            errno = fault == Fault::NO_SPACE ? ENOSPC : EIO;
            return -1;
        }
        const auto result = call();
        if (fault == Fault::KILL_AFTER) ::_exit(KILLED_STATUS);
        return result;
    }
    template <typename Call>
    ssize_t writing(const char* name, std::size_t size, Call call) const
    {
        const Fault fault = due(name);
        if (fail_next_write_ && fault == Fault::NONE) {
            fail_next_write_ = false;
            errno = EIO;
            return -1;
        }
        if (fault == Fault::SHORT_THEN_EIO && size > 1) {
            fail_next_write_ = true;
            return call(size / 2);
        }
        if (fault == Fault::KILL_BEFORE) ::_exit(KILLED_STATUS);
        if (fault == Fault::POWER_CUT || fault == Fault::TORN_POWER_CUT) cut_power(fault == Fault::TORN_POWER_CUT);
        if (fault == Fault::NO_SPACE || fault == Fault::IO_ERROR || fault == Fault::SHORT_THEN_EIO) {
            errno = fault == Fault::NO_SPACE ? ENOSPC : EIO;
            return -1;
        }
        const ssize_t result = call(size);
        if (fault == Fault::KILL_AFTER) ::_exit(KILLED_STATUS);
        return result;
    }

    bool armed_ = false;
    mutable int counted_ = 0;
    int step_ = -1;
    Fault fault_ = Fault::NONE;
    mutable bool fail_next_write_ = false;
    int read_step_ = -1;
    ReadFault read_fault_ = ReadFault::NONE;
    mutable bool end_next_read_ = false;
    int listing_error_ = 0;
    int random_error_ = 0;
    mutable std::vector<std::string> reads_;
    mutable std::vector<std::string> trace_;
    mutable std::map<int, std::string> paths_;  // what each descriptor was opened on
    mutable std::map<std::string, Lasting> files_;
    std::function<void(const char*)> hook_;
};

}  // namespace qlkp::testing
