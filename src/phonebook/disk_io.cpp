// Whole reads, writes and syncs through the file layer's system calls.
#include "phonebook/disk_io.h"

#include <cerrno>
#include <cstring>

#include "phonebook/file_descriptor.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::phonebook {

namespace {

// The directory to open for syncing the file's name: "." for a bare name.
std::string directory_of(const std::string& path)
{
    std::string directory = path;
    strip_file_name(directory);
    if (directory.empty()) return ".";
    // The stripped path keeps its trailing slash, so "/a/b.vcf" gives "/a/" and then "/a"; the
    // root "/" is one character long and stays whole.
    if (directory.size() > 1) directory.pop_back();
    return directory;
}

// A written count of 0 for a non-empty write is a failure without a reason.
bool took_some(ssize_t written)
{
    // The call reported no error, so errno may still hold an older one; callers turn errno into
    // their message.
    if (written == 0) errno = EIO;
    return written > 0;
}

}  // namespace

std::string system_reason(int error) { return std::strerror(error); }

bool write_all_at(const SystemCalls& system, int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        const ssize_t written = system.pwrite(fd, bytes.data(), bytes.size(), offset);
        // An interrupted call wrote nothing, so the same bytes go to the same offset again.
        if (written < 0 && errno == EINTR) continue;
        if (!took_some(written)) return false;
        // Both move together: if 60 of 100 bytes are taken at offset 128, the next call writes the
        // other 40 at 188.
        bytes.remove_prefix(static_cast<std::size_t>(written));
        offset += written;
    }
    return true;
}

bool read_at(const SystemCalls& system, int fd, std::string& bytes, std::size_t size, off_t offset)
{
    bytes.assign(size, '\0');
    std::size_t filled = 0;
    while (filled < size) {
        const ssize_t got = system.pread(fd, bytes.data() + filled, size - filled,
                                         offset + static_cast<off_t>(filled));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        // The end of the file is no error: the caller learns of it from bytes being shorter than
        // size, or empty.
        if (got == 0) break;
        filled += static_cast<std::size_t>(got);
    }
    // Cuts off the zero filling that was never read over.
    bytes.resize(filled);
    return true;
}

bool sync_to_disk(const SystemCalls& system, int fd)
{
    while (system.fsync(fd) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

bool sync_directory_of(const SystemCalls& system, const std::string& path)
{
    FileDescriptor directory(system.open(directory_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!directory.is_open()) return false;
    if (sync_to_disk(system, directory.get())) return true;
    // Still the errno of the failed sync, as directory is closed only after this comparison.
    return errno == EINVAL;
}

}  // namespace qlkp::phonebook
