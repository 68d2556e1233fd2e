// The UID of an exported record: the same for the same record of the same
// phone book at every export.
#pragma once

#include <string>
#include <string_view>

#include "phonebook/record_layout.h"

namespace qlkp::exchange {

// What names the phone book in its records' UIDs: "qlkp-" and sixteen hex
// digits of a hash of its absolute path, with links resolved.
std::string uid_prefix_for(const std::string& phone_book_path);

// prefix, a dash and the record number: "qlkp-0123456789abcdef-17".
std::string uid_of(std::string_view prefix, phonebook::RecordNumber n);

}  // namespace qlkp::exchange
