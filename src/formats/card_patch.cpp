// Cards read as the import reads them, with the byte ranges of their
// content lines, and rewritten line by line where qlkp's fields changed.
#include "formats/card_patch.h"

#include <algorithm>
#include <variant>

#include "charset/utf8.h"
#include "formats/record_conversion.h"
#include "formats/tel_uri.h"
#include "formats/text_tools.h"
#include "formats/vcard_lines.h"
#include "formats/vcard_reader.h"

namespace qlkp::exchange {

using phonebook::RecordSlot;

namespace {

constexpr std::size_t FOLD_OCTETS = 75;
constexpr std::string_view VERSION_2_1 = "2.1";
constexpr std::string_view VERSION_4_0 = "4.0";
// Components of N: family, given, additional, prefixes, suffixes.
constexpr std::size_t NAME_COMPONENTS = 5;

struct Property {
    const ContentLine* at = nullptr;
    std::string written_name;  // group and name as written
    std::string name;          // upper case, without the group
    std::vector<Parameter> parameters;
    std::string value;
};

struct CardLines {
    std::vector<ContentLine> lines;
    std::vector<Property> properties;  // of the first card, not of cards inside it
    const ContentLine* begin = nullptr;
    const ContentLine* end = nullptr;
    std::string line_end = "\r\n";
};

// The first line end of the card, CRLF when it has none.
std::string line_end_of(std::string_view card)
{
    const std::size_t at = card.find_first_of("\r\n");
    if (at == std::string_view::npos) return "\r\n";
    return std::string(card.substr(at, card.compare(at, 2, "\r\n") == 0 ? 2 : 1));
}

std::optional<Property> property_of(const ContentLine& line)
{
    if (!line.has_colon) return std::nullopt;
    PropertyHead head = parse_head(line.head);
    return Property{&line, std::move(head.written_name), std::move(head.name), std::move(head.parameters), line.value};
}

bool is_card_boundary(const Property& property, std::string_view name)
{
    return exchange::is_card_boundary(property.name, property.value, name);
}

// The lines of the card and the properties of the first card in it, found
// as the reader finds them.
void read_card_lines(std::string_view card, CardLines& out)
{
    const std::size_t bom = card.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    out.lines = content_lines(card.substr(bom));
    for (ContentLine& line : out.lines) {
        line.begin += bom;
        line.end += bom;
    }
    out.line_end = line_end_of(card);
    int nested = 0;
    for (const ContentLine& line : out.lines) {
        const std::optional<Property> property = property_of(line);
        if (!property) continue;
        if (!out.begin) {
            if (is_card_boundary(*property, "BEGIN")) out.begin = &line;
            continue;
        }
        if (is_card_boundary(*property, "BEGIN")) {
            ++nested;
        } else if (is_card_boundary(*property, "END")) {
            if (nested == 0) {
                out.end = &line;
                return;
            }
            --nested;
        } else if (nested == 0) {
            out.properties.push_back(*property);
        }
    }
}

const Property* first_property(const CardLines& card, std::string_view name)
{
    for (const Property& property : card.properties) {
        if (property.name == name) return &property;
    }
    return nullptr;
}

// An ENCODING or CHARSET parameter, or a bare encoding as vCard 2.1 writes it.
bool is_encoding_parameter(const Parameter& parameter)
{
    return parameter.name == "ENCODING" || parameter.name == "CHARSET";
}

// The value in UTF-8, escapes kept; none when the reader could not read it.
std::optional<std::string> decoded_value(const Property& property)
{
    auto decoded = decode_value(property.name, property.parameters, property.value);
    if (!decoded) return std::nullopt;
    return std::move(*decoded);
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// UTF-8 text as Latin-1 bytes; none when it holds a character Latin-1 lacks.
std::optional<std::string> latin1_of(std::string_view utf8)
{
    const auto decoded = charset::decode_utf8(utf8);
    if (std::holds_alternative<charset::InvalidUtf8>(decoded)) return std::nullopt;
    std::string bytes;
    for (const char32_t c : std::get<std::u32string>(decoded)) {
        if (c > 0xFF) return std::nullopt;
        bytes += static_cast<char>(c);
    }
    return bytes;
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80; }

// The rules of one vCard version for the lines written into a card.
class VersionRules {
public:
    VersionRules(std::string version, std::string line_end)
        : version_(std::move(version)), line_end_(std::move(line_end))
    {
    }

    // Text escaped as the version escapes it: 2.1 has no lists, so only the
    // backslash and the semicolon.
    std::string escaped(std::string_view text) const
    {
        std::string out;
        for (const char c : text) {
            if (c == '\\' || c == ';' || (c == ',' && !is_2_1())) out += '\\';
            out += c;
        }
        return out;
    }

    // A whole content line with its line end; folded at 75 octets but in
    // vCard 2.1, where a fold would add a blank to the value.
    std::string line(std::string_view content) const
    {
        if (is_2_1()) return std::string(content) + line_end_;
        std::string out;
        std::size_t room = FOLD_OCTETS;
        while (content.size() > room) {
            std::size_t cut = room;
            while (cut > 0 && is_continuation_byte(content[cut])) --cut;
            if (cut == 0) cut = room;  // no character starts in reach: bytes that are not UTF-8, cut anywhere
            out.append(content.substr(0, cut));
            out.append(line_end_);
            out.push_back(' ');
            content.remove_prefix(cut);
            room = FOLD_OCTETS - 1;
        }
        return out.append(content).append(line_end_);
    }

    // The property as written with value (UTF-8, escaped) and, when given,
    // its VALUE parameter set to value_type. vCard 3.0 and 4.0 write it as
    // UTF-8 text, without the encodings and character sets of its line;
    // vCard 2.1 in the encoding and character set its line had, in
    // quoted-printable where it would be 8-bit text otherwise, and naming
    // the character set UTF-8 where the line's cannot hold the value.
    std::string rewritten(const Property& property, std::string_view value,
                          std::optional<std::string_view> value_type = std::nullopt) const
    {
        if (is_2_1()) return rewritten_2_1(property, value);
        std::string content = property.written_name;
        bool value_type_written = false;
        for (const Parameter& parameter : property.parameters) {
            if (is_encoding_parameter(parameter)) continue;
            if (value_type && parameter.name == "VALUE") {
                if (!value_type_written) content += ";VALUE=" + std::string(*value_type);
                value_type_written = true;
                continue;
            }
            content += ";" + parameter.written;
        }
        if (value_type && !value_type_written) content += ";VALUE=" + std::string(*value_type);
        return line(content + ":" + std::string(value));
    }

    std::string new_line(std::string_view name, std::string_view value) const
    {
        return rewritten(Property{nullptr, std::string(name), {}, {}, {}}, value);
    }

    std::string home_phone_line(std::string_view value) const
    {
        if (is_2_1()) return new_line("TEL;HOME", value);
        if (version_ == VERSION_4_0) return new_line("TEL;TYPE=home;VALUE=text", value);
        return new_line("TEL;TYPE=HOME", value);
    }

    bool is_2_1() const { return version_ == VERSION_2_1; }

private:
    std::string rewritten_2_1(const Property& property, std::string_view value) const
    {
        const std::string encoding = encoding_of(property.parameters);
        const bool quoted_printable = encoding == "QUOTED-PRINTABLE" || (!is_ascii(value) && encoding != "8BIT");
        const std::string charset = upper_case(trimmed(parameter_value(property.parameters, "CHARSET")));
        std::string bytes(value);
        bool charset_holds = false;
        if (is_latin1_charset(charset)) {
            const auto latin1 = latin1_of(value);
            charset_holds = latin1.has_value();
            if (latin1) bytes = *latin1;
        } else if (!charset.empty()) {
            charset_holds = is_utf8_charset(charset) && (charset != "US-ASCII" || is_ascii(value));
        }
        std::string content = property.written_name;
        for (const Parameter& parameter : property.parameters) {
            const bool kept = parameter.name == "CHARSET"    ? charset_holds
                              : parameter.name == "ENCODING" ? encoding == "8BIT" || quoted_printable
                                                             : true;
            if (kept && (parameter.name != "ENCODING" || upper_case(trimmed(parameter.value)) == encoding))
                content += ";" + parameter.written;
        }
        if (!charset_holds && !is_ascii(bytes)) content += ";CHARSET=UTF-8";
        if (quoted_printable && encoding != "QUOTED-PRINTABLE") content += ";ENCODING=QUOTED-PRINTABLE";
        content += ':';
        if (!quoted_printable) return content + bytes + line_end_;
        return soft_broken(content, encode_quoted_printable(bytes));
    }

    // A quoted-printable line broken with soft line breaks ("=" at a line's
    // end) to keep lines within 76 octets, never inside an =XX.
    std::string soft_broken(std::string head, std::string_view encoded) const
    {
        std::string out = std::move(head);
        std::size_t line_length = out.size();
        while (line_length + encoded.size() > FOLD_OCTETS + 1) {
            std::size_t cut = line_length < FOLD_OCTETS ? FOLD_OCTETS - line_length : 1;
            if (cut >= 1 && encoded[cut - 1] == '=')
                cut -= 1;
            else if (cut >= 2 && encoded[cut - 2] == '=')
                cut -= 2;
            if (cut == 0) cut = std::min<std::size_t>(3, encoded.size());
            out.append(encoded.substr(0, cut)).append("=").append(line_end_);
            encoded.remove_prefix(cut);
            line_length = 0;
        }
        return out.append(encoded).append(line_end_);
    }

    std::string version_;
    std::string line_end_;
};

// A change to the card's bytes: begin to end replaced by text; an insertion
// where begin and end are equal.
struct Edit {
    std::size_t begin;
    std::size_t end;
    std::string text;
};

std::string with_edits(std::string_view card, std::vector<Edit> edits)
{
    std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) {
        if (a.begin != b.begin) return a.begin < b.begin;
        return (a.begin == a.end) && (b.begin != b.end);  // an insertion before a replacement there
    });
    std::string out;
    std::size_t at = 0;
    for (const Edit& edit : edits) {
        out.append(card.substr(at, edit.begin - at));
        out.append(edit.text);
        at = edit.end;
    }
    out.append(card.substr(at));
    return out;
}

std::string field_bytes(const RecordSlot& slot, int field)
{
    const auto i = static_cast<std::size_t>(field);
    return std::string(slot.data() + phonebook::FIELD_OFFSETS[i],
                       static_cast<std::size_t>(phonebook::FIELD_WIDTHS[i]));
}

bool field_changed(const RecordSlot& from, const RecordSlot& to, int field)
{
    return field_bytes(from, field) != field_bytes(to, field);
}

std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

enum class ClearedPhone { REMOVE_LINE, EMPTY_VALUE };

// What a patch works from: the card, how it reads, and the record it is to hold.
struct PatchInput {
    std::string_view card;
    const CardLines& lines;
    const ImportedEntry& entry;
    const RecordSlot& from;
    const RecordSlot& to;
    std::array<std::string, 3> fields;  // to, in UTF-8
    const VersionRules& rules;
    std::string_view rev;
};

// Where lines about the name go when the card has none: after VERSION.
std::size_t name_insertion_point(const CardLines& lines)
{
    if (const Property* version = first_property(lines, "VERSION")) return version->at->end;
    return lines.begin->end;
}

// The first name is N's given names and its middle names: the middle
// names are kept where the first name still ends in them (Jon for John in
// "John Quinlan") and the given names where it still begins with them
// ("John Q."); otherwise the first name becomes the given names.
void set_first_name(std::vector<std::string>& components, std::string_view first_name, const VersionRules& rules)
{
    const bool has_lists = !rules.is_2_1();
    const std::string given = name_component(components, 1, has_lists);
    const std::string middle = name_component(components, 2, has_lists);
    if (!middle.empty()) {
        const std::string tail = " " + middle;
        if (first_name.size() > tail.size() && first_name.ends_with(tail)) {
            components[1] = rules.escaped(first_name.substr(0, first_name.size() - tail.size()));
            return;
        }
        const std::string head = given + " ";
        if (!given.empty() && first_name.size() > head.size() && first_name.starts_with(head)) {
            components[2] = rules.escaped(first_name.substr(head.size()));
            return;
        }
    }
    components[1] = rules.escaped(first_name);
    components[2].clear();
}

// The whole name as FN writes it: prefixes, given, middle and family
// names, suffixes ("Dr. John Quinlan Public Jr.").
std::string full_name(const std::vector<std::string>& components, bool has_lists)
{
    return joined_nonempty({name_component(components, 3, has_lists), name_component(components, 1, has_lists),
                            name_component(components, 2, has_lists), name_component(components, 0, has_lists),
                            name_component(components, 4, has_lists)});
}

void edit_name(const PatchInput& in, std::vector<Edit>& edits)
{
    const Property* n = first_property(in.lines, "N");
    const bool from_n = n && in.entry.lines[FIRST_NAME] == n->at->line;
    std::vector<std::string> components;
    if (n) {
        if (auto value = decoded_value(*n)) components = split_unescaped(*value, ';');
    }
    if (components.size() < NAME_COMPONENTS) components.resize(NAME_COMPONENTS);
    if (!from_n || field_changed(in.from, in.to, LAST_NAME)) components[0] = in.rules.escaped(in.fields[LAST_NAME]);
    if (!from_n || field_changed(in.from, in.to, FIRST_NAME))
        set_first_name(components, in.fields[FIRST_NAME], in.rules);
    const std::string n_value = joined(components, ';');
    const std::string fn_value = in.rules.escaped(full_name(components, !in.rules.is_2_1()));
    std::size_t after_n = 0;
    if (n) {
        edits.push_back({n->at->begin, n->at->end, in.rules.rewritten(*n, n_value)});
        after_n = n->at->end;
    } else {
        after_n = name_insertion_point(in.lines);
        edits.push_back({after_n, after_n, in.rules.new_line("N", n_value)});
    }
    if (const Property* fn = first_property(in.lines, "FN"))
        edits.push_back({fn->at->begin, fn->at->end, in.rules.rewritten(*fn, fn_value)});
    else if (!in.rules.is_2_1())
        edits.push_back({after_n, after_n, in.rules.new_line("FN", fn_value)});
}

const Property* phone_property(const PatchInput& in)
{
    for (const Property& property : in.lines.properties) {
        if (property.name == "TEL" && property.at->line == in.entry.lines[PHONE]) return &property;
    }
    return nullptr;
}

// The TEL line rewritten for the record's phone: a number that was a tel:
// URI stays one where a URI can hold it, and is written as text otherwise.
std::string phone_line(const PatchInput& in, const Property& tel, ClearedPhone cleared)
{
    const std::string& phone = in.fields[PHONE];
    if (phone.empty() && cleared == ClearedPhone::REMOVE_LINE) return {};
    const auto old = decoded_value(tel);
    const bool was_uri = old && starts_with_ignoring_case(*old, "tel:");
    if (phone.empty()) return in.rules.rewritten(tel, was_uri ? old->substr(0, 4) : "");
    if (!was_uri) return in.rules.rewritten(tel, in.rules.escaped(phone));
    if (const auto uri = tel_uri_of(phone)) return in.rules.rewritten(tel, old->substr(0, 4) + uri->substr(4));
    return in.rules.rewritten(tel, in.rules.escaped(phone), "text");
}

void edit_phone(const PatchInput& in, ClearedPhone cleared, std::vector<Edit>& edits)
{
    const Property* tel = phone_property(in);
    const std::string& phone = in.fields[PHONE];
    if (tel) {
        edits.push_back({tel->at->begin, tel->at->end, phone_line(in, *tel, cleared)});
        return;
    }
    if (phone.empty()) return;
    std::size_t at = in.lines.end->begin;
    for (const Property& property : in.lines.properties) {
        if (property.name == "TEL") at = property.at->end;
    }
    edits.push_back({at, at, in.rules.home_phone_line(in.rules.escaped(phone))});
}

void edit_revision(const PatchInput& in, std::vector<Edit>& edits)
{
    if (const Property* rev = first_property(in.lines, "REV"))
        edits.push_back({rev->at->begin, rev->at->end, in.rules.rewritten(*rev, in.rev)});
    else
        edits.push_back({in.lines.end->begin, in.lines.end->begin, in.rules.new_line("REV", in.rev)});
}

std::string patched(const PatchInput& in, ClearedPhone cleared)
{
    std::vector<Edit> edits;
    if (field_changed(in.from, in.to, FIRST_NAME) || field_changed(in.from, in.to, LAST_NAME)) edit_name(in, edits);
    if (field_changed(in.from, in.to, PHONE)) edit_phone(in, cleared, edits);
    edit_revision(in, edits);
    return with_edits(in.card, std::move(edits));
}

std::string problem_text(const std::vector<InputProblem>& problems)
{
    if (problems.empty()) return "it cannot be read";
    return "line " + std::to_string(problems.front().line) + ": " + problems.front().message;
}

// A card of a group of contacts, which is no person: KIND:group, or the
// kind some servers and phones write in an extension.
bool is_group_card(const CardLines& lines)
{
    return std::any_of(lines.properties.begin(), lines.properties.end(), [](const Property& property) {
        return (property.name == "KIND" || property.name == "X-ADDRESSBOOKSERVER-KIND") &&
               lower_case(trimmed(property.value)) == "group";
    });
}

}  // namespace

CardReading read_card(std::string_view text, ConversionOptions options)
{
    CardReading out;
    CardLines lines;
    read_card_lines(text, lines);
    if (const Property* uid = first_property(lines, "UID")) out.uid = std::string(trimmed(uid->value));
    out.group = is_group_card(lines);
    if (out.group) return out;
    ReadResult read = read_vcards(text);
    if (!read.problems.empty()) {
        out.problems = std::move(read.problems);
        return out;
    }
    const int begin_line = lines.begin ? lines.begin->line : 1;
    if (read.entries.size() + static_cast<std::size_t>(read.skipped) > 1) {
        out.problems.push_back({begin_line, "the file holds more than one card"});
        return out;
    }
    if (read.entries.empty()) {
        out.problems.push_back(
            {begin_line, read.skipped > 0 ? "the card has neither a name nor a phone" : "the file holds no card"});
        return out;
    }
    Conversion conversion = convert_entries(read.entries, options);
    out.entry = read.entries.front();
    out.changes = std::move(conversion.changes);
    if (!conversion.problems.empty()) {
        out.problems = std::move(conversion.problems);
        return out;
    }
    out.slot = conversion.slots.front();
    return out;
}

Result<std::string> patch_card(std::string_view card, const RecordSlot& record, ConversionOptions options,
                               std::string_view rev)
{
    const CardReading reading = read_card(card, options);
    if (!reading.slot) return failure("the card cannot be held: " + problem_text(reading.problems));
    const RecordSlot to = canonical_slot(record);
    if (*reading.slot == to) return std::string(card);
    CardLines lines;
    read_card_lines(card, lines);
    if (!lines.begin || !lines.end) return failure("the card has no BEGIN:VCARD and END:VCARD");
    const Property* version = first_property(lines, "VERSION");
    const VersionRules rules(version ? std::string(trimmed(version->value)) : std::string(), lines.line_end);
    const PatchInput in{card, lines, *reading.entry, *reading.slot, to, exported_entry(0, to).fields, rules, rev};
    for (const ClearedPhone cleared : {ClearedPhone::REMOVE_LINE, ClearedPhone::EMPTY_VALUE}) {
        std::string out = patched(in, cleared);
        const CardReading check = read_card(out, options);
        if (check.slot && *check.slot == to) return out;
    }
    return failure("the card, rewritten, would not read back as the record");
}

}  // namespace qlkp::exchange
