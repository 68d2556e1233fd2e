// The save journal's bytes: writing them, reading them back, and judging a
// journal found beside a data file.
#include "phonebook/save_journal.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <limits>
#include <optional>
#include <utility>

namespace qlkp::phonebook {

namespace {

constexpr std::string_view MAGIC_LINE = "qlkp save journal 2\n";
// The journal of earlier versions, which named no data file.
constexpr std::string_view EARLIER_MAGIC_LINE = "qlkp save journal 1\n";
constexpr std::string_view FILE_WORD = "file ";
constexpr std::string_view REGION_WORD = "region ";
constexpr std::string_view CHECK_WORD = "check ";
constexpr std::size_t CHECK_DIGITS = 16;
constexpr std::size_t MOST_REGIONS = 4;
constexpr auto LARGEST_SIZE = static_cast<unsigned long long>(std::numeric_limits<off_t>::max());

std::uint64_t check_sum(std::string_view bytes)
{
    std::uint64_t hash = 14695981039346656037ULL;  // FNV-1a, 64 bits
    for (const char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

std::string hex_text(std::uint64_t value)
{
    char text[CHECK_DIGITS + 1];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return std::string(text, CHECK_DIGITS);
}

// The first lines of every journal of the data file as tied: what a journal
// cut short still shows of it.
std::string journal_head(const DataFileTie& file)
{
    return std::string(MAGIC_LINE) + std::string(FILE_WORD) + std::to_string(file.device) + " " +
           std::to_string(file.inode) + " " + std::to_string(file.size) + " " + hex_text(file.contents_check) + "\n";
}

// Reads the expected words, and numbers each followed by the given byte.
class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}
    bool word(std::string_view expected)
    {
        if (!rest_.starts_with(expected)) return false;
        rest_.remove_prefix(expected.size());
        return true;
    }
    // A number in the base, at most largest, followed by end.
    std::optional<unsigned long long> number(char end, unsigned long long largest, int base = 10)
    {
        unsigned long long value = 0;
        const auto [after, error] = std::from_chars(rest_.data(), rest_.data() + rest_.size(), value, base);
        if (error != std::errc() || after == rest_.data() || value > largest) return std::nullopt;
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

std::optional<DataFileTie> read_tie(Reader& reader)
{
    if (!reader.word(FILE_WORD)) return std::nullopt;
    const auto device = reader.number(' ', std::numeric_limits<std::uint64_t>::max());
    const auto inode = reader.number(' ', std::numeric_limits<std::uint64_t>::max());
    const auto size = reader.number(' ', LARGEST_SIZE);
    const auto check = reader.number('\n', std::numeric_limits<std::uint64_t>::max(), 16);
    if (!device || !inode || !size || !check) return std::nullopt;
    return DataFileTie{*device, *inode, static_cast<off_t>(*size), *check};
}

// A region lies wholly below PHONE_BOOK_BYTES; offset and length are each
// checked before they are added, so no forged number can overflow.
std::optional<SavedRegion> read_region(Reader& reader)
{
    if (!reader.word(REGION_WORD)) return std::nullopt;
    const auto offset = reader.number(' ', PHONE_BOOK_BYTES);
    if (!offset) return std::nullopt;
    const auto length = reader.number('\n', PHONE_BOOK_BYTES - *offset);
    if (!length) return std::nullopt;
    const auto bytes = reader.take(static_cast<std::size_t>(*length));
    if (!bytes || !reader.word("\n")) return std::nullopt;
    return SavedRegion{static_cast<off_t>(*offset), std::string(*bytes)};
}

std::string_view without_trailing_zeros(std::string_view bytes)
{
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

JournalJudgement judged(JournalKind kind, std::string reason) { return {kind, {}, std::move(reason)}; }

}  // namespace

std::string journal_path_for(const std::string& data_path) { return data_path + std::string(JOURNAL_SUFFIX); }

DataFileTie tie_of(const DataFileState& data)
{
    return DataFileTie{data.device, data.inode, data.size, check_sum(data.first_bytes)};
}

JournalContents journal_for(const DataFileState& data, const std::vector<FileWrite>& writes)
{
    JournalContents journal{tie_of(data), {}};
    const auto known = static_cast<off_t>(data.first_bytes.size());
    for (const FileWrite& write : writes) {
        const off_t end = std::min<off_t>(write.offset + static_cast<off_t>(write.bytes.size()), known);
        if (write.offset >= end) continue;
        journal.regions.push_back(
            SavedRegion{write.offset, data.first_bytes.substr(static_cast<std::size_t>(write.offset),
                                                              static_cast<std::size_t>(end - write.offset))});
    }
    return journal;
}

std::string journal_bytes(const JournalContents& contents)
{
    std::string bytes = journal_head(contents.file);
    for (const SavedRegion& region : contents.regions) {
        bytes += std::string(REGION_WORD) + std::to_string(region.offset) + " " + std::to_string(region.bytes.size()) +
                 "\n" + region.bytes + "\n";
    }
    return with_check_sum(bytes);
}

std::string with_check_sum(std::string_view body)
{
    return std::string(body) + std::string(CHECK_WORD) + hex_text(check_sum(body)) + "\n";
}

Result<JournalContents> parse_journal(std::string_view bytes)
{
    if (bytes.size() > JOURNAL_SIZE_LIMIT) return failure("it is larger than any save journal");
    const std::size_t check_start = bytes.rfind(CHECK_WORD);
    if (check_start == std::string_view::npos) return failure("it has no check sum");
    const std::string_view covered = bytes.substr(0, check_start);
    if (bytes.substr(check_start) != std::string(CHECK_WORD) + hex_text(check_sum(covered)) + "\n")
        return failure("its check sum does not match");

    Reader reader(covered);
    if (!reader.word(MAGIC_LINE)) return failure("it does not begin as a save journal does");
    const auto file = read_tie(reader);
    if (!file) return failure("it does not say which file it belongs to");
    JournalContents contents{*file, {}};
    while (!reader.rest().empty()) {
        if (contents.regions.size() == MOST_REGIONS) return failure("it holds more than a save writes");
        auto region = read_region(reader);
        if (!region) return failure("it holds a damaged region");
        contents.regions.push_back(std::move(*region));
    }
    return contents;
}

JournalJudgement judge_journal(std::string_view bytes, const DataFileState& data)
{
    const auto parsed = parse_journal(bytes);
    if (!parsed) {
        if (bytes.starts_with(EARLIER_MAGIC_LINE))
            return judged(JournalKind::OF_AN_EARLIER_VERSION,
                          "was left by an earlier version of qlkp and does not say which phone book it belongs to");
        // A crash while it was written: the data file was not touched yet,
        // and is as the journal's first lines describe it, if they got out.
        const std::string_view kept = without_trailing_zeros(bytes);
        const std::string head = journal_head(tie_of(data));
        if (std::string_view(head).starts_with(kept) || kept.starts_with(head))
            return judged(JournalKind::CUT_SHORT, "");
        return judged(JournalKind::NOT_A_JOURNAL, "is not a save journal of this phone book: " + parsed.reason());
    }
    const JournalContents& journal = parsed.value();
    if (journal.file.device != data.device || journal.file.inode != data.inode)
        return judged(JournalKind::OF_ANOTHER_FILE, "belongs to another file");
    // A save only ever lengthens the file, and saves what lies below its
    // old length; the rollback must give back what the journal was written for.
    const bool regions_fit = std::ranges::all_of(journal.regions, [&](const SavedRegion& region) {
        return region.offset + static_cast<off_t>(region.bytes.size()) <= journal.file.size;
    });
    if (!regions_fit)
        return judged(JournalKind::NOT_A_JOURNAL, "is not a save journal: it holds bytes beyond the file");
    std::string rolled_back = data.first_bytes;
    const auto old_known = static_cast<std::size_t>(std::min<off_t>(journal.file.size, PHONE_BOOK_BYTES));
    if (data.size < journal.file.size || rolled_back.size() < old_known)
        return judged(JournalKind::OF_AN_EARLIER_STATE, "belongs to this phone book as it stood before later changes");
    for (const SavedRegion& region : journal.regions)
        rolled_back.replace(static_cast<std::size_t>(region.offset), region.bytes.size(), region.bytes);
    rolled_back.resize(old_known);
    if (check_sum(rolled_back) != journal.file.contents_check)
        return judged(JournalKind::OF_AN_EARLIER_STATE, "belongs to this phone book as it stood before later changes");
    return {JournalKind::WHOLE, journal, ""};
}

}  // namespace qlkp::phonebook
