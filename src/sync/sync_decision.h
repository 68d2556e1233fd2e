// What qlkp-sync does with one contact, decided from what the sync state,
// the phone book's record and the vdir's card hold, all three in the
// phone book's terms (record slots).
#pragma once

#include <optional>

#include "formats/record_conversion.h"
#include "phonebook/record_layout.h"
#include "sync/sync_options.h"

namespace qlkp::exchange {

// One side of a contact: the slot it holds, or none (a blank record, no
// card, or no state for it).
using SyncSide = std::optional<phonebook::RecordSlot>;

enum class SyncAction {
    NOTHING,           // in step, and the state says so
    REMEMBER,          // in step: the state takes what both hold
    FORGET,            // gone on both sides: the state lets it go
    RECORD_FROM_CARD,  // the record is written from the card
    CARD_FROM_RECORD,  // the card is rewritten from the record
    NEW_RECORD,        // a card new to the phone book: a record is made of it
    NEW_CARD,          // a record new to the vdir: a new card, with a new UID
    BLANK_RECORD,      // the card was removed: the record is blanked
    REMOVE_CARD,       // the record was blanked: the card is removed
    CONFLICT,          // both changed, differently: nothing is written
};

// The three-way decision. Without a state, a record and a card that differ
// are a conflict; with one, the side that still holds the state's slot
// takes the other's change. preference decides what would be a conflict.
SyncAction decide_sync(const SyncSide& state, const SyncSide& record, const SyncSide& card, Preference preference);

// Why a contact is a conflict, as the program lists it after "record N: ".
const char* conflict_reason(const SyncSide& state, const SyncSide& record, const SyncSide& card);

// The record as a side: none when all three fields are blank.
SyncSide record_side(const phonebook::RecordSlot& slot);

}  // namespace qlkp::exchange
