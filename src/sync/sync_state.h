// The sync state a vdir keeps for qlkp-sync: for each record it has synced,
// the card's UID and file name and the slot both sides held at the last
// sync. A pure parser and writer, so that a damaged file is refused, never
// guessed at.
//
// The file is text: a first line "qlkp-sync-state 1", then one line per
// record: its number, the card's UID, the card's file name and the slot as
// 130 hex digits, or "-" for a record and card paired but never in step.
// UID and file name are written with %XX for bytes outside "!" to "~" and
// for "%", and "-" alone for an empty UID. Every line ends with a line feed.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "phonebook/record_layout.h"

namespace qlkp::exchange {

inline constexpr std::string_view SYNC_STATE_HEADING = "qlkp-sync-state 1";

struct SyncStateEntry {
    phonebook::RecordNumber record = 0;
    std::string uid;
    std::string file;                           // the card's file name in the vdir
    std::optional<phonebook::RecordSlot> slot;  // none: paired, never in step

    friend bool operator==(const SyncStateEntry&, const SyncStateEntry&) = default;
};

struct SyncState {
    std::vector<SyncStateEntry> entries;
};

// The state a file holds; a failure names the line that is wrong. Record
// numbers and file names appear once each; a file name is a plain name in
// the vdir (no "/", not hidden).
Result<SyncState> parse_sync_state(std::string_view text);

// The file's text, the entries in record order.
std::string sync_state_text(const SyncState& state);

// Whether a name can stand for a card's file in the vdir.
bool is_card_file_name(std::string_view name);

}  // namespace qlkp::exchange
