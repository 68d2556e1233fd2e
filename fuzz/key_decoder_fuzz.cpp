// Fuzzing the key decoder: any bytes, in any pieces, with any time between
// them, and a terminal sequence of the input's own choosing.
// Links: qlkp_console
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "console/key_codes.h"
#include "console/key_decoder.h"

namespace {

using namespace qlkp::console;

// Key codes are bytes, and an extended key's scan code comes with it.
void check_codes(const std::vector<int>& codes)
{
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] < 0 || codes[i] > 255) std::abort();
        if (codes[i] == EXTENDED_KEY && ++i == codes.size()) std::abort();
    }
}

class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool empty() const { return size_ == 0; }
    std::uint8_t byte() { return empty() ? 0 : (--size_, *data_++); }
    std::string_view bytes(std::size_t count)
    {
        count = count < size_ ? count : size_;
        const std::string_view taken(reinterpret_cast<const char*>(data_), count);
        data_ += count;
        size_ -= count;
        return taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(data, size);
    const std::uint8_t flags = input.byte();
    std::vector<KeySequence> terminal_sequences;
    if (flags & 2) {
        const std::string_view bytes = input.bytes(input.byte() % 8);
        terminal_sequences.push_back(KeySequence{std::string(bytes), KeyCode{true, scan::F1}, "terminfo"});
    }
    KeyDecoder decoder(terminal_sequences, (flags & 1) != 0);

    Milliseconds now = 1000;
    while (!input.empty()) {
        now += input.byte();  // the pause before the next piece
        if (const auto deadline = decoder.deadline(); deadline && *deadline <= now) {
            check_codes(decoder.expire(now));
            if (const auto later = decoder.deadline(); later && *later <= now) std::abort();
        }
        check_codes(decoder.feed(input.bytes(input.byte() % 32), now));
    }
    // Whatever is pending settles once enough time has passed.
    for (int round = 0; round < 8 && decoder.deadline(); ++round)
        check_codes(decoder.expire(*decoder.deadline() + 1000));
    if (decoder.deadline()) std::abort();
    return 0;
}
