// Reading the sides of a sync.
#include "exchange/sync_reading.h"

#include "exchange/vcard_lines.h"
#include "exchange/vdir.h"

namespace qlkp::exchange {

using phonebook::failure;
using phonebook::Outcome;
using phonebook::Result;

namespace {

constexpr std::string_view CARD_SUFFIX = ".vcf";
// A sync state of this many bytes holds far more than 500 records.
constexpr off_t MAX_STATE_BYTES = 64L * 1024 * 1024;

}  // namespace

bool is_card_name(std::string_view name)
{
    return is_card_file_name(name) && name.size() > CARD_SUFFIX.size() && name.ends_with(CARD_SUFFIX);
}

bool is_sync_file_name(std::string_view name) { return is_card_name(name) || name == SYNC_STATE_FILE; }

Outcome read_sync_state(const VdirDirectory& vdir, SyncSides& sides)
{
    const std::string path = vdir.path_of(SYNC_STATE_FILE);
    auto text = vdir.read(SYNC_STATE_FILE, MAX_STATE_BYTES);
    if (!text && text.reason() == NOT_A_REGULAR_FILE)
        return failure(path + ": " + text.reason() +
                       ", so it is no sync state; nothing was done (move it away to sync as if for the first time)");
    if (!text) return failure(path + ": " + text.reason());
    if (!*text) return {};
    auto state = parse_sync_state(**text);
    if (!state)
        return failure(path + ": " + state.reason() +
                       "; the sync state is damaged and nothing was done (move it away to sync as if for the first "
                       "time)");
    sides.state = std::move(*state);
    sides.state_text = std::move(**text);
    return {};
}

Result<std::vector<SyncCard>> read_sync_cards(const VdirDirectory& vdir, ConversionOptions options)
{
    auto names = vdir.names();
    if (!names) return names.failure();
    std::vector<SyncCard> cards;
    for (const std::string& name : *names) {
        if (!is_card_name(name)) continue;
        SyncCard card;
        card.file = name;
        // A pipe, a device, a directory or a link at a card's name, there
        // when listed or put there since, is left alone like any card that
        // cannot be held: never waited on, never read.
        auto text = vdir.read(name, MAX_CARD_BYTES);
        if (!text) {
            card.reading.problems.push_back({1, "cannot be read: " + text.reason()});
            card.read_error = text.reason() != NOT_A_REGULAR_FILE && !text.reason().starts_with("it is larger");
        } else if (!*text) {
            continue;  // gone since the directory was read
        } else {
            card.text = std::move(**text);
            card.reading = read_card(card.text, options);
            if (card.reading.slot) card.numbers = numbers_of_card(card.text);
        }
        cards.push_back(std::move(card));
    }
    return cards;
}

Outcome read_sync_records(phonebook::PhoneBookFile& book, SyncSides& sides)
{
    if (!book.is_open()) return {};
    auto records = book.read_all_records();
    if (!records) return failure(records.reason() + "; nothing was done");
    sides.records = std::move(*records);
    return {};
}

std::vector<std::string> numbers_of_card(std::string_view text)
{
    std::vector<std::string> numbers;
    for (ContentLine& line : content_lines(text)) {
        if (!line.has_colon || property_name(line.head) != "TEL") continue;
        std::string value = std::move(line.value);
        if (value.starts_with("tel:") || value.starts_with("TEL:")) value.erase(0, 4);
        numbers.push_back(std::move(value));
    }
    return numbers;
}

}  // namespace qlkp::exchange
