// Whole files written beside the phone book's data: a new file under a
// unique temporary name, synced, then renamed into place, so that a reader
// or a crash sees the old file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

#include "base/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// Writes content to path as a whole new file: under a unique temporary name
// in the same directory (".NAME.XXXXXX", made new, never through a link),
// synced, renamed over path, and the directory synced where it can be. On a
// failure the temporary file is removed and path is as it was.
Outcome replace_file(const SystemCalls& system, const std::string& path, std::string_view content, mode_t mode = 0600);

// Refuses a directory that is a symbolic link, that another user owns, or
// that others than its owner may write: files there could be replaced or
// planted by someone else.
Outcome check_private_directory(const SystemCalls& system, const std::string& dir);

}  // namespace qlkp::phonebook
