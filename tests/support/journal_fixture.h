// Save journals for tests: the data file on disk as the file layer sees it,
// and the journal a save of it would write, to plant beside it.
#pragma once

#include <sys/stat.h>

#include <string>
#include <vector>

#include "phonebook/save_journal.h"
#include "support/phone_book_fixture.h"

namespace qlkp::testing {

inline phonebook::DataFileState state_of_file(const std::string& path)
{
    struct stat status {};
    ::stat(path.c_str(), &status);
    return phonebook::DataFileState{static_cast<std::uint64_t>(status.st_dev),
                                    static_cast<std::uint64_t>(status.st_ino),
                                    status.st_size,
                                    read_bytes(path).substr(0, phonebook::PHONE_BOOK_BYTES),
                                    status.st_uid,
                                    status.st_mode};
}

// The journal of a save of writes to the file at path as it stands now.
inline std::string journal_of_save(const std::string& path, const std::vector<phonebook::FileWrite>& writes)
{
    return phonebook::journal_bytes(phonebook::journal_for(state_of_file(path), writes));
}

}  // namespace qlkp::testing
