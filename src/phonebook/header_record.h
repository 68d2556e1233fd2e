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

// Reads the last record number from the bytes at the start of the file (as
// many as it holds, up to a whole slot). A missing or non-digit length digit,
// and "0", give 0; a header this program would never write is refused.
std::variant<RecordNumber, DamagedHeader> parse_header(std::string_view bytes);

// The bytes that rewrite the header for last record number n, 1 to 500:
// the length digit, the count digits and the blanks, 62, 64 or 65 bytes.
std::string header_bytes(RecordNumber n);

// The whole slot 0 of an empty phone book: "10", 62 blanks, a zero byte.
std::string empty_header();

}  // namespace qlkp::phonebook
