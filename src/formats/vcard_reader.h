// Reading entries from vCard 2.1, 3.0 and 4.0 files as address books write them.
#pragma once

#include <string_view>

#include "formats/imported_entry.h"

namespace qlkp::exchange {

// Every card of input, in order, as an entry: the names from N, else FN
// (whole as the last name on an organisation's card), else ORG; the home
// phone, else the first voice, cell or other number. Cards with neither a
// name nor a phone are skipped and counted; malformed cards, undecodable
// values and values too long for any field are problems at their line,
// each with its card's number, and a card with a problem gives no entry.
// What make_vcard_reader gives for the whole text.
ReadResult read_vcards(std::string_view input);

}  // namespace qlkp::exchange
