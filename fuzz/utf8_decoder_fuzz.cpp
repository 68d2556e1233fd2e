// Fuzz target: strict UTF-8 decoding; whatever decodes encodes back to the
// same bytes.
// Links: qlkp_charset
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <variant>

#include "charset/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto decoded = qlkp::charset::decode_utf8(bytes);
    if (const auto* text = std::get_if<std::u32string>(&decoded)) {
        if (qlkp::charset::encode_utf8(*text) != bytes) std::abort();
    } else if (std::get<qlkp::charset::InvalidUtf8>(decoded).offset >= size) {
        std::abort();
    }
    return 0;
}
