// One card file of a vdir in the phone book's terms, and the card rewritten
// to hold a changed record with every line qlkp does not hold kept byte for
// byte. Pure functions of their input, so that they can be fuzzed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/imported_entry.h"
#include "formats/record_conversion.h"
#include "phonebook/record_layout.h"

namespace qlkp::exchange {

struct CardReading {
    std::string uid;                            // the card's UID, empty when it has none
    std::optional<ImportedEntry> entry;         // as import reads it
    std::optional<phonebook::RecordSlot> slot;  // the slot it would import as, when it can be held
    std::vector<InputProblem> problems;         // why it cannot be held, with their lines
    std::vector<InputProblem> changes;          // what --truncate and --transliterate did
    bool group = false;                         // a card of a group of contacts: no person, no slot, no problems
};

// A vdir's card file holds one card; one that import would refuse or skip,
// or a file of several cards, cannot be held and comes back with problems.
// A group card (KIND:group) is no person: it comes back as a group, with
// neither a slot nor problems.
CardReading read_card(std::string_view text, ConversionOptions options);

// The card rewritten so that it imports as record (read with options):
// N and FN for a changed name, the TEL that import takes as the home phone
// for a changed phone (a home TEL added where there was none, the TEL
// removed or emptied for a phone cleared), and REV set to rev, each in the
// card's own vCard version (2.1, 3.0 or 4.0) and line ends; every other
// line and byte as it was. A card that already imports as record comes back
// unchanged. Refused when the card cannot be held, or when no such rewrite
// imports as record (an ORG standing in for names that were cleared).
Result<std::string> patch_card(std::string_view card, const phonebook::RecordSlot& record, ConversionOptions options,
                               std::string_view rev);

}  // namespace qlkp::exchange
