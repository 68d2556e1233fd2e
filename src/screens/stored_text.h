// Stored fields as texts for the screens: a buffer's text runs to its first
// zero byte, never past the buffer.
#pragma once

#include <array>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace qlkp::screens {

template <std::size_t N>
std::string_view stored_text(const std::array<char, N>& buffer)
{
    return std::string_view(buffer.data(), ::strnlen(buffer.data(), N));
}

}  // namespace qlkp::screens
