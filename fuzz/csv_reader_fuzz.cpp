// Fuzz target: any bytes read as CSV, and the entries converted to record
// slots with and without --truncate and --transliterate.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "exchange/csv_reader.h"
#include "exchange/record_conversion.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qlkp::exchange;
    const ReadResult result = read_csv(std::string_view(reinterpret_cast<const char*>(data), size));
    convert_entries(result.entries, {false, false});
    convert_entries(result.entries, {true, true});
    return 0;
}
