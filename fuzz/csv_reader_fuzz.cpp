// Fuzz target: any bytes read as CSV, whole and in blocks of a size the
// input chooses, which must give the same entries and problems; and the
// entries converted to record slots with and without --truncate and
// --transliterate.
// Links: qlkp_formats
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/csv_reader.h"
#include "formats/entry_reader.h"
#include "formats/record_conversion.h"

using namespace qlkp::exchange;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ReadResult result = read_csv(input);

    const std::size_t block = size == 0 ? 1 : 1 + data[0] % 16;
    const auto reader = make_csv_reader();
    if (read_in_blocks(*reader, input, block) != result) std::abort();

    (void)convert_entries(result.entries, {false, false});
    (void)convert_entries(result.entries, {true, true});
    return 0;
}
