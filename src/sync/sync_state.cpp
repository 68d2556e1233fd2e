// Reading and writing the sync state file, line by line.
#include "sync/sync_state.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "charset/hex_digits.h"

namespace qlkp::exchange {

using phonebook::RecordSlot;

namespace {

// Stands for an empty text in the UID and file name fields, and for no slot in the last field.
constexpr std::string_view NONE = "-";
constexpr char FIELD_SEPARATOR = ' ';
constexpr std::size_t FIELDS_PER_LINE = 4;

// The bytes written as they are. Space would split a field, a line feed would end the line and '%'
// starts an escape, so these are escaped, as are other control bytes and those above '~'.
bool is_plain_byte(unsigned char c) { return c > ' ' && c <= '~' && c != '%'; }

// Makes a text fit one field of a line, and decoded reverses it: "ann lee.vcf" becomes
// "ann%20lee.vcf".
std::string encoded(std::string_view text)
{
    if (text.empty()) return std::string(NONE);
    // A text that is itself "-" must be escaped, or it would read back as empty.
    if (text == NONE) return "%2D";
    std::string out;
    for (const char c : text) {
        // Through unsigned char, so that bytes from 0x80 up do not turn negative where char is
        // signed.
        const auto byte = static_cast<unsigned char>(c);
        if (is_plain_byte(byte)) {
            out += c;
            continue;
        }
        out += '%';
        charset::append_hex_byte(out, byte, charset::LOWER_HEX_DIGITS);
    }
    return out;
}

// None when the text is not well-formed: a raw byte that encoded would have escaped, or a '%'
// without two hex digits after it.
std::optional<std::string> decoded(std::string_view text)
{
    if (text == NONE) return std::string();
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (!is_plain_byte(static_cast<unsigned char>(text[i]))) {
            // Both digits must lie inside the text: "%41" passes with i at 0 and size 3, while
            // "%4" is refused.
            if (text[i] != '%' || i + 2 >= text.size()) return std::nullopt;
            const int high = charset::hex_value(text[i + 1]);
            const int low = charset::hex_value(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            out += static_cast<char>(high * 16 + low);
            // Skips the two digits; the loop's own step passes the '%'.
            i += 2;
            continue;
        }
        out += text[i];
    }
    return out;
}

// Two hex digits for each byte of the slot, blanks included, so a slot has one fixed length and
// slot_of can check it.
std::string slot_text(const std::optional<RecordSlot>& slot)
{
    if (!slot) return std::string(NONE);
    std::string out;
    for (const char c : *slot) {
        const auto byte = static_cast<unsigned char>(c);
        charset::append_hex_byte(out, byte, charset::LOWER_HEX_DIGITS);
    }
    return out;
}

// Two layers of optional: the outer is none when the text is malformed, the inner when the entry
// is well-formed but has no slot, as for a pairing not yet in step.
std::optional<std::optional<RecordSlot>> slot_of(std::string_view text)
{
    if (text == NONE) return std::optional<RecordSlot>();
    if (text.size() != 2 * static_cast<std::size_t>(phonebook::RECORD_SIZE)) return std::nullopt;
    RecordSlot slot{};
    for (std::size_t i = 0; i < slot.size(); ++i) {
        const int high = charset::hex_value(text[2 * i]);
        const int low = charset::hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        slot[i] = static_cast<char>(high * 16 + low);
    }
    // Wrapped explicitly, so that the result is a present slot in both layers.
    return std::optional<RecordSlot>(slot);
}

// Takes just one spelling of a number: "7" is read, while "07", "+7", "7x" and an empty text are
// refused.
std::optional<phonebook::RecordNumber> record_number_of(std::string_view text)
{
    if (text.empty() || text.size() > static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER_DIGITS) ||
        text.front() == '0')
        return std::nullopt;
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars stops at the first character that is no digit without calling it an error, so the
    // end has to be checked too.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    if (number < 1 || number > phonebook::MAX_RECORD_NUMBER) return std::nullopt;
    return static_cast<phonebook::RecordNumber>(number);
}

// Splits at each single space and drops nothing: "1  a" gives "1", "" and "a", so a doubled or
// trailing space changes the count and the line is refused. The views point into the line.
std::vector<std::string_view> fields_of(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find(FIELD_SEPARATOR, start);
        fields.push_back(line.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return fields;
        start = end + 1;
    }
}

std::string at_line(std::size_t line, std::string_view what)
{
    return "line " + std::to_string(line) + ": " + std::string(what);
}

}  // namespace

// A name must stay a single, visible entry of the directory: '/' would lead elsewhere, a leading
// '.' covers "." and ".." as well as hidden files, and a zero byte would end the name early in a
// system call. The suffix is not checked here.
bool is_card_file_name(std::string_view name)
{
    return !name.empty() && name.front() != '.' && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// Takes the whole text or fails at the first bad line, never returning part of a state. A heading
// with no lines after it is a valid, empty state.
Result<SyncState> parse_sync_state(std::string_view text)
{
    SyncState state;
    std::set<phonebook::RecordNumber> records;
    std::set<std::string> files;
    std::size_t line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const std::size_t end = text.find('\n');
        // sync_state_text ends its last line too, so a last line without a line feed is refused
        // even if its fields look whole.
        if (end == std::string_view::npos) return failure(at_line(line_number, "the line has no end (cut short?)"));
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        if (line_number == 1) {
            if (line != SYNC_STATE_HEADING)
                return failure(at_line(1, "not a qlkp-sync state of a version this program reads"));
            continue;
        }
        const std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() != FIELDS_PER_LINE)
            return failure(at_line(line_number, "not a record number, UID, file name and slot"));
        SyncStateEntry entry;
        const auto record = record_number_of(fields[0]);
        if (!record)
            return failure(at_line(line_number, "the record number is not one from 1 to " +
                                                    std::to_string(phonebook::MAX_RECORD_NUMBER)));
        entry.record = *record;
        auto uid = decoded(fields[1]);
        auto file = decoded(fields[2]);
        if (!uid) return failure(at_line(line_number, "the UID is not well-formed"));
        // Checked after decoding, since an escape such as "%2f" could bring in a '/' that the raw
        // field does not show.
        if (!file || !is_card_file_name(*file)) return failure(at_line(line_number, "the file name is not a card's"));
        const auto slot = slot_of(fields[3]);
        if (!slot) return failure(at_line(line_number, "the slot is not 130 hex digits"));
        entry.uid = std::move(*uid);
        entry.file = std::move(*file);
        entry.slot = *slot;
        // A record or a file belongs to one contact at most; a second entry for either would make
        // the pairing ambiguous. UIDs are not checked for this.
        if (!records.insert(entry.record).second)
            return failure(at_line(line_number, "record " + std::to_string(entry.record) + " is there twice"));
        if (!files.insert(entry.file).second)
            return failure(at_line(line_number, "the file " + entry.file + " is there twice"));
        state.entries.push_back(std::move(entry));
    }
    if (line_number == 0) return failure(at_line(1, "the file is empty"));
    return state;
}

// The inverse of parse_sync_state. Entry 3 with UID "ab12", file "ann lee.vcf" and no slot becomes
// the line "3 ab12 ann%20lee.vcf -".
std::string sync_state_text(const SyncState& state)
{
    // Pointers are sorted instead of entries, which leaves the caller's state as it is and copies
    // no strings. With distinct record numbers, the text does not depend on the order the entries
    // came in.
    std::vector<const SyncStateEntry*> entries;
    for (const SyncStateEntry& entry : state.entries) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(),
              [](const SyncStateEntry* a, const SyncStateEntry* b) { return a->record < b->record; });
    std::string out(SYNC_STATE_HEADING);
    out += '\n';
    for (const SyncStateEntry* entry : entries) {
        out += std::to_string(entry->record);
        out += FIELD_SEPARATOR;
        out += encoded(entry->uid);
        out += FIELD_SEPARATOR;
        out += encoded(entry->file);
        out += FIELD_SEPARATOR;
        out += slot_text(entry->slot);
        out += '\n';
    }
    return out;
}

}  // namespace qlkp::exchange
