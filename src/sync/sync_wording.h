// A sync's plan in words: the steps a dry run shows, the cards left out,
// the conflicts, the summary line, and the status it ends with.
#pragma once

#include <string>
#include <vector>

#include "sync/sync_plan.h"

namespace qlkp::exchange {

// One line a step, as a dry run shows them; dir is the vdir's path.
std::vector<std::string> step_lines(const SyncPlan& plan, const std::string& dir);

// What the user is told on standard error: the changes --truncate and
// --transliterate made, the cards left out (those without room summed up
// in one line), the conflicts.
std::vector<std::string> problem_lines(const SyncPlan& plan, const std::string& dir);

// "1 from the phone book, 2 from DIR, 0 removed, 1 conflict", and
// ", 3 left out" when cards were left out.
std::string summary_line(const SyncPlan& plan, const std::string& dir);

// 1 when a contact needs the user (a conflict) or a card's file could not
// be read, else 0: cards left out are listed and leave it at 0.
int sync_status(const SyncPlan& plan);

}  // namespace qlkp::exchange
