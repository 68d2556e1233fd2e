// Converting entries to record slots, with the problems and changes on the
// way, and stored records back to UTF-8.
#include "formats/record_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <variant>

#include "charset/cp437.h"
#include "charset/transliteration.h"
#include "charset/utf8.h"
#include "charset/visible_text.h"
#include "formats/text_tools.h"
#include "phonebook/name_match.h"

namespace qlkp::exchange {

using phonebook::FIELD_OFFSETS;
using phonebook::FIELD_WIDTHS;
using phonebook::RecordSlot;

namespace {

constexpr const char* FIELD_NAMES[] = {"first name", "last name", "phone"};

// The most of a person's name that a message quotes.
constexpr std::size_t MAX_WHO_CHARACTERS = 40;

// The code page 437 byte of a character, when a field may hold it.
std::optional<char> text_byte_of(char32_t c)
{
    const auto byte = charset::unicode_to_cp437(c);
    if (!byte || !phonebook::is_storable_field_byte(*byte)) return std::nullopt;
    return static_cast<char>(*byte);
}

bool is_combining_mark(char32_t c) { return c >= 0x300 && c <= 0x36F; }

// A letter and a following accent as the one letter the code page has.
std::u32string composed_text(const std::u32string& text)
{
    std::u32string out;
    for (const char32_t c : text) {
        if (is_combining_mark(c) && !out.empty()) {
            if (const auto letter = charset::composed(out.back(), c)) {
                out.back() = *letter;
                continue;
            }
        }
        out.push_back(c);
    }
    return out;
}

std::string code_point_of(char32_t c)
{
    char text[16];
    std::snprintf(text, sizeof text, "U+%04X", static_cast<unsigned>(c));
    return text;
}

std::string utf8_of(char32_t c) { return charset::encode_utf8(std::u32string_view(&c, 1)); }

// A value from the input as a message quotes it: a short piece, its
// control characters visible.
std::string quoted(std::string_view text) { return "\"" + charset::visible_text(cut_for_message(text)) + "\""; }

// The code page 437 text bytes of a replacement; nullopt when one of its
// characters is not such text (no replacement is, as the tests check over
// the whole table, but a field never gets a byte it cannot hold).
std::optional<std::string> text_bytes_of(std::u32string_view replacement)
{
    std::string bytes;
    for (const char32_t c : replacement) {
        const auto byte = text_byte_of(c);
        if (!byte) return std::nullopt;
        bytes += *byte;
    }
    return bytes;
}

// Who an entry is about as it names them: its names as read.
std::string who_of(const ImportedEntry& entry)
{
    const std::string& first = entry.fields[FIRST_NAME];
    const std::string& last = entry.fields[LAST_NAME];
    return cut_for_message(first.empty() || last.empty() ? first + last : first + " " + last, MAX_WHO_CHARACTERS);
}

// Whether c is a letter of a script code page 437 lacks, as far as a
// message needs to tell letters from other signs (emoji, symbols).
bool is_letter(char32_t c)
{
    struct Range {
        char32_t first;
        char32_t last;
    };
    // Latin, Greek, Cyrillic, the scripts of Asia and Africa and the East
    // Asian syllables and ideographs.
    static constexpr Range LETTERS[] = {{0x0100, 0x02AF}, {0x0370, 0x1FFF}, {0x2C00, 0x2DFF},
                                        {0x3040, 0x9FFF}, {0xA000, 0xD7FF}, {0xF900, 0xFAFF}};
    return std::any_of(std::begin(LETTERS), std::end(LETTERS),
                       [c](const Range& range) { return c >= range.first && c <= range.last; }) &&
           !is_combining_mark(c);
}

// What a field holds that the code page lacks, for its one message.
std::string lacking_text(const std::vector<char32_t>& lacking)
{
    std::vector<char32_t> seen;
    std::copy_if(lacking.begin(), lacking.end(), std::back_inserter(seen),
                 [](char32_t c) { return !charset::shows_nothing(c); });
    if (seen.empty() && lacking.size() == 1)
        return code_point_of(lacking.front()) + ", which shows nothing and which code page 437 lacks";
    if (seen.empty()) return "characters that show nothing, which code page 437 lacks";
    if (seen.size() == 1)
        return quoted(utf8_of(seen.front())) + " (" + code_point_of(seen.front()) + "), which code page 437 lacks";
    return std::string(std::all_of(seen.begin(), seen.end(), is_letter) ? "letters" : "characters") +
           " code page 437 lacks";
}

// A field's text in the code page: each character it holds, else its
// replacement with --transliterate; the characters it lacks, once each.
struct FieldText {
    std::string bytes;
    std::u32string text;            // what bytes show, in Unicode
    std::vector<char32_t> lacking;  // in their order, each once
    bool replaceable = true;        // every one it lacks has a replacement
    bool replaced = false;          // --transliterate replaced one that shows (others are dropped unsaid)
};

FieldText field_text(const std::u32string& input, ConversionOptions options)
{
    FieldText out;
    for (const char32_t c : composed_text(input)) {
        if (const auto byte = text_byte_of(c)) {
            out.bytes += *byte;
            out.text += c;
            continue;
        }
        const auto nearest = charset::nearest_cp437_text(c);
        const auto replacement = nearest ? text_bytes_of(*nearest) : std::nullopt;
        if (replacement && options.transliterate) {
            out.bytes += *replacement;
            out.text += *nearest;
            out.replaced = out.replaced || !charset::shows_nothing(c);
            continue;
        }
        out.replaceable = out.replaceable && replacement;
        if (std::find(out.lacking.begin(), out.lacking.end(), c) == out.lacking.end()) out.lacking.push_back(c);
    }
    return out;
}

// One field's code page 437 bytes, filling problems and changes: one
// message a field.
std::string field_bytes(const ImportedEntry& entry, int field, ConversionOptions options, Conversion& out)
{
    const int line = entry.lines[static_cast<std::size_t>(field)];
    const std::string name = FIELD_NAMES[field];
    const std::string& input = entry.fields[static_cast<std::size_t>(field)];
    const auto decoded = charset::decode_utf8(input);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) {
        out.problems.push_back({line, "the " + name + " is not valid UTF-8"});
        return {};
    }
    FieldText text = field_text(std::get<std::u32string>(decoded), options);
    if (!text.lacking.empty()) {
        const bool would_help = text.replaceable && !options.transliterate;
        out.problems.push_back({line, "the " + name + " holds " + lacking_text(text.lacking) +
                                          (would_help ? " (see --transliterate)" : "")});
    } else if (text.replaced) {
        out.changes.push_back(
            {line, "the " + name + " " + quoted(input) + " became " +
                       quoted(std::string(without_trailing_blanks(charset::encode_utf8(text.text))))});
    }
    std::string bytes(without_trailing_blanks(text.bytes));
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    if (bytes.size() > width) {
        // A number cut short is another number: it is never cut.
        if (options.truncate && field != PHONE) {
            out.changes.push_back(
                {line, "the " + name + " " + quoted(input) + " was cut to " + std::to_string(width) + " characters"});
        } else {
            out.problems.push_back({line, "the " + name + " " + quoted(input) + " is " + std::to_string(bytes.size()) +
                                              " characters long, more than " + std::to_string(width) +
                                              (field == PHONE ? "" : " (see --truncate)")});
        }
        bytes.resize(width);  // the slot holds no more, refused or not
    }
    return bytes;
}

std::string stored_text(const RecordSlot& slot, int field)
{
    const char* start = slot.data() + FIELD_OFFSETS[static_cast<std::size_t>(field)];
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    return std::string(without_trailing_blanks(std::string_view(start, ::strnlen(start, width))));
}

}  // namespace

Conversion convert_entries(const std::vector<ImportedEntry>& entries, ConversionOptions options)
{
    Conversion out;
    for (const ImportedEntry& entry : entries) {
        RecordSlot slot;
        slot.fill(phonebook::FILL_BLANK);
        const std::size_t problems_before = out.problems.size();
        const std::size_t changes_before = out.changes.size();
        for (int field = 0; field < phonebook::FORM_FIELDS; ++field) {
            const std::string bytes = field_bytes(entry, field, options, out);
            std::copy(bytes.begin(), bytes.end(), slot.begin() + FIELD_OFFSETS[static_cast<std::size_t>(field)]);
        }
        const std::string who = who_of(entry);
        for (std::size_t i = problems_before; i < out.problems.size(); ++i) out.problems[i].who = who;
        for (std::size_t i = changes_before; i < out.changes.size(); ++i) out.changes[i].who = who;
        out.slots.push_back(slot);
    }
    if (!out.problems.empty()) out.slots.clear();
    return out;
}

ExportedEntry exported_entry(phonebook::RecordNumber number, const RecordSlot& slot)
{
    ExportedEntry entry{number, {}};
    for (int field = 0; field < phonebook::FORM_FIELDS; ++field) {
        std::string& text = entry.fields[static_cast<std::size_t>(field)];
        for (const char byte : stored_text(slot, field))
            charset::append_utf8(text, charset::cp437_to_unicode(static_cast<std::uint8_t>(byte)));
    }
    return entry;
}

bool is_blank(const ExportedEntry& entry)
{
    return std::all_of(entry.fields.begin(), entry.fields.end(), [](const std::string& f) { return f.empty(); });
}

bool matches_prefix(const RecordSlot& slot, std::string_view prefix)
{
    return phonebook::name_begins_with({slot.data() + FIELD_OFFSETS[0], phonebook::FIRST_NAME_WIDTH},
                                       {slot.data() + FIELD_OFFSETS[1], phonebook::LAST_NAME_WIDTH}, prefix);
}

std::optional<std::string> cp437_bytes_of(std::string_view utf8)
{
    const auto decoded = charset::decode_utf8(utf8);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) return std::nullopt;
    return text_bytes_of(composed_text(std::get<std::u32string>(decoded)));
}

RecordSlot canonical_slot(const RecordSlot& slot)
{
    RecordSlot out;
    out.fill(phonebook::FILL_BLANK);
    for (int field = 0; field < phonebook::FORM_FIELDS; ++field) {
        const auto offset = static_cast<std::size_t>(phonebook::FIELD_OFFSETS[static_cast<std::size_t>(field)]);
        const auto width = static_cast<std::size_t>(phonebook::FIELD_WIDTHS[static_cast<std::size_t>(field)]);
        std::size_t length = ::strnlen(slot.data() + offset, width);
        while (length > 0 && slot[offset + length - 1] == phonebook::FILL_BLANK) --length;
        std::copy_n(slot.begin() + static_cast<std::ptrdiff_t>(offset), length,
                    out.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    return out;
}

}  // namespace qlkp::exchange
