// Fuzzing the save journal's parser and the judgement of a journal found
// beside a data file: any bytes as the journal, beside any data file of
// device 8 and inode 4242. What parses writes back to itself; a journal
// judged whole rolls back to exactly the file it was written for, beside a
// file no shorter than before the save and no longer than after it; and the
// journal of any save of the data file is judged whole beside it before the
// write, after it and torn anywhere, and never beside a later state.
// Links: qlkp_phonebook
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "phonebook/save_journal.h"

namespace {

using namespace qlkp::phonebook;

constexpr std::uint64_t DEVICE = 8;
constexpr std::uint64_t INODE = 4242;

DataFileState state_of(std::string_view bytes)
{
    return DataFileState{
        DEVICE, INODE, static_cast<off_t>(bytes.size()), std::string(bytes.substr(0, PHONE_BOOK_BYTES)), 0, 0600};
}

// The data file after the journal's rollback.
std::string rolled_back(const DataFileState& data, const JournalContents& journal)
{
    std::string bytes = data.first_bytes;
    for (const SavedRegion& region : journal.regions) {
        if (!region.old_bytes.empty())
            bytes.replace(static_cast<std::size_t>(region.offset), region.old_bytes.size(), region.old_bytes);
    }
    bytes.resize(std::min(static_cast<std::size_t>(journal.file.size), PHONE_BOOK_BYTES));
    return bytes;
}

bool judged_whole(const JournalContents& journal, std::string_view bytes)
{
    return judge_journal(journal_bytes(journal), state_of(bytes)).kind == JournalKind::WHOLE;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2 || size > 2 * JOURNAL_SIZE_LIMIT) return 0;
    // The first two bytes: the length of the data file, the rest of the
    // input after it being the journal.
    const std::string_view input(reinterpret_cast<const char*>(data) + 2, size - 2);
    const std::size_t split = std::min(
        {static_cast<std::size_t>(data[0] << 8 | data[1]), input.size(), PHONE_BOOK_BYTES});
    const DataFileState file = state_of(input.substr(0, split));
    const std::string_view journal = input.substr(split);

    const auto parsed = parse_journal(journal);
    if (parsed) {
        const auto again = parse_journal(journal_bytes(*parsed));
        if (!again || *again != *parsed) std::abort();
    }
    const JournalJudgement judgement = judge_journal(journal, file);
    if (judgement.kind == JournalKind::WHOLE) {
        if (!parsed || judgement.contents != *parsed) std::abort();
        if (tie_of(state_of(rolled_back(file, judgement.contents))) != judgement.contents.file) std::abort();
        if (file.size < judgement.contents.file.size || file.size > size_after(judgement.contents)) std::abort();
    } else if (judgement.kind != JournalKind::CUT_SHORT && judgement.reason.empty()) {
        std::abort();
    }

    // A save of the journal's bytes as a record at an offset the input
    // chooses, perhaps beyond the file's end (a hole of zeros before it).
    if (journal.empty()) return 0;
    const std::size_t offset = static_cast<unsigned char>(journal[0]) * 127 % (PHONE_BOOK_BYTES - 65);
    const FileWrite write{static_cast<off_t>(offset), std::string(journal.substr(0, 65))};
    const JournalContents own = journal_for(file, {write});
    std::string written = file.first_bytes;
    if (written.size() < offset + write.bytes.size()) written.resize(offset + write.bytes.size(), '\0');
    written.replace(offset, write.bytes.size(), write.bytes);
    // Before the write, after it, and torn: each byte old or new as the
    // input's bits say, the file's end anywhere between its old and new ends.
    if (!judged_whole(own, file.first_bytes) || !judged_whole(own, written)) std::abort();
    std::string torn = written;
    for (std::size_t i = 0; i < write.bytes.size(); ++i) {
        if ((static_cast<unsigned char>(journal[i]) & 1) == 0) continue;
        const std::size_t at = offset + i;
        torn[at] = at < file.first_bytes.size() ? file.first_bytes[at] : '\0';
    }
    const std::size_t old_end = file.first_bytes.size();
    if (torn.size() > old_end) torn.resize(old_end + split % (torn.size() - old_end + 1));
    if (!judged_whole(own, torn)) std::abort();
    // Later states: longer than the save makes it, or a written byte that is
    // neither the old one nor the new one.
    if (written.size() < PHONE_BOOK_BYTES && judged_whole(own, written + "x")) std::abort();
    const std::size_t at = offset + split % write.bytes.size();
    const char old_byte = at < old_end ? file.first_bytes[at] : '\0';
    char other = 'a';
    while (other == old_byte || other == write.bytes[at - offset]) ++other;
    std::string changed = written;
    changed[at] = other;
    if (judged_whole(own, changed)) std::abort();
    return 0;
}
