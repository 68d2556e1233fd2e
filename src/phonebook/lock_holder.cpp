// Finding the holder of a lock from /proc/locks and /proc/PID/comm.
#include "phonebook/lock_holder.h"

#include <fcntl.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <charconv>
#include <cstdint>

#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"

namespace qlkp::phonebook {

namespace {

// The table of locks can be long on a busy system; this much is enough to
// find a holder in, and never more is read.
constexpr std::size_t MOST_LOCK_TABLE_BYTES = 1024 * 1024;
constexpr std::size_t READ_PIECE = 16 * 1024;
// A process name is at most 15 bytes and a line end.
constexpr std::size_t MOST_NAME_BYTES = 64;
constexpr std::string_view THIS_PROGRAM = "qlkp";

// A file of the kernel's, read from the start until its end or the limit.
std::string kernel_file(const SystemCalls& system, const std::string& path, std::size_t limit)
{
    FileDescriptor fd(system.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.is_open()) return {};
    std::string text;
    std::string piece;
    while (text.size() < limit) {
        if (!read_at(system, fd.get(), piece, READ_PIECE, static_cast<off_t>(text.size())) || piece.empty()) break;
        text += piece;
    }
    return text.substr(0, limit);
}

std::string_view next_word(std::string_view& line)
{
    while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
    const std::size_t end = std::min(line.find(' '), line.size());
    const std::string_view word = line.substr(0, end);
    line.remove_prefix(end);
    return word;
}

template <typename Number>
bool read_number(std::string_view text, Number& value, int base = 10)
{
    const auto [after, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc() && after == text.data() + text.size();
}

// "MAJOR:MINOR:INODE", the first two in hexadecimal.
bool names_file(std::string_view word, unsigned major, unsigned minor, std::uint64_t inode)
{
    const std::size_t first = word.find(':');
    const std::size_t second = word.find(':', first == std::string_view::npos ? 0 : first + 1);
    if (first == std::string_view::npos || second == std::string_view::npos) return false;
    unsigned listed_major = 0;
    unsigned listed_minor = 0;
    std::uint64_t listed_inode = 0;
    return read_number(word.substr(0, first), listed_major, 16) &&
           read_number(word.substr(first + 1, second - first - 1), listed_minor, 16) &&
           read_number(word.substr(second + 1), listed_inode) && listed_major == major && listed_minor == minor &&
           listed_inode == inode;
}

// Shown as it is only when it is plain printable text.
std::string printable(std::string_view name)
{
    std::string shown;
    for (const char c : name) shown += (c >= ' ' && c <= '~') ? c : '?';
    return shown;
}

}  // namespace

std::optional<long> lock_holder_process(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode)
{
    while (!locks.empty()) {
        const std::size_t end = std::min(locks.find('\n'), locks.size());
        std::string_view line = locks.substr(0, end);
        locks.remove_prefix(std::min(end + 1, locks.size()));
        // "N: KIND MODE ACCESS PID MAJOR:MINOR:INODE START END"; a waiter's
        // line has "->" after the number.
        next_word(line);
        std::string_view word = next_word(line);
        if (word == "->") continue;
        for (int skipped = 0; skipped < 2; ++skipped) next_word(line);
        long process = 0;
        if (!read_number(next_word(line), process) || process <= 0) continue;
        if (names_file(next_word(line), major, minor, inode)) return process;
    }
    return std::nullopt;
}

std::string lock_holder_of(const SystemCalls& system, dev_t device, ino_t inode)
{
    const auto process = lock_holder_process(kernel_file(system, "/proc/locks", MOST_LOCK_TABLE_BYTES),
                                             ::major(device), ::minor(device), inode);
    if (!process) return "another program";
    std::string name = kernel_file(system, "/proc/" + std::to_string(*process) + "/comm", MOST_NAME_BYTES);
    while (!name.empty() && name.back() == '\n') name.pop_back();
    if (name.empty()) return "another program";
    const std::string which = " (process " + std::to_string(*process) + ")";
    if (name == THIS_PROGRAM) return "another qlkp" + which;
    return printable(name) + which;
}

}  // namespace qlkp::phonebook
