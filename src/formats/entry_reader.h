// Reading entries as an input streams in: the bytes fed a block at a time,
// and what has been read taken out as it comes, so that memory stays within
// what one card or row needs however long the input is.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>

#include "formats/imported_entry.h"

namespace qlkp::exchange {

// The most of one value a reader keeps: far more than any field of a phone
// book can hold, however it is encoded. A longer value is read on without
// being kept, and is a problem where it would be a field.
inline constexpr std::size_t MAX_KEPT_VALUE = 4096;

class EntryReader {
public:
    virtual ~EntryReader() = default;
    EntryReader() = default;
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // The next bytes of the input; blocks may be cut anywhere.
    virtual void read(std::string_view bytes) = 0;
    // The end of the input: a last line without its line end counts.
    virtual void finish() = 0;

    // The entries, problems and skipped count read since the last take, in
    // the order of the input. What the bytes of one line (up to a CR or LF)
    // bring out is about one card or row at most.
    ReadResult take()
    {
        ReadResult taken = std::move(read_);
        read_ = {};
        return taken;
    }

protected:
    // Where a reader puts what it reads.
    ReadResult& found() { return read_; }

private:
    ReadResult read_;
};

std::unique_ptr<EntryReader> make_vcard_reader();
std::unique_ptr<EntryReader> make_csv_reader();

// A whole text through a reader: what read_vcards and read_csv give.
ReadResult read_whole(EntryReader& reader, std::string_view input);

// A whole text through a reader in blocks of block bytes (1 at the least),
// what has been read taken after each block and after the end: what a
// program reading a stream gets, which must be what read_whole gives.
ReadResult read_in_blocks(EntryReader& reader, std::string_view input, std::size_t block);

}  // namespace qlkp::exchange
