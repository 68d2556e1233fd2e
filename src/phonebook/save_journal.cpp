// The save journal's bytes: writing them and reading them back.
#include "phonebook/save_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>

#include "phonebook/record_layout.h"

namespace qlkp::phonebook {

namespace {

constexpr std::string_view MAGIC_LINE = "qlkp save journal 1\n";
constexpr std::string_view SIZE_WORD = "size ";
constexpr std::string_view REGION_WORD = "region ";
constexpr std::string_view CHECK_WORD = "check ";
constexpr std::size_t CHECK_DIGITS = 16;
// No slot of a phone book lies beyond this offset.
constexpr off_t LARGEST_REGION_END = static_cast<off_t>(MAX_RECORD_NUMBER + 1) * RECORD_SIZE;
constexpr std::size_t MOST_REGIONS = 4;

std::uint64_t check_sum(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a, 64 bits
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string check_text(std::string_view bytes)
{
    char text[CHECK_DIGITS + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(check_sum(bytes)));
    return std::string(text, CHECK_DIGITS);
}

// Reads the expected word, then a decimal number up to the given end byte.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool word(std::string_view expected)
    {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    std::optional<long long> number(char end)
    {
        long long value = 0;
        const auto [after, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value);
        if (error != std::errc() || after == rest_.data() || value < 0) return std::nullopt;
        rest_.remove_prefix(static_cast<std::size_t>(after - rest_.data()));
        if (!word(std::string_view(&end, 1))) return std::nullopt;
        return value;
    }
    std::optional<std::string_view> take(std::size_t size)
    {
        if (rest_.size() < size) return std::nullopt;
        const std::string_view taken = rest_.substr(0, size);
        rest_.remove_prefix(size);
        return taken;
    }
    std::string_view rest() const { return rest_; }

private:
    std::string_view rest_;
};

}  // namespace

std::string journal_path_for(const std::string& data_path) { return data_path + "-journal"; }

std::string journal_bytes(const JournalContents& contents)
{
    std::string bytes(MAGIC_LINE);
    bytes += std::string(SIZE_WORD) + std::to_string(contents.original_size) + "\n";
    for (const SavedRegion& region : contents.regions) {
        bytes += std::string(REGION_WORD) + std::to_string(region.offset) + " " + std::to_string(region.bytes.size()) +
                 "\n" + region.bytes + "\n";
    }
    bytes += std::string(CHECK_WORD) + check_text(bytes) + "\n";
    return bytes;
}

std::optional<JournalContents> parse_journal(std::string_view bytes)
{
    if (bytes.size() > JOURNAL_SIZE_LIMIT) return std::nullopt;
    const std::size_t check_start = bytes.rfind(CHECK_WORD);
    if (check_start == std::string_view::npos) return std::nullopt;
    const std::string_view covered = bytes.substr(0, check_start);
    if (bytes.substr(check_start) != std::string(CHECK_WORD) + check_text(covered) + "\n") return std::nullopt;

    Reader reader(covered);
    JournalContents contents;
    if (!reader.word(MAGIC_LINE) || !reader.word(SIZE_WORD)) return std::nullopt;
    const auto size = reader.number('\n');
    if (!size) return std::nullopt;
    contents.original_size = static_cast<off_t>(*size);
    while (!reader.rest().empty()) {
        if (contents.regions.size() == MOST_REGIONS || !reader.word(REGION_WORD)) return std::nullopt;
        const auto offset = reader.number(' ');
        const auto length = reader.number('\n');
        if (!offset || !length || *offset + *length > LARGEST_REGION_END) return std::nullopt;
        const auto region_bytes = reader.take(static_cast<std::size_t>(*length));
        if (!region_bytes || !reader.word("\n")) return std::nullopt;
        contents.regions.push_back(SavedRegion{static_cast<off_t>(*offset), std::string(*region_bytes)});
    }
    return contents;
}

bool journal_fits(const JournalContents& contents, off_t current_size)
{
    if (contents.original_size > current_size) return false;
    return std::ranges::all_of(contents.regions, [&](const SavedRegion& region) {
        return region.offset + static_cast<off_t>(region.bytes.size()) <= contents.original_size;
    });
}

}  // namespace qlkp::phonebook
