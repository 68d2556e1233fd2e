// The runs qlkp-sync refuses before anything is written: a vdir or a phone
// book emptied by mistake, or a phone book that is plainly not the one the
// vdir was synced with. A pure function of the two sides.
#pragma once

#include <string>

#include "base/result.h"
#include "sync/sync_options.h"
#include "sync/sync_sides.h"

namespace qlkp::exchange {

// The entries of the state in step, and its highest record among them.
struct Remembered {
    int in_step = 0;
    phonebook::RecordNumber highest = 0;
};
Remembered remembered_in(const SyncSides& sides);

// Refuses, with what to do: a vdir with no cards while records are still
// as they were in step (unless --prefer=vdir); a phone book whose records
// in step are all blank while their cards are still there (unless
// --prefer=phonebook); a phone book in which most of the records in step
// match nothing, by name or by number (unless --prefer=phonebook). Both
// sides that agree are never refused. dir and book name them in messages.
Outcome check_sides(const SyncSides& sides, const SyncOptions& options, const std::string& book);

}  // namespace qlkp::exchange
