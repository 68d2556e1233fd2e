// Pairing the records and cards of a sync into contacts.
#include "sync/sync_pairing.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <utility>

#include "sync/sync_decision.h"
#include "sync/uid.h"

namespace qlkp::exchange {

using phonebook::RecordNumber;
using phonebook::RecordSlot;

namespace {

// A national number's trunk prefix, and the longest country code.
constexpr char TRUNK_DIGIT = '0';
constexpr std::size_t LONGEST_COUNTRY_CODE = 3;
// A national number shorter than this, less its trunk 0, is no number a
// country code could stand before.
constexpr std::size_t SHORTEST_NATIONAL = 6;

// The text ends at the first zero byte or at the field's full width, whichever comes first, so a
// field that fills its width needs no terminator. Trailing fill blanks are then cut, and a field
// of blanks alone comes out empty.
std::string field_of(const RecordSlot& slot, int field)
{
    const auto offset = static_cast<std::size_t>(phonebook::FIELD_OFFSETS[static_cast<std::size_t>(field)]);
    const auto width = static_cast<std::size_t>(phonebook::FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    std::size_t length = ::strnlen(slot.data() + offset, width);
    while (length > 0 && slot[offset + length - 1] == phonebook::FILL_BLANK) --length;
    return {slot.data() + offset, length};
}

// A number's digits, and whether it is written with its country code.
struct Dialled {
    std::string digits;
    bool international = false;
};

// Everything but digits and a leading plus is skipped, so "+49 170", "(+49) 170" and "00 49 170"
// all give the digits 49170 marked international. A plus after the first digit has no effect.
Dialled dialled(std::string_view number)
{
    Dialled out;
    bool first = true;
    for (const char c : number) {
        if (c >= '0' && c <= '9') {
            out.digits += c;
            first = false;
        } else if (c == '+' && first) {
            out.international = true;
            first = false;
        }
    }
    // Tested on the collected digits, so separators within the "00" do not hide it. A number
    // already marked by its plus keeps its zeros.
    if (!out.international && out.digits.starts_with("00")) {
        out.international = true;
        out.digits.erase(0, 2);
    }
    return out;
}

bool same_names(const RecordSlot& a, const RecordSlot& b)
{
    return field_of(a, FIRST_NAME) == field_of(b, FIRST_NAME) && field_of(a, LAST_NAME) == field_of(b, LAST_NAME);
}

// Two slots without names have the same names for same_names; this test keeps such records from
// being taken for one person on that ground.
bool has_a_name(const RecordSlot& slot)
{
    return !field_of(slot, FIRST_NAME).empty() || !field_of(slot, LAST_NAME).empty();
}

// Pairs in passes from the strongest evidence to the weakest. What one pass claims is out of reach
// for the next, so changing the order of the passes changes who is paired with whom. An object
// serves for one call of pairings(), which moves the result out.
class Pairer {
public:
    // Keeps a reference to the sides and a view of the prefix, so both must outlive the object.
    Pairer(const SyncSides& sides, std::string_view uid_prefix)
        : sides_(sides), uid_prefix_(uid_prefix), card_taken_(sides.cards.size(), false)
    {
        // Indexed by the record number itself, which starts at 1; hence the one extra place.
        record_taken_.assign(static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER) + 1, false);
        for (std::size_t i = 0; i < sides_.cards.size(); ++i) by_file_[sides_.cards[i].file] = i;
    }

    std::vector<Pairing> pairings()
    {
        std::vector<std::size_t> cardless = take_state_entries();
        // Cards whose UID names their record go first, so that the search for lost cards cannot
        // give them to another record.
        adopt_exported_cards();
        find_cards_again(cardless);
        pair_by([](const RecordSlot& record, const SyncCard& card) {
            return canonical_slot(record) == *card.reading.slot;
        });
        // The slots need not be equal here: the names must be, and the phone may be written
        // differently or be one of the card's other numbers. The last pass then drops the phone
        // altogether.
        pair_by([](const RecordSlot& record, const SyncCard& card) { return same_person(record, card); });
        pair_by([](const RecordSlot& record, const SyncCard& card) {
            return has_a_name(record) && same_names(record, *card.reading.slot);
        });
        for (std::size_t i = 0; i < sides_.cards.size(); ++i) {
            // Cards without a slot are listed here too, though the passes by UID number and by
            // names skip them.
            if (!card_taken_[i]) pairings_.push_back({std::nullopt, i, std::nullopt});
        }
        for (std::size_t n = 1; n <= sides_.records.size(); ++n) {
            if (is_free_filled_record(n))
                pairings_.push_back({static_cast<RecordNumber>(n), std::nullopt, std::nullopt});
        }
        return std::move(pairings_);
    }

private:
    // Tests nothing itself. The record number serves as an index into record_taken_ and so must
    // not exceed MAX_RECORD_NUMBER.
    void claim(Pairing pairing)
    {
        if (pairing.record) record_taken_[static_cast<std::size_t>(*pairing.record)] = true;
        if (pairing.card) card_taken_[*pairing.card] = true;
        pairings_.push_back(pairing);
    }

    bool is_free_filled_record(std::size_t n) const
    {
        // The range test must come first, as it guards both lookups behind it; n may come straight
        // from a card's UID.
        return n >= 1 && n <= sides_.records.size() && !record_taken_[n] && record_side(sides_.records[n - 1]);
    }

    bool is_free_held_card(std::size_t i) const { return !card_taken_[i] && sides_.cards[i].reading.slot; }

    std::optional<std::size_t> free_card_with_uid(const std::string& uid,
                                                  const std::set<std::string>& state_files) const
    {
        // An empty UID would otherwise match the first free card that has none either.
        if (uid.empty()) return std::nullopt;
        for (std::size_t i = 0; i < sides_.cards.size(); ++i) {
            const SyncCard& card = sides_.cards[i];
            // A card whose file the state names belongs to that entry, even if the entry's turn
            // has not come yet.
            if (!card_taken_[i] && card.reading.uid == uid && !state_files.contains(card.file)) return i;
        }
        return std::nullopt;
    }

    // The state's entries with the cards they name; those whose card has
    // gone are left for find_cards_again, by their place in pairings_.
    std::vector<std::size_t> take_state_entries()
    {
        std::vector<std::size_t> cardless;
        if (!sides_.state) return cardless;
        const std::vector<SyncStateEntry>& entries = sides_.state->entries;
        std::set<std::string> state_files;
        // Gathered in full before the first entry is matched, so an early entry cannot take, by
        // UID, a card that a later one names by file.
        for (const SyncStateEntry& entry : entries) state_files.insert(entry.file);
        for (std::size_t e = 0; e < entries.size(); ++e) {
            std::optional<std::size_t> card;
            // The file name decides first, and the UID is tried only when no free card has that
            // name, as after a card's file was renamed.
            if (const auto found = by_file_.find(entries[e].file);
                found != by_file_.end() && !card_taken_[found->second])
                card = found->second;
            else
                card = free_card_with_uid(entries[e].uid, state_files);
            // The size before claim adds the pairing is the place that pairing will have. Places
            // are kept instead of pointers because pairings_ may move as it grows.
            if (!card) cardless.push_back(pairings_.size());
            // Claimed even when the record is blank or no card was found: the entry still needs a
            // decision, and its record must not be paired again by a later pass.
            claim({entries[e].record, card, e});
        }
        return cardless;
    }

    void adopt_exported_cards()
    {
        const std::string start = std::string(uid_prefix_) + "-";
        for (std::size_t i = 0; i < sides_.cards.size(); ++i) {
            const std::string& uid = sides_.cards[i].reading.uid;
            if (!is_free_held_card(i) || !uid.starts_with(start)) continue;
            int n = 0;
            const char* digits = uid.data() + start.size();
            const auto [end, error] = std::from_chars(digits, uid.data() + uid.size(), n);
            // The number must fill the rest of the UID: with the prefix "book", "book-12" names
            // record 12, while "book-12a", "book-" and "book-0" are passed over, as is a number
            // too large for an int.
            if (error != std::errc() || end != uid.data() + uid.size() || n < 1) continue;
            if (is_free_filled_record(static_cast<std::size_t>(n)))
                claim({static_cast<RecordNumber>(n), i, std::nullopt});
        }
    }

    // A phone that uploads its address book anew, or a server restored,
    // gives the same cards new UIDs: each is found again for the record
    // whose card has gone.
    void find_cards_again(const std::vector<std::size_t>& cardless)
    {
        for (const std::size_t place : cardless) {
            Pairing& pairing = pairings_[place];
            const auto record = record_at(sides_, *pairing.record);
            // A blank or out-of-range record has no names to search by, so its pairing stays
            // without a card.
            if (!record) continue;
            for (std::size_t i = 0; i < sides_.cards.size(); ++i) {
                if (is_free_held_card(i) && same_person(*record, sides_.cards[i])) {
                    // The pairing is completed in place, not claimed again: its record was marked
                    // when the state's entry was taken, and a second claim would list the contact
                    // twice.
                    pairing.card = i;
                    card_taken_[i] = true;
                    break;
                }
            }
        }
    }

    // Each free card with the first free record the rule pairs it with;
    // every rule asks for the same names, so only those are tried.
    template <typename Rule>
    void pair_by(Rule rule)
    {
        // Built by the first pass and shared by the later ones. Records claimed since then stay
        // listed, which is why each is tested again before the rule is applied. The numbers under
        // a name ascend, so the lowest free record wins.
        if (records_by_names_.empty()) {
            for (std::size_t n = 1; n <= sides_.records.size(); ++n) {
                if (is_free_filled_record(n)) records_by_names_[names_of(sides_.records[n - 1])].push_back(n);
            }
        }
        for (std::size_t i = 0; i < sides_.cards.size(); ++i) {
            if (!is_free_held_card(i)) continue;
            const auto found = records_by_names_.find(names_of(*sides_.cards[i].reading.slot));
            if (found == records_by_names_.end()) continue;
            for (const std::size_t n : found->second) {
                if (is_free_filled_record(n) && rule(sides_.records[n - 1], sides_.cards[i])) {
                    claim({static_cast<RecordNumber>(n), i, std::nullopt});
                    break;
                }
            }
        }
    }

    static std::pair<std::string, std::string> names_of(const RecordSlot& slot)
    {
        return {field_of(slot, FIRST_NAME), field_of(slot, LAST_NAME)};
    }

    const SyncSides& sides_;
    std::string_view uid_prefix_;
    std::map<std::string, std::size_t> by_file_;
    std::vector<bool> record_taken_;
    std::vector<bool> card_taken_;
    std::vector<Pairing> pairings_;
    std::map<std::pair<std::string, std::string>, std::vector<std::size_t>> records_by_names_;
};

}  // namespace

// Record n stands at index n - 1. A number out of range and a blank record both give none, so
// callers need not tell them apart.
std::optional<RecordSlot> record_at(const SyncSides& sides, RecordNumber n)
{
    if (n < 1 || static_cast<std::size_t>(n) > sides.records.size()) return std::nullopt;
    return record_side(sides.records[static_cast<std::size_t>(n) - 1]);
}

bool same_number(std::string_view a, std::string_view b)
{
    const Dialled x = dialled(a);
    const Dialled y = dialled(b);
    // With no digits on one side the texts themselves are compared, so two empty phones are the
    // same and an empty one never equals a filled one.
    if (x.digits.empty() || y.digits.empty()) return a == b;
    if (x.international == y.international) return x.digits == y.digits;
    const Dialled& national = x.international ? y : x;
    const Dialled& international = x.international ? x : y;
    // One number is international and the other is not, so the latter must start with the trunk 0
    // and have at least 6 digits after it; otherwise a short local number could match the end of
    // many others.
    if (!national.digits.starts_with(TRUNK_DIGIT) || national.digits.size() - 1 < SHORTEST_NATIONAL) return false;
    const std::string_view subscriber = std::string_view(national.digits).substr(1);
    // "0170 1234567" leaves 1701234567, 10 digits; "+49 170 1234567" has 12 and ends with them.
    // The 2 digits in front fit a country code, so the numbers are the same; 4 or more in front
    // would not.
    return international.digits.size() > subscriber.size() &&
           international.digits.size() - subscriber.size() <= LONGEST_COUNTRY_CODE &&
           international.digits.ends_with(subscriber);
}

bool same_person(const RecordSlot& slot, const SyncCard& card)
{
    if (!card.reading.slot || !same_names(slot, *card.reading.slot) || !has_a_name(slot)) return false;
    const std::string phone = field_of(slot, PHONE);
    if (same_number(phone, field_of(*card.reading.slot, PHONE))) return true;
    // Two empty phones have matched above. An empty phone against a filled one is no evidence, so
    // the card's other numbers are not tried.
    if (phone.empty()) return false;
    // A slot has room for one phone, so a record holding another of the card's numbers is
    // recognised here.
    return std::any_of(card.numbers.begin(), card.numbers.end(),
                       [&](const std::string& number) { return same_number(phone, number); });
}

std::vector<Pairing> pair_contacts(const SyncSides& sides, std::string_view uid_prefix)
{
    return Pairer(sides, uid_prefix).pairings();
}

}  // namespace qlkp::exchange
