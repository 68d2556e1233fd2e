// Converting entries to record slots, with the problems and changes on the
// way, and stored records back to UTF-8.
#include "exchange/record_conversion.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <variant>

#include "charset/cp437.h"
#include "charset/transliteration.h"
#include "charset/utf8.h"
#include "charset/visible_text.h"
#include "exchange/text_tools.h"
#include "phonebook/name_match.h"

namespace qlkp::exchange {

using phonebook::FIELD_OFFSETS;
using phonebook::FIELD_WIDTHS;
using phonebook::RecordSlot;

namespace {

// Turns imported UTF-8 entries into fixed-width code page 437 slots, and stored slots back into
// UTF-8. On the way in, field_bytes decodes a field, joins letters with their accents, maps each
// character to a byte, drops trailing blanks and then checks the width; convert_entries copies the
// result into a blank-filled slot. Problems and changes gather in one Conversion shared by all
// entries, and a single problem withholds every slot. On the way out, each field ends at its first
// zero byte and loses its trailing blanks.
constexpr const char* FIELD_NAMES[] = {"first name", "last name", "phone"};

// The most of a person's name that a message quotes.
constexpr std::size_t MAX_WHO_CHARACTERS = 40;

// The code page 437 byte of a character, when a field may hold it.
std::optional<char> text_byte_of(char32_t c)
{
    const auto byte = charset::unicode_to_cp437(c);
    // A character can have a code page byte and still be refused, when a field may not store that
    // byte.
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
            // The joined letter replaces the last one in out, so a second accent is tried against
            // the result. An accent that joins with nothing stays a character of its own, and
            // field_bytes looks it up by itself.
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

// One field's code page 437 bytes, filling problems and changes.
std::string field_bytes(const ImportedEntry& entry, int field, ConversionOptions options, Conversion& out)
{
    const int line = entry.lines[static_cast<std::size_t>(field)];
    const std::string name = FIELD_NAMES[field];
    const auto decoded = charset::decode_utf8(entry.fields[static_cast<std::size_t>(field)]);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) {
        out.problems.push_back({line, "the " + name + " is not valid UTF-8"});
        return {};
    }
    std::string bytes;
    for (const char32_t c : composed_text(std::get<std::u32string>(decoded))) {
        if (const auto byte = text_byte_of(c)) {
            bytes += *byte;
            continue;
        }
        const auto nearest = options.transliterate ? charset::nearest_cp437_text(c) : std::nullopt;
        const auto replacement = nearest ? text_bytes_of(*nearest) : std::nullopt;
        if (!replacement) {
            out.problems.push_back({line, "the " + name + " holds " + quoted(utf8_of(c)) + " (" + code_point_of(c) +
                                              "), which code page 437 lacks" +
                                              (options.transliterate ? "" : " (see --transliterate)")});
            // The loop goes on after a problem, so one run reports each character that has to be
            // corrected, not just the first.
            continue;
        }
        bytes += *replacement;
        out.changes.push_back(
            {line, quoted(utf8_of(c)) + " in the " + name + " became " + quoted(charset::encode_utf8(*nearest))});
    }
    // Blanks go before the width is checked, so a value too long only by its trailing blanks is
    // neither refused nor cut.
    bytes = std::string(without_trailing_blanks(bytes));
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    // One byte is one character in code page 437, so this counts characters after replacement: a
    // character replaced by two takes two places.
    if (bytes.size() > width) {
        const std::string text = entry.fields[static_cast<std::size_t>(field)];
        if (options.truncate) {
            out.changes.push_back(
                {line, "the " + name + " " + quoted(text) + " was cut to " + std::to_string(width) + " characters"});
        } else {
            out.problems.push_back({line, "the " + name + " " + quoted(text) + " is " + std::to_string(bytes.size()) +
                                              " characters long, more than " + std::to_string(width) +
                                              " (see --truncate)"});
        }
        bytes.resize(width);  // the slot holds no more, refused or not
    }
    return bytes;
}

std::string stored_text(const RecordSlot& slot, int field)
{
    const char* start = slot.data() + FIELD_OFFSETS[static_cast<std::size_t>(field)];
    const auto width = static_cast<std::size_t>(FIELD_WIDTHS[static_cast<std::size_t>(field)]);
    // A field that fills its width has no zero byte to end it, so the search stops at width.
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
        // The cast to an unsigned byte keeps values from 0x80 up from turning negative where char
        // is signed.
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
    // Both names are passed at full width, untrimmed, so the blanks behind a short name can take
    // part in the match; the phone is not looked at.
    return phonebook::name_begins_with({slot.data() + FIELD_OFFSETS[0], phonebook::FIRST_NAME_WIDTH},
                                       {slot.data() + FIELD_OFFSETS[1], phonebook::LAST_NAME_WIDTH}, prefix);
}

std::optional<std::string> cp437_bytes_of(std::string_view utf8)
{
    const auto decoded = charset::decode_utf8(utf8);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) return std::nullopt;
    // Accents are joined first, as for imported fields, but nothing is transliterated or cut, and
    // one unmappable character gives no result.
    return text_bytes_of(composed_text(std::get<std::u32string>(decoded)));
}

}  // namespace qlkp::exchange
