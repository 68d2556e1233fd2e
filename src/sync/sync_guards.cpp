// The sides of a sync that are refused before anything is written.
#include "sync/sync_guards.h"

#include <algorithm>
#include <set>

#include "sync/sync_decision.h"
#include "sync/sync_pairing.h"
#include "sync/vdir.h"

namespace qlkp::exchange {

using phonebook::RecordSlot;

namespace {

// A phone book is plainly another one when at least this many of the
// records in step, and more than half of them, match nothing in it.
constexpr int FEWEST_STRANGERS = 3;

// Adds the slash only where dir lacks one: "cards" and "cards/" both give "cards/" and the name.
std::string path_in(const std::string& dir, std::string_view name)
{
    if (!dir.empty() && dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

// Cuts fill blanks and zero bytes from the end only, so blanks inside a name stay. The offset and
// width must lie within the slot.
std::string text_of(const RecordSlot& slot, std::size_t offset, std::size_t width)
{
    std::string text(slot.data() + offset, width);
    while (!text.empty() && (text.back() == phonebook::FILL_BLANK || text.back() == '\0')) text.pop_back();
    return text;
}

// The line break keeps the two fields apart: "Ann" with "Alee" must not give the same key as
// "AnnA" with "lee". The comparison is exact, upper and lower case included.
std::string names_of(const RecordSlot& slot)
{
    return text_of(slot, 0, static_cast<std::size_t>(phonebook::FIELD_WIDTHS[0])) + '\n' +
           text_of(slot, static_cast<std::size_t>(phonebook::FIELD_OFFSETS[1]),
                   static_cast<std::size_t>(phonebook::FIELD_WIDTHS[1]));
}

// The last digits of a phone, which a number keeps however it is written.
std::string number_key(const RecordSlot& slot)
{
    // "+49 170 1234567" and "0170 1234567" both come down to "234567", so a change of prefix does
    // not make a number a stranger. Fewer digits are kept as they are, and a phone without digits
    // gives an empty key.
    constexpr std::size_t KEPT_DIGITS = 6;
    const std::string phone = text_of(slot, static_cast<std::size_t>(phonebook::FIELD_OFFSETS[2]),
                                      static_cast<std::size_t>(phonebook::FIELD_WIDTHS[2]));
    std::string digits;
    for (const char c : phone) {
        if (c >= '0' && c <= '9') digits += c;
    }
    return digits.size() > KEPT_DIGITS ? digits.substr(digits.size() - KEPT_DIGITS) : digits;
}

bool holds_file(const SyncSides& sides, const std::string& file)
{
    return std::any_of(sides.cards.begin(), sides.cards.end(),
                       [&](const SyncCard& card) { return card.file == file; });
}

std::string were(int n) { return std::to_string(n) + (n == 1 ? " was" : " were"); }

// Needs sides.state to be set, which check_sides ensures by returning early when nothing is in
// step. A single card in the vdir, whatever its reading, is enough to pass.
Outcome check_vdir_not_emptied(const SyncSides& sides, const SyncOptions& options, int in_step)
{
    if (!sides.cards.empty() || options.preference == Preference::VDIR) return {};
    const bool still_there = std::any_of(sides.state->entries.begin(), sides.state->entries.end(),
                                         [&](const SyncStateEntry& e) {
                                             // The test of e.slot comes first because an entry
                                             // without a slot and a blank record would compare
                                             // equal, both being none, and would pass for a record
                                             // still in step.
                                             return e.slot && record_at(sides, e.record) == e.slot;
                                         });
    if (!still_there) return {};  // removed on both sides already
    const bool one = in_step == 1;
    return failure(options.dir + " holds no cards, yet " + were(in_step) +
                   " in step at the last sync: " + (one ? "it was" : "they were all") +
                   " removed, or this is not the vdir synced before; nothing was done (--prefer=vdir carries the "
                   "removal out and blanks " +
                   (one ? "its record" : "their records") + "; moving " + path_in(options.dir, SYNC_STATE_FILE) +
                   " away would instead make the next run write every record out as a new card, the removed " +
                   (one ? "one" : "ones") + " too)");
}

Outcome check_book_not_emptied(const SyncSides& sides, const SyncOptions& options, const std::string& book,
                               int in_step)
{
    if (options.preference == Preference::PHONE_BOOK) return {};
    bool cards_there = false;
    for (const SyncStateEntry& entry : sides.state->entries) {
        if (!entry.slot) continue;
        // One filled record among those in step is enough to show the phone book was not emptied,
        // even if its content has changed since.
        if (record_at(sides, entry.record)) return {};
        // One card still under its remembered file name is enough; the loop goes on only to look
        // for a filled record.
        cards_there = cards_there || holds_file(sides, entry.file);
    }
    if (!cards_there) return {};  // removed on both sides already
    const bool one = in_step == 1;
    const std::string records = one ? "the record" : "all " + std::to_string(in_step) + " records";
    return failure("the phone book " + book + " has " + records + " in step with " + options.dir +
                   " at the last sync blank, and " + (one ? "its card is" : "their cards are") +
                   " still there: " + (one ? "it was" : "they were all") +
                   " blanked, or this is not the phone book synced before; nothing was done (--prefer=phonebook "
                   "carries the removal out and removes " +
                   (one ? "its card" : "their cards") + ")");
}

// Looks for each remembered contact anywhere in the phone book, not at its old record number, so
// records that were moved, or that changed either their name or their number, still count as
// known.
Outcome check_same_book(const SyncSides& sides, const SyncOptions& options, const std::string& book, int in_step)
{
    if (options.preference == Preference::PHONE_BOOK) return {};
    std::set<std::string> names;
    std::set<std::string> numbers;
    for (const RecordSlot& record : sides.records) {
        // Blank records are left out, or their empty names would count as a match for an entry
        // that has only a phone.
        if (!record_side(record)) continue;
        names.insert(names_of(record));
        if (const std::string key = number_key(record); !key.empty()) numbers.insert(key);
    }
    int strangers = 0;
    for (const SyncStateEntry& entry : sides.state->entries) {
        if (!entry.slot) continue;
        const std::string key = number_key(*entry.slot);
        // A stranger matches neither by name nor by number. An entry whose phone has no digits is
        // judged by its names alone.
        if (!names.contains(names_of(*entry.slot)) && (key.empty() || !numbers.contains(key))) ++strangers;
    }
    // Both limits must be met. With 5 in step, 3 strangers are refused (6 > 5); with 6 in step, 3
    // pass (6 is not more than 6); 2 out of 2 pass for being fewer than FEWEST_STRANGERS.
    if (strangers < FEWEST_STRANGERS || strangers * 2 <= in_step) return {};
    return failure("the phone book " + book + " is not the one " + options.dir +
                   " was synced with: " + std::to_string(strangers) + " of the " + std::to_string(in_step) +
                   " entries in step at the last sync match nothing in it by name or by number; nothing was done "
                   "(-f FILE names the phone book; --prefer=phonebook writes this one over " +
                   options.dir + " all the same)");
}

}  // namespace

// Without a state both values stay 0. Entries without a slot count neither towards in_step nor
// towards highest.
Remembered remembered_in(const SyncSides& sides)
{
    Remembered remembered;
    if (!sides.state) return remembered;
    for (const SyncStateEntry& entry : sides.state->entries) {
        if (!entry.slot) continue;
        ++remembered.in_step;
        remembered.highest = std::max(remembered.highest, entry.record);
    }
    return remembered;
}

Outcome check_sides(const SyncSides& sides, const SyncOptions& options, const std::string& book)
{
    const int in_step = remembered_in(sides).in_step;
    // Nothing in step means nothing to compare with, as on a first run. It also means that the
    // checks below can use sides.state without testing it.
    if (in_step == 0) return {};
    // The first refusal is returned, so an emptied side is reported ahead of a phone book that
    // looks like another one.
    if (Outcome checked = check_vdir_not_emptied(sides, options, in_step); !checked) return checked;
    if (Outcome checked = check_book_not_emptied(sides, options, book, in_step); !checked) return checked;
    return check_same_book(sides, options, book, in_step);
}

}  // namespace qlkp::exchange
