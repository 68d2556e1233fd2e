// Whole-file replacement by a temporary file and a rename, and the check
// that a directory is its owner's alone.
#include "phonebook/file_replacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/phone_book_location.h"
#include "phonebook/random_bytes.h"

namespace qlkp::phonebook {

namespace {

// Replaces a file by filling a new one in the same directory and renaming it over the path, and
// separately judges whether a directory is fit to hold such files. The temporary name ends in
// letters drawn from random bytes, and a name already taken leads to a fresh draw. Content is
// written and synced before the rename, so the path itself is not touched until the new bytes are
// on disk.
constexpr std::string_view LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string failure_at(const std::string& path, int error) { return path + ": " + system_reason(error); }

}  // namespace

Result<std::string> random_temporary_letters(const SystemCalls& system)
{
    std::array<unsigned char, TEMPORARY_NAME_LETTERS> random{};
    if (Outcome filled = fill_with_random_bytes(system, random); !filled) return filled.failure();
    std::string letters;
    // The remainder keeps the index below 62: byte 65 gives index 3, the letter D.
    for (const unsigned char byte : random) letters += LETTERS[byte % LETTERS.size()];
    return letters;
}

bool is_temporary_letter(char c) { return LETTERS.find(c) != std::string_view::npos; }

Outcome replace_file(const SystemCalls& system, const std::string& path, std::string_view content, mode_t mode)
{
    std::string directory = path;
    strip_file_name(directory);
    // Relies on the stripped directory being a leading part of path, so that what follows it is
    // the file name.
    const std::string name = path.substr(directory.size());
    std::string temporary;
    FileDescriptor fd;
    for (int attempt = 0; attempt < TEMPORARY_NAME_ATTEMPTS && !fd.is_open(); ++attempt) {
        const Result<std::string> letters = random_temporary_letters(system);
        if (!letters) return letters.failure();
        temporary = directory + "." + name + "." + *letters;
        // O_EXCL makes the open fail with EEXIST when anything, even a dangling link, has the
        // name; only that error leads to another try.
        fd = FileDescriptor(
            system.open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!fd.is_open() && errno != EEXIST) return failure(failure_at(temporary, errno));
    }
    if (!fd.is_open()) return failure(failure_at(temporary, EEXIST));
    if (!write_all_at(system, fd.get(), content, 0) || !sync_to_disk(system, fd.get())) {
        // Kept before unlink, which may overwrite errno.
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
        // From here the checks judge the target, so its owner and mode count, not the link's.
        status = target;
    }
    if (!S_ISDIR(status.st_mode)) return failure(dir + ": not a directory");
    if (status.st_uid != ::geteuid()) return failure(dir + ": the directory belongs to another user");
    // Mode 0755 passes, while 0775 is refused for its group bit; a sticky bit, as in 1777, makes
    // no exception.
    if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        return failure(dir + ": others than its owner can write to the directory (chmod go-w " + dir + ")");
    return {};
}

}  // namespace qlkp::phonebook
