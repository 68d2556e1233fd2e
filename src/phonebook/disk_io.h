// Whole reads, writes and syncs on top of the file layer's system calls,
// retried where the system asks and failing with errno set.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

std::string system_reason(int error);

// All of bytes at offset, or false: a write the system takes only in part
// goes on from where it stopped until it fails.
bool write_all_at(const SystemCalls& system, int fd, std::string_view bytes, off_t offset);
// Up to size bytes from offset, fewer at the end of the file; false on an error.
bool read_at(const SystemCalls& system, int fd, std::string& bytes, std::size_t size, off_t offset);
bool sync_to_disk(const SystemCalls& system, int fd);
// Syncs the directory that holds path, so that an entry made or removed in
// it lasts a crash. A file system that cannot sync directories counts as done.
bool sync_directory_of(const SystemCalls& system, const std::string& path);

}  // namespace qlkp::phonebook
