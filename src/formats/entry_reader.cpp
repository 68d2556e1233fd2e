// A whole text through an entry reader: at once, or in blocks as it streams.
#include "formats/entry_reader.h"

#include <algorithm>

namespace qlkp::exchange {

namespace {

void append(ReadResult& all, ReadResult taken)
{
    all.entries.insert(all.entries.end(), taken.entries.begin(), taken.entries.end());
    all.problems.insert(all.problems.end(), taken.problems.begin(), taken.problems.end());
    all.skipped += taken.skipped;
}

}  // namespace

ReadResult read_whole(EntryReader& reader, std::string_view input)
{
    reader.read(input);
    reader.finish();
    return reader.take();
}

ReadResult read_in_blocks(EntryReader& reader, std::string_view input, std::size_t block)
{
    block = std::max<std::size_t>(block, 1);
    ReadResult all;
    for (std::size_t at = 0; at < input.size(); at += block) {
        reader.read(input.substr(at, block));
        append(all, reader.take());
    }
    reader.finish();
    append(all, reader.take());
    return all;
}

}  // namespace qlkp::exchange
