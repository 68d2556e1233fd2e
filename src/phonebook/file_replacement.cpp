// Whole-file replacement by a temporary file and a rename, and the check
// that a directory is its owner's alone.
#include "phonebook/file_replacement.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::phonebook {

namespace {

// Six letters of a temporary name, as mkstemp makes them.
constexpr int TEMPORARY_LETTERS = 6;
constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
// Names taken by others before one is free: this many tries, then a failure.
constexpr int NAME_ATTEMPTS = 100;

std::string temporary_letters(int attempt)
{
    unsigned char random[TEMPORARY_LETTERS] = {};
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) {
        // Without the system's random bytes the time, the process and the
        // attempt make a name, another at each attempt; O_EXCL still refuses
        // one that is taken.
        auto seed = static_cast<unsigned long>(::getpid()) ^ static_cast<unsigned long>(::time(nullptr)) ^
                    (static_cast<unsigned long>(attempt) << 32U);
        for (unsigned char& byte : random) {
            seed = seed * 6364136223846793005UL + 1442695040888963407UL;
            byte = static_cast<unsigned char>(seed >> 56);
        }
    }
    std::string letters;
    for (const unsigned char byte : random) letters += LETTERS[byte % LETTERS.size()];
    return letters;
}

std::string failure_at(const std::string& path, int error) { return path + ": " + system_reason(error); }

}  // namespace

Outcome replace_file(const SystemCalls& system, const std::string& path, std::string_view content, mode_t mode)
{
    std::string directory = path;
    strip_file_name(directory);
    const std::string name = path.substr(directory.size());
    std::string temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < NAME_ATTEMPTS && !fd.is_open(); ++attempt) {
        temporary = directory + "." + name + "." + temporary_letters(attempt);
        fd = FileDescriptor(
            system.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.is_open() && errno != EEXIST) return failure(failure_at(temporary, errno));
    }
    if (!fd.is_open()) return failure(failure_at(temporary, EEXIST));
    if (!write_all_at(system, fd.get(), content, 0) || !sync_to_disk(system, fd.get())) {
        const int error = errno;
        system.unlink(temporary.c_str());
        return failure(failure_at(temporary, error));
    }
    fd.reset();
    if (system.rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        system.unlink(temporary.c_str());
        return failure(failure_at(path, error));
    }
    // The new file stands whole under its name by now: a directory that
    // cannot be synced only leaves the rename less sure to last a power cut.
    sync_directory_of(system, path);
    return {};
}

Outcome check_private_directory(const SystemCalls& system, const std::string& dir)
{
    struct stat status {};
    if (system.lstat(dir.c_str(), &status) != 0) return failure(failure_at(dir, errno));
    if (S_ISLNK(status.st_mode)) {
        // A link is followed only to a directory of the same owner.
        struct stat target {};
        if (system.stat(dir.c_str(), &target) != 0) return failure(failure_at(dir, errno));
        if (status.st_uid != target.st_uid)
            return failure(dir + ": it is a symbolic link to a directory of another user");
        status = target;
    }
    if (!S_ISDIR(status.st_mode)) return failure(dir + ": not a directory");
    if (status.st_uid != ::geteuid()) return failure(dir + ": the directory belongs to another user");
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return failure(dir + ": others than its owner can write to the directory (chmod go-w " + dir + ")");
    return {};
}

}  // namespace qlkp::phonebook
