// A sync's plan carried out: the coming state, the phone book in one save,
// the cards removed, the cards written one file at a time, the state last,
// so that a run cut short anywhere is taken up by the next.
#pragma once

#include <string>

#include "base/result.h"
#include "phonebook/phone_book_file.h"
#include "sync/sync_plan.h"
#include "sync/vdir_directory.h"

namespace qlkp::exchange {

// state_text: the state's file as the run found it, empty for none. A
// failure stops the run there; the next run takes it up. A signal that
// ends the run waits for the step under way.
Outcome carry_out_sync(const SyncPlan& plan, phonebook::PhoneBookFile& book, const VdirDirectory& vdir,
                       const std::string& state_text);

}  // namespace qlkp::exchange
