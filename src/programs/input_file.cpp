// Opening and reading the inputs of qlkp-import.
#include "programs/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <istream>

#include "phonebook/disk_io.h"

namespace qlkp::exchange {

namespace {

// Capacity of the buffer and the most one block holds; a pipe may give less, so only an empty
// block means the end.
constexpr std::size_t BLOCK_SIZE = 65536;

}  // namespace

InputFile::InputFile(phonebook::FileDescriptor fd, std::istream* in, const phonebook::SystemCalls& system)
    : fd_(std::move(fd)), system_(&system), in_(in), buffer_(std::make_unique<char[]>(BLOCK_SIZE))
{
}

Result<InputFile> InputFile::open(const std::string& name, std::istream& in, const phonebook::SystemCalls& system)
{
    // The descriptor left closed is what makes read_block turn to the stream, which must outlive
    // this object.
    if (name == "-") return InputFile({}, &in, system);
    phonebook::FileDescriptor fd(system.open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY, 0));
    if (!fd.is_open()) return failure("cannot be read: " + phonebook::system_reason(errno));
    struct stat status {};
    if (system.fstat(fd.get(), &status) != 0) return failure("cannot be read: " + phonebook::system_reason(errno));
    // Opening a directory read-only succeeds, so it is told apart here, before any read fails.
    if (S_ISDIR(status.st_mode))
        return failure("is a directory (a vdir, one card per file, is taken in with qlkp-sync)");
    return InputFile(std::move(fd), nullptr, system);
}

// The view points into buffer_, and the next call overwrites it: use or copy the bytes first.
Result<std::string_view> InputFile::read_block()
{
    if (!fd_.is_open()) {
        in_->read(buffer_.get(), static_cast<std::streamsize>(BLOCK_SIZE));
        // A short last block sets eofbit and failbit too, so only badbit counts as failure; after
        // the end gcount() is 0.
        if (in_->bad()) return failure("cannot be read");
        return std::string_view(buffer_.get(), static_cast<std::size_t>(in_->gcount()));
    }
    for (;;) {
        const ssize_t got = system_->read(fd_.get(), buffer_.get(), BLOCK_SIZE);
        if (got >= 0) return std::string_view(buffer_.get(), static_cast<std::size_t>(got));
        // A signal that interrupts the read before any byte arrives only repeats it.
        if (errno != EINTR) return failure("cannot be read: " + phonebook::system_reason(errno));
    }
}

}  // namespace qlkp::exchange
