// The three-way decision of a sync, and records in the terms it compares.
#include "sync/sync_decision.h"

#include <algorithm>
#include <cstring>

namespace qlkp::exchange {

using phonebook::RecordSlot;

namespace {

// Expects two sides that differ, so when the winning side is none the other one holds a slot to
// remove or blank.
SyncAction preferred(Preference preference, const SyncSide& record, const SyncSide& card)
{
    if (preference == Preference::PHONE_BOOK) {
        if (!record) return SyncAction::REMOVE_CARD;
        return card ? SyncAction::CARD_FROM_RECORD : SyncAction::NEW_CARD;
    }
    if (preference == Preference::VDIR) {
        if (!card) return SyncAction::BLANK_RECORD;
        return record ? SyncAction::RECORD_FROM_CARD : SyncAction::NEW_RECORD;
    }
    return SyncAction::CONFLICT;
}

}  // namespace

SyncAction decide_sync(const SyncSide& state, const SyncSide& record, const SyncSide& card, Preference preference)
{
    // Two sides that are both none compare equal too, so past this block at least one of them
    // holds a slot.
    if (record == card) {
        if (!record) return state ? SyncAction::FORGET : SyncAction::NOTHING;
        return state == record ? SyncAction::NOTHING : SyncAction::REMEMBER;
    }
    if (!state) {
        if (!card) return SyncAction::NEW_CARD;
        if (!record) return SyncAction::NEW_RECORD;
        return preferred(preference, record, card);
    }
    // The sides differ here, so at most one of them can equal the state, and the order of these
    // two tests does not matter.
    if (record == state) return card ? SyncAction::RECORD_FROM_CARD : SyncAction::BLANK_RECORD;
    if (card == state) return record ? SyncAction::CARD_FROM_RECORD : SyncAction::REMOVE_CARD;
    // Neither side is as remembered. With state A, a blank record and card B, PHONE_BOOK gives
    // REMOVE_CARD, VDIR gives NEW_RECORD and NONE gives CONFLICT.
    return preferred(preference, record, card);
}

const char* conflict_reason(const SyncSide& state, const SyncSide& record, const SyncSide& card)
{
    if (!state) return "the record and the card differ, and they were never in step";
    if (!record) return "blanked in the phone book and changed in the card";
    if (!card) return "changed in the phone book and its card removed";
    return "changed both in the phone book and in the card";
}

SyncSide record_side(const RecordSlot& slot)
{
    // The blank test and the returned side both use the canonical slot, not the bytes as passed
    // in.
    const RecordSlot canonical = canonical_slot(slot);
    const bool blank = std::all_of(canonical.begin(), canonical.end(),
                                   [](char c) { return c == phonebook::FILL_BLANK; });
    if (blank) return std::nullopt;
    return canonical;
}

}  // namespace qlkp::exchange
