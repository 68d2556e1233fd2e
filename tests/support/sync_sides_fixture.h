// Two sides of a sync made by hand, for the tests of pairing and planning:
// records from entries, cards from vCard text.
#pragma once

#include <string>
#include <vector>

#include "formats/card_patch.h"
#include "support/sync_fixture.h"
#include "sync/sync_reading.h"
#include "sync/sync_sides.h"

namespace qlkp::testing {

inline exchange::SyncCard sync_card(const std::string& file, const std::string& text)
{
    exchange::SyncCard card;
    card.file = file;
    card.text = text;
    card.reading = exchange::read_card(text, {});
    card.numbers = exchange::numbers_of_card(text);
    return card;
}

inline exchange::SyncSides sync_sides(const std::vector<Entry>& records, std::vector<exchange::SyncCard> cards)
{
    exchange::SyncSides sides;
    for (const Entry& entry : records) sides.records.push_back(record_slot_of(entry));
    sides.cards = std::move(cards);
    return sides;
}

// A vCard 3.0 card with these TEL lines as they stand.
inline std::string card_with_numbers(const Entry& names, const std::string& uid, const std::string& tel_lines)
{
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + names.last_name + ";" + names.first_name +
           ";;;\r\nFN:" + names.first_name + " " + names.last_name + "\r\n" + tel_lines + "UID:" + uid +
           "\r\nEND:VCARD\r\n";
}

}  // namespace qlkp::testing
