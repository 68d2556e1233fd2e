// Which record, card and state entry are one contact: a pure function of
// the two sides, the rules a person would use to say two entries are the
// same person.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "phonebook/record_layout.h"
#include "sync/sync_sides.h"

namespace qlkp::exchange {

// One contact: a record, a card, or both, and the state's entry for them.
struct Pairing {
    std::optional<phonebook::RecordNumber> record;
    std::optional<std::size_t> card;   // in sides.cards
    std::optional<std::size_t> entry;  // in sides.state's entries

    friend bool operator==(const Pairing&, const Pairing&) = default;
};

// Every contact of the two sides, in this order of rules: each state entry
// with its record and its card (by file name, else by UID); the cards
// qlkp-export wrote adopted by their UIDs; a card of a state entry whose
// card has gone found again as a card of the same person as the record;
// then a record and a card that hold the same, then the same person
// (same_person), then the same names with another number (a conflict, never
// two entries); then the rest of each side alone, cards first.
std::vector<Pairing> pair_contacts(const SyncSides& sides, std::string_view uid_prefix);

// Whether two phone numbers are the same digits, spaces and punctuation
// aside: "+44 1632 960004", "0044 1632 960004" and the national
// "01632 960004" are one number. Numbers without digits compare as written.
bool same_number(std::string_view a, std::string_view b);

// Whether the card holds the same person as the slot: the same first and
// last name, and the slot's phone the same number as the card's or as any
// other number of the card.
bool same_person(const phonebook::RecordSlot& slot, const SyncCard& card);

}  // namespace qlkp::exchange
