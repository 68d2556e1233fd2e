// The exchange programs timed on the benchmark's phone book of 500 entries.
#pragma once

#include <optional>
#include <string>

namespace qlkp::bench {

struct ExchangeTimes {
    double export_milliseconds;  // qlkp-export of every entry as vCard
    double import_milliseconds;  // qlkp-import of those cards into a new phone book
};

// One export and one import, from the programs in build; nullopt when
// either fails or does not give back the same phone book.
std::optional<ExchangeTimes> time_exchange(const std::string& build, const std::string& phone_book,
                                           const std::string& work_directory);

// The large inputs an import is timed on: what a phone's export with photos,
// a spreadsheet with a long notes column, and a card whose one property is
// folded over a hundred thousand lines look like.
enum class LargeInput { CARDS_WITH_PHOTOS, CSV_WITH_NOTES, FOLDED_PROPERTY };

struct ImportCost {
    double milliseconds;    // start to exit
    double peak_kilobytes;  // the process's peak resident memory
};

// Writes an input of about megabytes MB (400 entries, or one for the folded
// property) into the work directory and times qlkp-import --dry-run of it;
// nullopt when the import fails or does not see every entry.
std::optional<ImportCost> time_large_import(const std::string& build, const std::string& work_directory,
                                            LargeInput kind, int megabytes);

}  // namespace qlkp::bench
