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

constexpr std::string_view MAGIC_LINE = "qlkp save journal 3\n";
// The journals of earlier versions, and why they are not rolled back.
struct EarlierJournal {
    std::string_view magic_line;
    std::string_view reason;
};
constexpr EarlierJournal EARLIER_JOURNALS[] = {
    {"qlkp save journal 1\n",
     "was left by an earlier version of qlkp and does not say which phone book it belongs to"},
    {"qlkp save journal 2\n",
     "was left by an earlier version of qlkp and does not say what the save wrote, so it cannot tell whether the "
     "phone book has changed since"},
};
constexpr std::string_view FILE_WORD = "file ";
constexpr std::string_view REGION_WORD = "write ";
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

// A write lies wholly below PHONE_BOOK_BYTES and overwrites at most its own
// length; offset and lengths are each checked before they are added, so no
// forged number can overflow.
std::optional<SavedRegion> read_region(Reader& reader)
{
    if (!reader.word(REGION_WORD)) return std::nullopt;
    const auto offset = reader.number(' ', PHONE_BOOK_BYTES);
    if (!offset) return std::nullopt;
    const auto old_length = reader.number(' ', PHONE_BOOK_BYTES - *offset);
    if (!old_length) return std::nullopt;
    const auto new_length = reader.number('\n', PHONE_BOOK_BYTES - *offset);
    if (!new_length || *new_length < *old_length) return std::nullopt;
    const auto old_bytes = reader.take(static_cast<std::size_t>(*old_length));
    if (!old_bytes || !reader.word("\n")) return std::nullopt;
    const auto new_bytes = reader.take(static_cast<std::size_t>(*new_length));
    if (!new_bytes || !reader.word("\n")) return std::nullopt;
    return SavedRegion{static_cast<off_t>(*offset), std::string(*old_bytes), std::string(*new_bytes)};
}

off_t end_of(const SavedRegion& region) { return region.offset + static_cast<off_t>(region.new_bytes.size()); }

// Each write keeps exactly the old bytes below the file's old length, and
// none lies over another.
bool writes_fit(const JournalContents& journal)
{
    const off_t old_size = journal.file.size;
    for (const SavedRegion& region : journal.regions) {
        const off_t below = std::clamp<off_t>(old_size - region.offset, 0, end_of(region) - region.offset);
        if (static_cast<off_t>(region.old_bytes.size()) != below) return false;
        for (const SavedRegion& other : journal.regions) {
            if (&other != &region && region.offset < end_of(other) && other.offset < end_of(region)) return false;
        }
    }
    return true;
}

// What a byte of the data file at offset may be while the save stands cut
// short: old or new within a write below the old length; beyond it new or
// zero (a lengthening torn), and zero where no write reaches.
bool byte_as_the_save_left_it(const JournalContents& journal, off_t offset, char byte)
{
    for (const SavedRegion& region : journal.regions) {
        if (offset < region.offset || offset >= end_of(region)) continue;
        const auto at = static_cast<std::size_t>(offset - region.offset);
        if (byte == region.new_bytes[at]) return true;
        return at < region.old_bytes.size() ? byte == region.old_bytes[at] : byte == '\0';
    }
    return offset >= journal.file.size && byte == '\0';
}

// The data file stands as the save left it at some point, as far as the
// bytes the save writes and its length tell; the bytes it does not write
// are checked by the check sum once rolled back.
bool stands_as_the_save_left_it(const JournalContents& journal, const DataFileState& data)
{
    if (data.size < journal.file.size || data.size > size_after(journal)) return false;
    for (const SavedRegion& region : journal.regions) {
        const auto end = std::min<std::size_t>(static_cast<std::size_t>(end_of(region)), data.first_bytes.size());
        for (auto at = static_cast<std::size_t>(region.offset); at < end; ++at) {
            if (!byte_as_the_save_left_it(journal, static_cast<off_t>(at), data.first_bytes[at])) return false;
        }
    }
    const auto old_end = static_cast<std::size_t>(std::min<off_t>(journal.file.size, PHONE_BOOK_BYTES));
    for (std::size_t at = old_end; at < data.first_bytes.size(); ++at) {
        if (!byte_as_the_save_left_it(journal, static_cast<off_t>(at), data.first_bytes[at])) return false;
    }
    return true;
}

std::string_view without_trailing_zeros(std::string_view bytes)
{
    while (!bytes.empty() && bytes.back() == '\0') bytes.remove_suffix(1);
    return bytes;
}

JournalJudgement judged(JournalKind kind, std::string reason) { return {kind, {}, std::move(reason)}; }

}  // namespace

std::string journal_path_for(const std::string& data_path) { return data_path + std::string(JOURNAL_SUFFIX); }

off_t size_after(const JournalContents& journal)
{
    off_t size = journal.file.size;
    for (const SavedRegion& region : journal.regions) size = std::max(size, end_of(region));
    return size;
}

DataFileTie tie_of(const DataFileState& data)
{
    return DataFileTie{data.device, data.inode, data.size, check_sum(data.first_bytes)};
}

JournalContents journal_for(const DataFileState& data, const std::vector<FileWrite>& writes)
{
    JournalContents journal{tie_of(data), {}};
    const auto known = static_cast<off_t>(data.first_bytes.size());
    for (const FileWrite& write : writes) {
        const off_t end = std::min<off_t>(known, write.offset + static_cast<off_t>(write.bytes.size()));
        std::string overwritten;
        if (write.offset < end)
            overwritten = data.first_bytes.substr(static_cast<std::size_t>(write.offset),
                                                  static_cast<std::size_t>(end - write.offset));
        journal.regions.push_back(SavedRegion{write.offset, std::move(overwritten), write.bytes});
    }
    return journal;
}

std::string journal_bytes(const JournalContents& contents)
{
    std::string bytes = journal_head(contents.file);
    for (const SavedRegion& region : contents.regions) {
        bytes += std::string(REGION_WORD) + std::to_string(region.offset) + " " +
                 std::to_string(region.old_bytes.size()) + " " + std::to_string(region.new_bytes.size()) + "\n" +
                 region.old_bytes + "\n" + region.new_bytes + "\n";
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
        if (!region) return failure("it holds a damaged write");
        contents.regions.push_back(std::move(*region));
    }
    return contents;
}

JournalJudgement judge_journal(std::string_view bytes, const DataFileState& data)
{
    const auto parsed = parse_journal(bytes);
    if (!parsed) {
        for (const EarlierJournal& earlier : EARLIER_JOURNALS) {
            if (bytes.starts_with(earlier.magic_line))
                return judged(JournalKind::OF_AN_EARLIER_VERSION, std::string(earlier.reason));
        }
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
    if (!writes_fit(journal))
        return judged(JournalKind::NOT_A_JOURNAL, "is not a save journal: its writes do not fit the file it names");
    const std::string later = "belongs to this phone book as it stood before later changes";
    if (!stands_as_the_save_left_it(journal, data)) return judged(JournalKind::OF_AN_EARLIER_STATE, later);
    // A save only ever lengthens the file; the rollback must give back what
    // the journal was written for.
    std::string rolled_back = data.first_bytes;
    const auto old_known = static_cast<std::size_t>(std::min<off_t>(journal.file.size, PHONE_BOOK_BYTES));
    if (rolled_back.size() < old_known) return judged(JournalKind::OF_AN_EARLIER_STATE, later);
    for (const SavedRegion& region : journal.regions) {
        if (region.old_bytes.empty()) continue;  // a write beyond the old length, cut off below
        rolled_back.replace(static_cast<std::size_t>(region.offset), region.old_bytes.size(), region.old_bytes);
    }
    rolled_back.resize(old_known);
    if (check_sum(rolled_back) != journal.file.contents_check) return judged(JournalKind::OF_AN_EARLIER_STATE, later);
    return {JournalKind::WHOLE, journal, ""};
}

}  // namespace qlkp::phonebook
