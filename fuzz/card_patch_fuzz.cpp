// Fuzz target: the first 65 bytes as a record, the rest as a card file; the
// card read, and rewritten for the record under each option, must read
// back as the record whenever a rewrite is given.
// Links: qlkp_formats
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "formats/card_patch.h"
#include "formats/record_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qlkp;
    constexpr auto SLOT = static_cast<std::size_t>(phonebook::RECORD_SIZE);
    if (size < SLOT) return 0;
    phonebook::RecordSlot record{};
    std::copy_n(reinterpret_cast<const char*>(data), SLOT, record.begin());
    const std::string_view card(reinterpret_cast<const char*>(data) + SLOT, size - SLOT);
    for (const exchange::ConversionOptions options :
         {exchange::ConversionOptions{false, false}, exchange::ConversionOptions{true, true}}) {
        exchange::read_card(card, options);
        const auto patched = exchange::patch_card(card, record, options, "20261225T120000Z");
        if (!patched) continue;
        const exchange::CardReading check = exchange::read_card(*patched, options);
        if (!check.slot || *check.slot != exchange::canonical_slot(record)) __builtin_trap();
    }
    return 0;
}
