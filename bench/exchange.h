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

}  // namespace qlkp::bench
