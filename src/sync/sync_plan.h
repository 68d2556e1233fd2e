// What a run of qlkp-sync is to do, as typed steps: a pure function of the
// two sides, their pairings and the options, with the clock's time and the
// source of new UIDs passed in, so that a plan can be checked whole.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "phonebook/record_layout.h"
#include "sync/sync_options.h"
#include "sync/sync_pairing.h"
#include "sync/sync_sides.h"
#include "sync/sync_state.h"

namespace qlkp::exchange {

enum class StepKind {
    RECORD_FROM_CARD,  // the record written from the card
    RECORD_ADDED,      // a new record made of a card new to the phone book
    RECORD_BLANKED,    // the card was removed
    CARD_FROM_RECORD,  // the card rewritten from the record
    CARD_MADE,         // a new card, under a new UID, made of the record
    CARD_REMOVED,      // the record was blanked, or holds another person now
};

struct SyncStep {
    StepKind kind;
    phonebook::RecordNumber record = 0;
    std::string file;              // the card's file name in the vdir
    phonebook::RecordSlot slot{};  // what the record and the card hold after it (not for removals)
    std::string content;           // the card's new text (CARD_FROM_RECORD, CARD_MADE)
    bool typed_over = false;       // CARD_REMOVED, CARD_MADE: another person typed over the record's

    friend bool operator==(const SyncStep&, const SyncStep&) = default;
};

// A card that stays as it is, with no record: it cannot be held, there is
// no room for it, or its file could not be read (an error).
struct LeftOutCard {
    enum class Why { CANNOT_BE_HELD, NO_ROOM, READ_ERROR };
    Why why;
    std::string file;
    int line = 0;
    std::string who;     // the person as the card names them, when it does
    std::string reason;  // for CANNOT_BE_HELD and READ_ERROR

    friend bool operator==(const LeftOutCard&, const LeftOutCard&) = default;
};

// A contact that needs the user: nothing of it is written.
struct SyncConflict {
    phonebook::RecordNumber record = 0;
    std::string file;
    std::string reason;

    friend bool operator==(const SyncConflict&, const SyncConflict&) = default;
};

// What --truncate and --transliterate did to a card taken in.
struct CardChange {
    std::string file;
    int line = 0;
    std::string who;
    std::string message;

    friend bool operator==(const CardChange&, const CardChange&) = default;
};

struct SyncPlan {
    std::vector<SyncStep> steps;  // the phone book's first, then removals, then cards written
    std::vector<LeftOutCard> left_out;
    std::vector<SyncConflict> conflicts;
    std::vector<CardChange> changes;
    // The state written before any step: the last one with the pairings
    // this run makes (a new record or a new card), not yet in step, so that
    // a run cut short and an edit before the next cannot make two of a
    // contact.
    SyncState coming;
    SyncState state;  // written after every step
};

using UidSource = std::function<Result<std::string>()>;

// The plan; a failure only when no UID can be had for a new card. rev is
// the REV a rewritten card takes.
Result<SyncPlan> plan_sync(const SyncSides& sides, const std::vector<Pairing>& pairings, const SyncOptions& options,
                           std::string_view rev, const UidSource& new_uid);

// Whether a record holds another person than the state remembers: its
// first name, last name and phone all changed.
bool is_typed_over(const phonebook::RecordSlot& remembered, const phonebook::RecordSlot& record);

}  // namespace qlkp::exchange
