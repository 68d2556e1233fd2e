// The vCard reader: lines unfolded, properties split into group, name,
// parameters and value, values decoded, and one entry made of each card.
#include "exchange/vcard_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "charset/utf8.h"
#include "exchange/text_tools.h"

namespace qlkp::exchange {

namespace {

constexpr const char* OUTSIDE_A_CARD = "text outside a card (BEGIN:VCARD ... END:VCARD)";

struct LogicalLine {
    std::string text;
    int line;
};

struct Parameter {
    std::string name;   // upper case; a bare value (HOME) has the name TYPE
    std::string value;  // as written, quotes removed
};

struct Property {
    std::string name;  // upper case, group removed
    std::vector<Parameter> parameters;
    std::string value;
    int line = 0;
};

struct Card {
    int begin_line = 0;
    std::string version;
    std::vector<Property> properties;
};

bool says_quoted_printable(std::string_view head) { return contains_ignoring_case(head, "QUOTED-PRINTABLE"); }

// Physical lines joined where a line starts with a blank or a tab, and where
// a quoted-printable value ends in a soft line break.
std::vector<LogicalLine> unfold(std::string_view input)
{
    std::vector<LogicalLine> lines;
    bool soft_break = false;
    for (const PhysicalLine& physical : physical_lines(input)) {
        std::string_view text = physical.text;
        if (soft_break && !lines.empty()) {
            lines.back().text.pop_back();  // the '=' of the soft line break
            lines.back().text.append(text);
        } else if (!text.empty() && (text[0] == ' ' || text[0] == '\t') && !lines.empty()) {
            lines.back().text.append(text.substr(1));
        } else {
            lines.push_back({std::string(text), physical.number});
        }
        if (lines.empty()) continue;
        const std::string_view current = lines.back().text;
        soft_break = !current.empty() && current.back() == '=' &&
                     says_quoted_printable(current.substr(0, current.find(':')));
    }
    return lines;
}

// The offset of the first c outside double quotes, or npos.
std::size_t find_unquoted(std::string_view text, char c, std::size_t from = 0)
{
    bool quoted = false;
    for (std::size_t i = from; i < text.size(); ++i) {
        if (text[i] == '"')
            quoted = !quoted;
        else if (text[i] == c && !quoted)
            return i;
    }
    return std::string_view::npos;
}

std::string unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

std::optional<Property> parse_property(const LogicalLine& line)
{
    const std::string_view text = line.text;
    const std::size_t colon = find_unquoted(text, ':');
    if (colon == std::string_view::npos) return std::nullopt;
    Property property;
    property.line = line.line;
    property.value = std::string(text.substr(colon + 1));
    std::string_view head = text.substr(0, colon);

    std::size_t end = find_unquoted(head, ';');
    std::string_view name = head.substr(0, end);
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    property.name = upper_case(trimmed(name));
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = find_unquoted(head, ';', start);
        const std::string_view parameter = head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            property.parameters.push_back({"TYPE", std::string(trimmed(parameter))});
        else
            property.parameters.push_back(
                {upper_case(trimmed(parameter.substr(0, equals))), unquoted(trimmed(parameter.substr(equals + 1)))});
    }
    // vCard 2.1 writes encodings and character sets bare as well.
    for (Parameter& parameter : property.parameters) {
        const std::string value = upper_case(parameter.value);
        if (parameter.name == "TYPE" && (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT"))
            parameter.name = "ENCODING";
    }
    return property;
}

std::string parameter_value(const Property& property, std::string_view name)
{
    for (const Parameter& parameter : property.parameters) {
        if (parameter.name == name) return parameter.value;
    }
    return {};
}

// The types of a property, lower case: TYPE=HOME,VOICE, TYPE=home;TYPE=voice
// and a bare HOME alike.
std::vector<std::string> types_of(const Property& property)
{
    std::vector<std::string> types;
    for (const Parameter& parameter : property.parameters) {
        if (parameter.name != "TYPE") continue;
        for (const std::string& type : split(parameter.value, ',')) types.push_back(lower_case(trimmed(type)));
    }
    return types;
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<std::string> decode_quoted_printable(std::string_view value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '=') {
            bytes.push_back(value[i]);
            continue;
        }
        if (i + 1 == value.size()) break;  // a soft line break at the very end
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = hex_digit(value[i + 1]);
        const int low = hex_digit(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

struct DecodedValue {
    std::string text;     // UTF-8, escapes still in place
    std::string problem;  // empty when the value could be read
};

DecodedValue decode_value(const Property& property)
{
    std::string bytes = property.value;
    const std::string encoding = upper_case(parameter_value(property, "ENCODING"));
    if (encoding == "QUOTED-PRINTABLE") {
        auto decoded = decode_quoted_printable(bytes);
        if (!decoded) return {{}, "the " + property.name + " value is not well-formed quoted-printable"};
        bytes = std::move(*decoded);
    } else if (!encoding.empty() && encoding != "8BIT" && encoding != "7BIT") {
        return {{}, "the " + property.name + " value is in the encoding " + encoding + ", which is not read"};
    }
    const std::string charset = upper_case(parameter_value(property, "CHARSET"));
    if (charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO8859-1")
        return {charset::latin1_to_utf8(bytes), {}};
    if (!charset.empty() && charset != "UTF-8" && charset != "UTF8" && charset != "US-ASCII")
        return {{}, "the " + property.name + " value is in the character set " + charset + ", which is not read"};
    if (!charset::is_utf8(bytes)) return {{}, "the " + property.name + " value is not valid UTF-8"};
    return {bytes, {}};
}

// Splits at each separator that is not escaped with a backslash.
std::vector<std::string> split_unescaped(std::string_view text, char separator)
{
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            parts.back() += text.substr(i, 2);
            ++i;
        } else if (text[i] == separator) {
            parts.emplace_back();
        } else {
            parts.back() += text[i];
        }
    }
    return parts;
}

std::string unescaped(std::string_view text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            const char next = text[++i];
            if (next == 'n' || next == 'N')
                out += '\n';
            else if (next == '\\' || next == ',' || next == ';' || next == ':')
                out += next;
            else {
                out += '\\';
                out += next;
            }
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string joined_nonempty(const std::vector<std::string>& parts)
{
    std::string out;
    for (const std::string& part : parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += ' ';
        out += part;
    }
    return out;
}

// One component of N: its list values (3.0 and 4.0 separate them with
// commas; 2.1 has none) joined by blanks.
std::string name_component(const std::vector<std::string>& components, std::size_t i, bool has_lists)
{
    if (i >= components.size()) return {};
    if (!has_lists) return unescaped(components[i]);
    std::vector<std::string> values;
    for (const std::string& value : split_unescaped(components[i], ',')) values.push_back(unescaped(value));
    return joined_nonempty(values);
}

struct CardReader {
    const Card& card;
    ReadResult& result;
    ImportedEntry entry;
    bool failed = false;

    std::optional<std::string> text_of(const Property& property)
    {
        DecodedValue decoded = decode_value(property);
        if (!decoded.problem.empty()) {
            result.problems.push_back({property.line, decoded.problem});
            failed = true;
            return std::nullopt;
        }
        return decoded.text;
    }

    const Property* first(std::string_view name) const
    {
        for (const Property& property : card.properties) {
            if (property.name == name) return &property;
        }
        return nullptr;
    }

    void set_names(const std::string& first_name, const std::string& last_name, int line)
    {
        entry.fields[FIRST_NAME] = first_name;
        entry.fields[LAST_NAME] = last_name;
        entry.lines[FIRST_NAME] = entry.lines[LAST_NAME] = line;
    }

    bool take_n()
    {
        const Property* n = first("N");
        if (!n) return false;
        const auto text = text_of(*n);
        if (!text) return false;
        const bool has_lists = card.version != "2.1";
        const std::vector<std::string> components = split_unescaped(*text, ';');
        const std::string last_name = name_component(components, 0, has_lists);
        const std::string first_name = joined_nonempty(
            {name_component(components, 1, has_lists), name_component(components, 2, has_lists)});
        if (first_name.empty() && last_name.empty()) return false;
        set_names(first_name, last_name, n->line);
        return true;
    }

    bool take_fn()
    {
        const Property* fn = first("FN");
        if (!fn) return false;
        const auto text = text_of(*fn);
        if (!text) return false;
        const std::string name(trimmed(unescaped(*text)));
        if (name.empty()) return false;
        const auto blank = name.rfind(' ');
        if (blank == std::string::npos)
            set_names({}, name, fn->line);
        else
            set_names(std::string(trimmed(name.substr(0, blank))), name.substr(blank + 1), fn->line);
        return true;
    }

    void take_org()
    {
        const Property* org = first("ORG");
        if (!org) return;
        const auto text = text_of(*org);
        if (!text) return;
        set_names({}, std::string(trimmed(unescaped(split_unescaped(*text, ';').front()))), org->line);
    }

    static bool is_not_for_talking(const std::vector<std::string>& types)
    {
        static constexpr std::string_view OTHER_USES[] = {"fax", "pager", "modem", "bbs", "video", "textphone"};
        return std::any_of(types.begin(), types.end(), [](const std::string& type) {
            return std::find(std::begin(OTHER_USES), std::end(OTHER_USES), type) != std::end(OTHER_USES);
        });
    }

    const Property* chosen_phone() const
    {
        const Property* fallback = nullptr;
        for (const Property& property : card.properties) {
            if (property.name != "TEL") continue;
            const std::vector<std::string> types = types_of(property);
            if (is_not_for_talking(types)) continue;
            if (std::find(types.begin(), types.end(), "home") != types.end()) return &property;
            if (!fallback) fallback = &property;
        }
        return fallback;
    }

    void take_phone()
    {
        const Property* tel = chosen_phone();
        if (!tel) return;
        const auto text = text_of(*tel);
        if (!text) return;
        // Blanks are kept: a number stored with leading blanks comes back so.
        std::string number = unescaped(*text);
        if (starts_with_ignoring_case(number, "tel:")) number.erase(0, 4);
        entry.fields[PHONE] = number;
        entry.lines[PHONE] = tel->line;
    }

    void read()
    {
        entry.lines.fill(card.begin_line);
        if (!take_n() && !failed && !take_fn() && !failed) take_org();
        take_phone();
        if (failed) return;
        if (entry.fields[FIRST_NAME].empty() && entry.fields[LAST_NAME].empty() && entry.fields[PHONE].empty()) {
            ++result.skipped;
            return;
        }
        result.entries.push_back(entry);
    }
};

bool is_card_boundary(const Property& property, std::string_view name)
{
    return property.name == name && upper_case(trimmed(property.value)) == "VCARD";
}

}  // namespace

ReadResult read_vcards(std::string_view input)
{
    ReadResult result;
    std::optional<Card> card;
    int nested = 0;  // cards inside a card (a 2.1 AGENT) are passed over
    for (const LogicalLine& line : unfold(without_byte_order_mark(input))) {
        if (trimmed(line.text).empty()) continue;
        const std::optional<Property> property = parse_property(line);
        if (!property) {
            result.problems.push_back({line.line, card ? "a line of the card has no colon" : OUTSIDE_A_CARD});
            continue;
        }
        if (!card) {
            if (is_card_boundary(*property, "BEGIN"))
                card = Card{line.line, {}, {}};
            else
                result.problems.push_back({line.line, OUTSIDE_A_CARD});
            continue;
        }
        if (is_card_boundary(*property, "BEGIN")) {
            ++nested;
        } else if (is_card_boundary(*property, "END")) {
            if (nested > 0) {
                --nested;
                continue;
            }
            CardReader{*card, result, {}}.read();
            card.reset();
        } else if (nested == 0) {
            if (property->name == "VERSION") card->version = std::string(trimmed(property->value));
            card->properties.push_back(*property);
        }
    }
    if (card) result.problems.push_back({card->begin_line, "the card that begins here has no END:VCARD"});
    return result;
}

}  // namespace qlkp::exchange
