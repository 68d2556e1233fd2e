// Reading entries from CSV files: this program's own, and the columns that
// common address books write.
#pragma once

#include <string_view>

#include "formats/imported_entry.h"

namespace qlkp::exchange {

// The rows after the heading row as entries. Columns are found by their
// headings in any order and case (first or given name; last or family name
// or surname, else a whole name, "Name", "Full Name" or "Display Name",
// split as a card's FN; home phone, else the first "Phone N - Value" of
// type home, else "Phone 1 - Value"), separated by commas or semicolons,
// after an optional byte order mark. Rows with neither a name nor a phone
// are skipped and counted; a row with a problem gives none, and its problem
// has the row's number; a heading row of which nothing is read is a problem
// of the whole input. What make_csv_reader gives for the whole text.
ReadResult read_csv(std::string_view input);

}  // namespace qlkp::exchange
