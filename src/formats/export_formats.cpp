// Writing entries as vCard, CSV, plain text and tab-separated lines.
#include "formats/export_formats.h"

#include "phonebook/record_layout.h"

namespace qlkp::exchange {

namespace {

// Builds each output text in memory from entries whose fields 0, 1 and 2 are first name, last name
// and phone. For a card, values are escaped first and the finished content line is folded last, so
// that added backslashes count toward its length. The list formats go through the entries in the
// order given and keep no state between calls.
constexpr std::size_t FOLD_OCTETS = 75;
constexpr std::string_view CRLF = "\r\n";
constexpr std::string_view CSV_HEADING = "First Name,Last Name,Home Phone";
// "Last, First": both names at their widest and the comma between.
constexpr std::size_t NAME_COLUMN = phonebook::LAST_NAME_WIDTH + 2 + phonebook::FIRST_NAME_WIDTH;

// In UTF-8 every byte of a character after its first has the bits 10xxxxxx.
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

std::size_t characters_in(std::string_view utf8)
{
    std::size_t count = 0;
    for (const char c : utf8) count += is_continuation_byte(c) ? 0U : 1U;
    return count;
}

std::string csv_field(const std::string& text)
{
    // A blank at either end also needs quotes, since some CSV readers trim bare fields. A quote
    // inside is doubled: a"b becomes "a""b".
    const bool needs_quotes = text.find_first_of(",\"\r\n") != std::string::npos ||
                              (!text.empty() && (text.front() == ' ' || text.back() == ' '));
    if (!needs_quotes) return text;
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + "\"";
}

std::string display_name(const ExportedEntry& entry)
{
    const std::string& first = entry.fields[0];
    const std::string& last = entry.fields[1];
    if (first.empty() || last.empty()) return first + last;
    return first + " " + last;
}

}  // namespace

std::string escaped_vcard_text(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (c == '\\' || c == ',' || c == ';') out += '\\';
        out += c;
    }
    return out;
}

std::string folded_line(std::string_view line)
{
    std::string out;
    std::size_t room = FOLD_OCTETS;
    // The CRLF is not counted: 75 octets stay on one line, and 200 of ASCII become pieces of 75,
    // 74 and 51.
    while (line.size() > room) {
        // line[cut] would start the next piece, so the cut moves back while that is a continuation
        // byte. A two-byte letter at offsets 74 and 75 moves whole to the next line.
        std::size_t cut = room;
        while (cut > 0 && is_continuation_byte(line[cut])) --cut;
        out.append(line.substr(0, cut));
        out.append(CRLF);
        out.push_back(' ');
        line.remove_prefix(cut);
        room = FOLD_OCTETS - 1;  // the blank that starts a continuation line counts
    }
    out.append(line);
    out.append(CRLF);
    return out;
}

std::string vcard_of(const ExportedEntry& entry, std::string_view uid)
{
    std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\n";
    // The semicolons between the parts of N are added after escaping, so that one inside a name
    // does not split it.
    card += folded_line("N:" + escaped_vcard_text(entry.fields[1]) + ";" + escaped_vcard_text(entry.fields[0]) +
                        ";;;");
    // FN must be there; for an entry without names it stays empty.
    card += folded_line("FN:" + escaped_vcard_text(display_name(entry)));
    if (!entry.fields[2].empty()) card += folded_line("TEL;TYPE=HOME:" + escaped_vcard_text(entry.fields[2]));
    card += folded_line("UID:" + std::string(uid));
    card += "END:VCARD\r\n";
    return card;
}

std::string csv_of(const std::vector<ExportedEntry>& entries)
{
    std::string out(CSV_HEADING);
    out += CRLF;
    for (const ExportedEntry& entry : entries) {
        out += csv_field(entry.fields[0]) + "," + csv_field(entry.fields[1]) + "," + csv_field(entry.fields[2]);
        out += CRLF;
    }
    return out;
}

std::string text_line_of(const ExportedEntry& entry)
{
    const std::string& first = entry.fields[0];
    const std::string& last = entry.fields[1];
    std::string line = first.empty() || last.empty() ? last + first : last + ", " + first;
    if (!entry.fields[2].empty()) {
        // Characters are counted, not bytes, so that accented names line up. The min keeps the
        // unsigned subtraction from wrapping on a longer name; two blanks always remain.
        line.append(NAME_COLUMN - std::min(NAME_COLUMN, characters_in(line)) + 2, ' ');
        line += entry.fields[2];
    }
    return line + "\n";
}

std::string text_of(const std::vector<ExportedEntry>& entries)
{
    std::string out;
    for (const ExportedEntry& entry : entries) out += text_line_of(entry);
    return out;
}

std::string tsv_of(const std::vector<ExportedEntry>& entries)
{
    std::string out;
    for (const ExportedEntry& entry : entries)
        out += entry.fields[0] + '\t' + entry.fields[1] + '\t' + entry.fields[2] + '\n';
    return out;
}

}  // namespace qlkp::exchange
