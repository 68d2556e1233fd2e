// Fuzz target: any bytes read as a sync state; a state that is read must
// be written back as the same text.
// Links: qlkp_sync
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "sync/sync_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qlkp::exchange;
    const auto state = parse_sync_state(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!state) return 0;
    const std::string text = sync_state_text(*state);
    const auto again = parse_sync_state(text);
    if (!again || sync_state_text(*again) != text) __builtin_trap();
    return 0;
}
