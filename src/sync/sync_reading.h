// Reading the two sides of a sync: the vdir's state and cards through the
// locked directory, the phone book's records.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "formats/record_conversion.h"
#include "phonebook/phone_book_file.h"
#include "sync/sync_sides.h"
#include "sync/vdir_directory.h"

namespace qlkp::exchange {

// A card is larger than this only when it is no card anyone keeps (a large
// photo is a few hundred kilobytes); such a file is left out unread.
inline constexpr off_t MAX_CARD_BYTES = 4L * 1024 * 1024;
// Nor does a card hold this many content lines (folded lines count once).
inline constexpr std::size_t MAX_CARD_LINES = 10000;

// Whether a name of the vdir is a card's file: NAME.vcf, not hidden.
bool is_card_name(std::string_view name);
// Whether a name is one the sync writes: a card's file or the state.
bool is_sync_file_name(std::string_view name);

// The state the vdir keeps, into sides; none on a first run. A state that
// is damaged or no regular file is refused, with what to do.
Outcome read_sync_state(const VdirDirectory& vdir, SyncSides& sides);

// The vdir's cards in file name order; one that cannot be read comes back
// with the reason as its problem, and is left alone.
Result<std::vector<SyncCard>> read_sync_cards(const VdirDirectory& vdir, ConversionOptions options);

// The phone book's records 1 to the last; none when it is not open. A
// record that cannot be read is a failure: the run stops.
Outcome read_sync_records(phonebook::PhoneBookFile& book, SyncSides& sides);

// The content lines of a text: physical lines less the folded ones.
std::size_t content_lines_in(std::string_view text);

// Every TEL value of a card, as written (a tel: URI without its scheme).
std::vector<std::string> numbers_of_card(std::string_view text);

}  // namespace qlkp::exchange
