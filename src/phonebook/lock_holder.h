// Who holds the lock that keeps the phone book from this program: read from
// the system's table of locks and the holder's process name.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// The process holding a lock on the file of the device major:minor and the
// inode, from the text of /proc/locks; nothing when none is listed.
std::optional<long> lock_holder_process(std::string_view locks, unsigned major, unsigned minor, std::uint64_t inode);

// What holds a lock on the file of device and inode, as the user is told:
// "another qlkp (process N)", "NAME (process N)" for another program, or
// "another program" when the system does not tell.
std::string lock_holder_of(const SystemCalls& system, dev_t device, ino_t inode);

}  // namespace qlkp::phonebook
