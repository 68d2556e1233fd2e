// A vdir held open and locked: its names listed, its files read, written
// whole and removed, all relative to the directory's descriptor, so that a
// directory swapped for another or for a link after it was opened changes
// nothing the program does.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/system_calls.h"

namespace qlkp::exchange {

// Why a name of the vdir holds no file that can be read: a link, a pipe, a
// device or a directory.
inline constexpr std::string_view NOT_A_REGULAR_FILE = "it is not a regular file";

class VdirDirectory {
public:
    // The directory at path opened and locked against another qlkp-sync or
    // qlkp-export: made (mode 0700) when missing and make_missing, refused
    // when it is a link or others than its owner could change it. A missing
    // directory that is not to be made comes back closed.
    static Result<VdirDirectory> open_locked(const phonebook::SystemCalls& system, const std::string& path,
                                             bool make_missing);

    bool is_open() const { return fd_.is_open(); }
    const std::string& path() const { return path_; }
    // "DIR/name", for messages.
    std::string path_of(std::string_view name) const;

    // The names it holds, in byte order, without "." and "..".
    Result<std::vector<std::string>> names() const;
    // The whole regular file of that name, or none when there is none;
    // never through a link and never waiting on a pipe or a device. A file
    // larger than max_bytes is refused unread. The failure is the reason alone.
    Result<std::optional<std::string>> read(std::string_view name, off_t max_bytes) const;
    // Whether the name is taken (by anything), as far as can be told.
    bool holds(std::string_view name) const;
    // The type bits (S_IFMT) of what the name holds, never through a link;
    // none when it holds nothing.
    Result<std::optional<mode_t>> type_of(std::string_view name) const;
    // Writes content as the whole file name: under a new temporary name
    // ".NAME.XXXXXX", synced, then renamed over the name. On a failure the
    // temporary file is removed and the name holds what it held.
    Outcome replace(std::string_view name, std::string_view content) const;
    // Removes the name; one already gone is no failure.
    Outcome remove(std::string_view name) const;
    // The directory's names made to last a power cut.
    Outcome sync() const;
    // Removes the temporary files a run of this program cut short left
    // behind for the files accepted: ".NAME.XXXXXX" for a NAME accepted,
    // with six letters as replace makes them. The number removed.
    Result<int> remove_leftovers(const std::function<bool(std::string_view name)>& accepted) const;

private:
    VdirDirectory(const phonebook::SystemCalls& system, std::string path, phonebook::FileDescriptor fd)
        : system_(&system), path_(std::move(path)), fd_(std::move(fd))
    {
    }

    const phonebook::SystemCalls* system_;
    std::string path_;
    phonebook::FileDescriptor fd_;
};

// Whether name is a temporary name that replace makes for a name accepted.
bool is_leftover_of(std::string_view name, const std::function<bool(std::string_view name)>& accepted);

}  // namespace qlkp::exchange
