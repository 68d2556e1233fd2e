// Random bytes from getrandom, else from /dev/urandom.
#include "phonebook/random_bytes.h"

#include <fcntl.h>

#include <cerrno>
#include <string>

#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"

namespace qlkp::phonebook {

namespace {

constexpr const char* RANDOM_DEVICE = "/dev/urandom";

// Fills bytes with calls of read, going on after a short read or an
// interruption; false (with errno) when one fails or finds the end.
template <typename Read>
bool fill_by(std::span<unsigned char> bytes, Read read)
{
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t n = read(bytes.data() + filled, bytes.size() - filled);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        filled += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

Outcome fill_with_random_bytes(const SystemCalls& system, std::span<unsigned char> bytes)
{
    if (fill_by(bytes, [&](unsigned char* at, std::size_t size) { return system.getrandom(at, size); })) return {};
    const FileDescriptor device(system.open(RANDOM_DEVICE, O_RDONLY | O_CLOEXEC, 0));
    if (device.is_open() &&
        fill_by(bytes, [&](unsigned char* at, std::size_t size) { return system.read(device.get(), at, size); }))
        return {};
    return failure(std::string("no random bytes from the system: ") + RANDOM_DEVICE + ": " + system_reason(errno));
}

}  // namespace qlkp::phonebook
