// Cards read as the import reads them, with the byte ranges of their
// content lines, and rewritten line by line where qlkp's fields changed.
#include "exchange/card_patch.h"

#include <algorithm>

#include "charset/utf8.h"
#include "exchange/sync_decision.h"
#include "exchange/text_tools.h"
#include "exchange/vcard_lines.h"
#include "exchange/vcard_reader.h"

namespace qlkp::exchange {

using phonebook::failure;
using phonebook::RecordSlot;

namespace {

// Skipped before the first line, so it belongs to no ContentLine and no edit touches it: a patched
// card keeps its mark.
constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// Counts the octets of one physical line without its line end, the blank that opens a folded line
// included.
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
    // Null until BEGIN is found; end stays null too when no END closes the first card. The edit
    // functions dereference both without asking.
    const ContentLine* begin = nullptr;
    const ContentLine* end = nullptr;
    // Taken from the first line end met, and used for each line written; CRLF stands when the card
    // has none.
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

// The first in card order, as a pointer into card; null when there is none.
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
    // Without the cast, bytes from 0x80 up are negative where char is signed and would pass as
    // ASCII.
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80; }

// The rules of one vCard version for the lines written into a card.
class VersionRules {
public:
    // An empty or unknown version is neither 2.1 nor 4.0: its lines are folded, its commas escaped
    // and its types written as TYPE=.
    VersionRules(std::string version, std::string line_end)
        : version_(std::move(version)), line_end_(std::move(line_end))
    {
    }

    // Text escaped as the version escapes it: 2.1 has no lists, so only the
    // backslash and the semicolon.
    std::string escaped(std::string_view text) const
    {
        // "a;b,c" becomes "a\;b,c" in 2.1 and "a\;b\,c" otherwise. Text must pass through here
        // once only, or its backslashes are doubled.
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
        // The first line takes 75 octets, later ones 74 after their blank: 150 ASCII octets go out
        // as 75, 74 and 1.
        std::size_t room = FOLD_OCTETS;
        while (content.size() > room) {
            // content[cut] would open the next line. While it is a continuation byte the cut moves
            // back, so that no UTF-8 character is split between two lines.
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

    // The property as written, less its encodings, with value: vCard 2.1
    // names the character set of a value that is not ASCII.
    std::string rewritten(const Property& property, std::string_view value) const
    {
        std::string content = property.written_name;
        for (const Parameter& parameter : property.parameters) {
            if (!is_encoding_parameter(parameter)) content += ";" + parameter.written;
        }
        if (is_2_1() && !is_ascii(value)) content += ";CHARSET=UTF-8";
        return line(content + ":" + std::string(value));
    }

    // The name may bring its own parameters, as home_phone_line does; the value must be escaped
    // already.
    std::string new_line(std::string_view name, std::string_view value) const
    {
        std::string content(name);
        if (is_2_1() && !is_ascii(value)) content += ";CHARSET=UTF-8";
        return line(content + ":" + std::string(value));
    }

    std::string home_phone_line(std::string_view value) const
    {
        if (is_2_1()) return new_line("TEL;HOME", value);
        // VALUE=text marks the number as plain text rather than a tel: URI.
        if (version_ == VERSION_4_0) return new_line("TEL;TYPE=home;VALUE=text", value);
        return new_line("TEL;TYPE=HOME", value);
    }

    bool is_2_1() const { return version_ == VERSION_2_1; }

private:
    std::string version_;
    std::string line_end_;
};

// A change to the card's bytes: begin to end replaced by text; an insertion
// where begin and end are equal.
struct Edit {
    // Offsets into the card before any edit, so edits can be collected in any order; the ranges
    // must not overlap.
    std::size_t begin;
    std::size_t end;
    std::string text;
};

// Copies the card up to each edit, adds the edit's text and goes on behind its range. On "ABCDEF",
// replacing 1 to 3 by "x" and inserting "y" at 3 gives "AxyDEF".
std::string with_edits(std::string_view card, std::vector<Edit> edits)
{
    // Stable, so insertions at one place keep the order they were added in. An insertion must
    // precede a replacement beginning there: otherwise at would already be past its begin, and the
    // length computed below would wrap around.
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

// Compares the full width of the field, filler included, so both slots must be filled in the same
// way; patch_card passes its record through canonical_slot first.
bool field_changed(const RecordSlot& from, const RecordSlot& to, int field)
{
    return field_bytes(from, field) != field_bytes(to, field);
}

std::string display_name(const std::array<std::string, 3>& fields)
{
    const std::string& first = fields[FIRST_NAME];
    const std::string& last = fields[LAST_NAME];
    // With one of the names empty the other stands alone, without a stray blank.
    if (first.empty() || last.empty()) return first + last;
    return first + " " + last;
}

// Empty parts keep their separators: "Doe" and four empty components give "Doe;;;;".
std::string joined(const std::vector<std::string>& parts, char separator)
{
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i > 0) out += separator;
        out += parts[i];
    }
    return out;
}

// What happens to the TEL line when the record has no phone any more. patch_card tries removing
// the line first, and keeps it with an empty value if that does not read back as the record.
enum class ClearedPhone { REMOVE_LINE, EMPTY_VALUE };

// What a patch works from: the card, how it reads, and the record it is to hold.
struct PatchInput {
    // Views and references only, but for fields: what they refer to must outlive the patching.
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

// Carries over what the record does not hold. With the first name changed to Jane,
// "Doe;John;Q;Dr.;" becomes "Doe;Jane;;Dr.;" and FN becomes "Jane Doe".
void edit_name(const PatchInput& in, std::vector<Edit>& edits)
{
    const Property* n = first_property(in.lines, "N");
    // Whether the first name was read from this N line. If not, its components say nothing about
    // the record, and both names are written even where only one changed.
    const bool from_n = n && in.entry.lines[FIRST_NAME] == n->at->line;
    std::vector<std::string> components;
    if (n) {
        if (auto value = decoded_value(*n)) components = split_unescaped(*value, ';');
    }
    // Short or unreadable values are filled up with empty components; those beyond the fifth are
    // kept.
    if (components.size() < NAME_COMPONENTS) components.resize(NAME_COMPONENTS);
    if (!from_n || field_changed(in.from, in.to, LAST_NAME)) components[0] = in.rules.escaped(in.fields[LAST_NAME]);
    if (!from_n || field_changed(in.from, in.to, FIRST_NAME)) {
        components[1] = in.rules.escaped(in.fields[FIRST_NAME]);
        // The additional names went with the old first name and would otherwise trail the new one.
        components[2].clear();
    }
    const std::string n_value = joined(components, ';');
    const std::string fn_value = in.rules.escaped(display_name(in.fields));
    // Where a new FN goes: right behind N. When N is new as well, both are insertions at the same
    // offset, and N comes first because it is added first.
    std::size_t after_n = 0;
    if (n) {
        edits.push_back({n->at->begin, n->at->end, in.rules.rewritten(*n, n_value)});
        after_n = n->at->end;
    } else {
        after_n = name_insertion_point(in.lines);
        edits.push_back({after_n, after_n, in.rules.new_line("N", n_value)});
    }
    // An FN already there is rewritten in any version; a missing one is added except in 2.1, which
    // does not require it.
    if (const Property* fn = first_property(in.lines, "FN"))
        edits.push_back({fn->at->begin, fn->at->end, in.rules.rewritten(*fn, fn_value)});
    else if (!in.rules.is_2_1())
        edits.push_back({after_n, after_n, in.rules.new_line("FN", fn_value)});
}

const Property* phone_property(const PatchInput& in)
{
    for (const Property& property : in.lines.properties) {
        // A card may have several TEL lines; only the one the entry's phone was read from is
        // changed.
        if (property.name == "TEL" && property.at->line == in.entry.lines[PHONE]) return &property;
    }
    return nullptr;
}

void edit_phone(const PatchInput& in, ClearedPhone cleared, std::vector<Edit>& edits)
{
    const Property* tel = phone_property(in);
    const std::string& phone = in.fields[PHONE];
    if (tel) {
        std::string prefix;
        // Keeps a URI a URI: the four characters are taken over as written, so "TEL:" stays in
        // capitals. An unreadable old value gives no prefix.
        if (auto old = decoded_value(*tel); old && starts_with_ignoring_case(*old, "tel:")) prefix = old->substr(0, 4);
        if (phone.empty() && cleared == ClearedPhone::REMOVE_LINE)
            edits.push_back({tel->at->begin, tel->at->end, {}});
        else
            edits.push_back({tel->at->begin, tel->at->end,
                             in.rules.rewritten(*tel, phone.empty() ? "" : prefix + in.rules.escaped(phone))});
        return;
    }
    if (phone.empty()) return;
    // A new phone goes behind the last TEL line, or just before END when there is none.
    std::size_t at = in.lines.end->begin;
    for (const Property& property : in.lines.properties) {
        if (property.name == "TEL") at = property.at->end;
    }
    edits.push_back({at, at, in.rules.home_phone_line(in.rules.escaped(phone))});
}

// Part of each patch. A new REV goes directly before END, behind a phone inserted at the same
// place, since edit_phone runs first.
void edit_revision(const PatchInput& in, std::vector<Edit>& edits)
{
    if (const Property* rev = first_property(in.lines, "REV"))
        edits.push_back({rev->at->begin, rev->at->end, in.rules.rewritten(*rev, in.rev)});
    else
        edits.push_back({in.lines.end->begin, in.lines.end->begin, in.rules.new_line("REV", in.rev)});
}

// The order of the calls matters where insertions share an offset: in a card of BEGIN, VERSION and
// END alone, N, FN, TEL and REV come out in that order.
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
    for (const Property& property : lines.properties) {
        if ((property.name == "KIND" || property.name == "X-ADDRESSBOOKSERVER-KIND") &&
            lower_case(trimmed(property.value)) == "group")
            return true;
    }
    return false;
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

phonebook::Result<std::string> patch_card(std::string_view card, const RecordSlot& record, ConversionOptions options,
                                          std::string_view rev)
{
    const CardReading reading = read_card(card, options);
    if (!reading.slot) return failure("the card cannot be held: " + problem_text(reading.problems));
    const RecordSlot to = canonical_slot(record);
    // Nothing to change: the card goes back byte for byte, its REV included.
    if (*reading.slot == to) return std::string(card);
    CardLines lines;
    read_card_lines(card, lines);
    if (!lines.begin || !lines.end) return failure("the card has no BEGIN:VCARD and END:VCARD");
    const Property* version = first_property(lines, "VERSION");
    // Without a VERSION line the version is empty, which VersionRules treats as neither 2.1 nor
    // 4.0.
    const VersionRules rules(version ? std::string(trimmed(version->value)) : std::string(), lines.line_end);
    const PatchInput in{card, lines, *reading.entry, *reading.slot, to, exported_entry(0, to).fields, rules, rev};
    // Each attempt starts from the original card and is read back in full; it is returned only if
    // it gives exactly the wanted slot. The two differ only when the phone has been cleared.
    for (const ClearedPhone cleared : {ClearedPhone::REMOVE_LINE, ClearedPhone::EMPTY_VALUE}) {
        std::string out = patched(in, cleared);
        const CardReading check = read_card(out, options);
        if (check.slot && *check.slot == to) return out;
    }
    return failure("the card, rewritten, would not read back as the record");
}

}  // namespace qlkp::exchange
