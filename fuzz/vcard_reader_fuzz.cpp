// Fuzz target: any bytes read as vCards, and the entries converted to
// record slots with and without --truncate and --transliterate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/record_conversion.h"
#include "exchange/vcard_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qlkp::exchange;
    const ReadResult result = read_vcards(std::string_view(reinterpret_cast<const char*>(data), size));
    convert_entries(result.entries, {false, false});
    convert_entries(result.entries, {true, true});
    return 0;
}
