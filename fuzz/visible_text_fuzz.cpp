// Fuzz target: any bytes made visible; what comes out holds no control
// character, is UTF-8, and is the same when made visible again.
// Links: qlkp_charset
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "charset/utf8.h"
#include "charset/visible_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace qlkp::charset;
    const std::string shown = visible_text(std::string_view(reinterpret_cast<const char*>(data), size));
    const auto decoded = decode_utf8(shown);
    if (!std::holds_alternative<std::u32string>(decoded)) std::abort();
    for (const char32_t c : std::get<std::u32string>(decoded)) {
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E))
            std::abort();
    }
    if (visible_text(shown) != shown) std::abort();
    return 0;
}
