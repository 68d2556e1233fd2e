// UIDs from the phone book's place and the record number.
#include "sync/uid.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace qlkp::exchange {

namespace {

// FNV-1a, 64 bits: stable from build to build, unlike std::hash.
std::uint64_t hash_of(std::string_view text)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

}  // namespace

std::string uid_prefix_for(const std::string& phone_book_path)
{
    std::error_code error;
    std::filesystem::path place = std::filesystem::weakly_canonical(std::filesystem::absolute(phone_book_path, error),
                                                                    error);
    if (error) place = phone_book_path;
    char text[40];
    std::snprintf(text, sizeof text, "qlkp-%016llx", static_cast<unsigned long long>(hash_of(place.string())));
    return text;
}

std::string uid_of(std::string_view prefix, phonebook::RecordNumber n)
{
    return std::string(prefix) + "-" + std::to_string(n);
}

}  // namespace qlkp::exchange
