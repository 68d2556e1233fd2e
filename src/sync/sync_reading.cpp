// Reading the sides of a sync.
#include "sync/sync_reading.h"

#include "formats/vcard_lines.h"
#include "sync/vdir.h"

namespace qlkp::exchange {

namespace {

// A sync state of this many bytes holds far more than MAX_RECORD_NUMBER
// records.
constexpr off_t MAX_STATE_BYTES = 64L * 1024 * 1024;

}  // namespace

bool is_card_name(std::string_view name)
{
    return is_card_file_name(name) && name.size() > CARD_FILE_SUFFIX.size() && name.ends_with(CARD_FILE_SUFFIX);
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
            // What reading a card keeps grows with its lines: a file of
            // more than any card holds is left out unread.
            if (content_lines_in(card.text) > MAX_CARD_LINES) {
                card.reading.problems.push_back(
                    {1, "cannot be read: it holds more than " + std::to_string(MAX_CARD_LINES) + " lines"});
                card.text.clear();
                card.text.shrink_to_fit();
                cards.push_back(std::move(card));
                continue;
            }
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
    constexpr std::size_t LONGEST_NUMBER = 256;
    std::vector<std::string> numbers;
    ContentLineSplitter splitter([](std::string_view name) { return name == "TEL"; }, LONGEST_NUMBER);
    const ContentLineSplitter::Consumer take = [&](ContentLine& line) {
        if (!line.has_colon || line.cut || property_name(line.head) != "TEL") return;
        const std::string_view value = line.value;
        const bool uri = value.starts_with("tel:") || value.starts_with("TEL:");
        numbers.emplace_back(value.substr(uri ? 4 : 0));
    };
    splitter.read(text, take);
    splitter.finish(take);
    return numbers;
}

std::size_t content_lines_in(std::string_view text)
{
    std::size_t lines = text.empty() ? 0 : 1;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        const char c = text[i];
        if (c != '\n' && !(c == '\r' && text[i + 1] != '\n')) continue;
        const char next = text[i + 1];
        if (next != ' ' && next != '\t') ++lines;
    }
    return lines;
}

}  // namespace qlkp::exchange
