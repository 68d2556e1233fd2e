// The texts qlkp-export writes: vCard 3.0, CSV, aligned plain text and
// tab-separated lines.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "formats/record_conversion.h"

namespace qlkp::exchange {

// One vCard 3.0 card with CRLF line ends, lines folded at 75 octets.
std::string vcard_of(const ExportedEntry& entry, std::string_view uid);

// `\`, `,` and `;` escaped with a backslash.
std::string escaped_vcard_text(std::string_view text);

// A content line, folded into lines of at most 75 octets (a character's
// UTF-8 bytes kept together), each ended by CRLF.
std::string folded_line(std::string_view line);

// RFC 4180: a heading row, fields quoted where needed, CRLF.
std::string csv_of(const std::vector<ExportedEntry>& entries);

// One line per entry: "Last, First" in a column as wide as the widest
// possible name, then the phone.
std::string text_line_of(const ExportedEntry& entry);
std::string text_of(const std::vector<ExportedEntry>& entries);

// One line per entry for scripts: first name, last name and phone, a tab
// between each (also after an empty field, so that the phone is always
// the third), no heading.
std::string tsv_of(const std::vector<ExportedEntry>& entries);

}  // namespace qlkp::exchange
