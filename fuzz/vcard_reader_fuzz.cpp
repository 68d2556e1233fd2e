// Fuzz target: any bytes read as vCards, whole and in blocks of a size the
// input chooses, which must give the same entries and problems; and the
// entries converted to record slots with and without --truncate and
// --transliterate.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "exchange/entry_reader.h"
#include "exchange/record_conversion.h"
#include "exchange/vcard_reader.h"

namespace {

using namespace qlkp::exchange;

bool same(const ReadResult& a, const ReadResult& b)
{
    if (a.skipped != b.skipped || a.entries.size() != b.entries.size() || a.problems.size() != b.problems.size())
        return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].fields != b.entries[i].fields || a.entries[i].lines != b.entries[i].lines) return false;
    }
    for (std::size_t i = 0; i < a.problems.size(); ++i) {
        if (a.problems[i].line != b.problems[i].line || a.problems[i].message != b.problems[i].message) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const ReadResult result = read_vcards(input);

    const std::size_t block = size == 0 ? 1 : 1 + data[0] % 16;
    const auto reader = make_vcard_reader();
    ReadResult pieces;
    const auto take = [&] {
        ReadResult taken = reader->take();
        pieces.entries.insert(pieces.entries.end(), taken.entries.begin(), taken.entries.end());
        pieces.problems.insert(pieces.problems.end(), taken.problems.begin(), taken.problems.end());
        pieces.skipped += taken.skipped;
    };
    for (std::size_t at = 0; at < size; at += block) {
        reader->read(input.substr(at, block));
        take();
    }
    reader->finish();
    take();
    if (!same(result, pieces)) std::abort();

    (void)convert_entries(result.entries, {false, false});
    (void)convert_entries(result.entries, {true, true});
    return 0;
}
