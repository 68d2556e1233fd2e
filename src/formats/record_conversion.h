// Entries between UTF-8 and the phone book's code page 437 record slots.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "formats/imported_entry.h"
#include "phonebook/record_layout.h"

namespace qlkp::exchange {

struct ConversionOptions {
    bool truncate = false;       // cut fields longer than their width
    bool transliterate = false;  // the nearest text for characters the code page lacks
};

struct Conversion {
    std::vector<phonebook::RecordSlot> slots;  // one per entry, when there are no problems
    std::vector<InputProblem> problems;
    std::vector<InputProblem> changes;  // what --truncate and --transliterate did
};

Conversion convert_entries(const std::vector<ImportedEntry>& entries, ConversionOptions options);

// A stored record as the exchange formats write it: each field up to its
// first zero byte, without the blanks that fill it, in UTF-8.
struct ExportedEntry {
    phonebook::RecordNumber number = 0;
    std::array<std::string, 3> fields;  // first name, last name, home phone
};

ExportedEntry exported_entry(phonebook::RecordNumber number, const phonebook::RecordSlot& slot);
bool is_blank(const ExportedEntry& entry);

// Whether the record's stored first or last name begins with prefix (code
// page 437 bytes), byte for byte, fill blanks included: the search screen's
// comparison.
bool matches_prefix(const phonebook::RecordSlot& slot, std::string_view prefix);

// The code page 437 bytes of UTF-8 text, exactly; none when it holds a
// character the code page lacks or is not UTF-8.
std::optional<std::string> cp437_bytes_of(std::string_view utf8);

// A stored record in the terms a card is compared in: each field up to its
// first zero byte, without the blanks at its end, blank-filled.
phonebook::RecordSlot canonical_slot(const phonebook::RecordSlot& slot);

}  // namespace qlkp::exchange
