// The two sides of a sync as read at the start of a run: the phone book's
// records, the vdir's cards and the state the vdir keeps of the last sync.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "formats/card_patch.h"
#include "phonebook/record_layout.h"
#include "sync/sync_state.h"

namespace qlkp::exchange {

// A card file of the vdir and how it reads.
struct SyncCard {
    std::string file;
    std::string text;  // the file's bytes, kept for a rewrite
    CardReading reading;
    std::vector<std::string> numbers;  // every TEL value of the card, as written
    bool read_error = false;           // the file could not be read: its problem says why
};

struct SyncSides {
    std::vector<phonebook::RecordSlot> records;  // record n at n - 1
    std::vector<SyncCard> cards;                 // in file name order
    std::optional<SyncState> state;              // none on a first run
    std::string state_text;                      // the state's file as read
};

// The slot of record n, or none for a record past the last one or blank.
std::optional<phonebook::RecordSlot> record_at(const SyncSides& sides, phonebook::RecordNumber n);

}  // namespace qlkp::exchange
