// Whole files written beside the phone book's data: a new file under a
// unique temporary name, synced, then renamed into place, so that a reader
// or a crash sees the old file or the new one, never a part.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "base/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// The random letters that end a temporary name, as mkstemp makes them.
inline constexpr std::size_t TEMPORARY_NAME_LETTERS = 6;
// Names taken by others before one is free: this many tries, then a failure.
inline constexpr int TEMPORARY_NAME_ATTEMPTS = 100;

// TEMPORARY_NAME_LETTERS letters from A-Z, a-z and 0-9, drawn from the
// system's random bytes.
Result<std::string> random_temporary_letters(const SystemCalls& system);
// Whether c is one of the letters random_temporary_letters draws from.
bool is_temporary_letter(char c);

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
