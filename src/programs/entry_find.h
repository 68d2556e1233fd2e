// Which exported entries a lookup by any part of a name or phone finds.
#pragma once

#include <string_view>

#include "formats/record_conversion.h"

namespace qlkp::exchange {

// Whether the entry's first name, last name or phone holds text anywhere,
// letters compared in any case. A text of digits (blanks and the signs a
// number is written with between them) also matches a phone whose digits
// hold its digits, whatever stands between them: "5550100" finds
// "555-0100". A text no field can hold (a character code page 437 lacks,
// not UTF-8) finds nothing; an empty one finds every entry.
bool entry_holds(const ExportedEntry& entry, std::string_view text);

}  // namespace qlkp::exchange
