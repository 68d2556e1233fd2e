// The header record, slot 0: the last record number as decimal text.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "phonebook/record_layout.h"

namespace qlkp::phonebook {

// A header this program never writes, with what is wrong with it.
struct DamagedHeader {
    std::string reason;
};

// A file whose first byte is not the digit 1, 2 or 3: no phone book at all,
// since no header ever begins otherwise.
struct NotAPhoneBook {};

// Reads the last record number from the bytes at the start of the file (as
// many as it holds, up to a whole slot). A 0-byte file gives 0, and so does
// a file shorter than its header without a count digit; a header this
// program would never write is refused.
std::variant<RecordNumber, DamagedHeader, NotAPhoneBook> parse_header(std::string_view bytes);

// The bytes that rewrite the header for last record number n, 1 to
// MAX_RECORD_NUMBER:
// the length digit, the count digits and the blanks, 62, 64 or 65 bytes.
std::string header_bytes(RecordNumber n);

// The whole slot 0 of an empty phone book: "10", 62 blanks, a zero byte.
std::string empty_header();

}  // namespace qlkp::phonebook
