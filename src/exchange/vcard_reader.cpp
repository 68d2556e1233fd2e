// The vCard reader: bytes taken one at a time into content lines (folded
// lines joined, quoted-printable soft line breaks followed), each property
// split into group, name, parameters and value, the values of the few
// properties an entry is made of kept, and one entry made of each card as
// its END:VCARD is read. Every step is linear in the input; what is kept is
// one content line's head and one value, and the properties of one card.
#include "exchange/vcard_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "charset/utf8.h"
#include "exchange/entry_reader.h"
#include "exchange/text_tools.h"
#include "exchange/vcard_values.h"

namespace qlkp::exchange {

namespace {

constexpr const char* OUTSIDE_A_CARD = "text outside a card (BEGIN:VCARD ... END:VCARD)";

// The most of a property's name and parameters that is kept.
constexpr std::size_t MAX_KEPT_HEAD = 1024;

// The properties whose values make an entry; every other value (a PHOTO, a
// NOTE) is passed over as it streams.
constexpr std::string_view KEPT_PROPERTIES[] = {"BEGIN", "END", "VERSION", "N", "FN", "ORG", "TEL", "KIND"};

struct Parameter {
    std::string name;   // upper case; a bare value (HOME) has the name TYPE
    std::string value;  // as written, quotes removed
};

struct Property {
    std::string name;  // upper case, group removed
    std::vector<Parameter> parameters;
    std::string value;
    bool cut = false;  // the value went on beyond what was kept
    int line = 0;
};

std::string unquoted(std::string_view value)
{
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// The head's parameters, each as NAME=value or a bare value.
std::vector<Parameter> parameters_of(std::string_view head)
{
    std::vector<Parameter> parameters;
    std::size_t end = find_unquoted(head, ';');
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = find_unquoted(head, ';', start);
        const std::string_view parameter = head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = parameter.find('=');
        if (equals == std::string_view::npos)
            parameters.push_back({"TYPE", std::string(trimmed(parameter))});
        else
            parameters.push_back(
                {upper_case(trimmed(parameter.substr(0, equals))), unquoted(trimmed(parameter.substr(equals + 1)))});
    }
    // vCard 2.1 writes encodings and character sets bare as well.
    for (Parameter& parameter : parameters) {
        const std::string value = upper_case(parameter.value);
        if (parameter.name == "TYPE" && (value == "QUOTED-PRINTABLE" || value == "BASE64" || value == "8BIT"))
            parameter.name = "ENCODING";
    }
    return parameters;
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

// A name from the input as a message quotes it: short.
std::string quoted_name(std::string_view name) { return cut_for_message(name, 16); }

// The value as UTF-8 text, escapes still in place; the reason it cannot be
// read otherwise.
Result<std::string> decode_value(const Property& property)
{
    std::string bytes = property.value;
    const std::string encoding = upper_case(parameter_value(property, "ENCODING"));
    if (encoding == "QUOTED-PRINTABLE") {
        auto decoded = decode_quoted_printable(bytes);
        if (!decoded) return failure("the " + property.name + " value is not well-formed quoted-printable");
        bytes = std::move(*decoded);
    } else if (!encoding.empty() && !is_plain_encoding(encoding)) {
        return failure("the " + property.name + " value is in the encoding " + quoted_name(encoding) +
                       ", which is not read");
    }
    const std::string charset = upper_case(parameter_value(property, "CHARSET"));
    if (is_latin1_charset(charset)) return charset::latin1_to_utf8(bytes);
    if (!charset.empty() && !is_utf8_charset(charset))
        return failure("the " + property.name + " value is in the character set " + quoted_name(charset) +
                       ", which is not read");
    if (!charset::is_utf8(bytes)) return failure("the " + property.name + " value is not valid UTF-8");
    return bytes;
}

// The offset of the nth separator that is not escaped, or npos.
std::size_t nth_unescaped(std::string_view text, char separator, int n)
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\')
            ++i;
        else if (text[i] == separator && --n == 0)
            return i;
    }
    return std::string_view::npos;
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
// commas; 2.1 has none) joined by one blank, the blanks beside each comma
// dropped ("Anne, Marie" is "Anne Marie"; "  Ann" keeps its blanks).
std::string name_component(const std::vector<std::string>& components, std::size_t i, bool has_lists)
{
    if (i >= components.size()) return {};
    if (!has_lists) return unescaped(components[i]);
    const std::vector<std::string> parts = split_unescaped(components[i], ',');
    std::vector<std::string> values;
    for (std::size_t v = 0; v < parts.size(); ++v) {
        std::string_view value = parts[v];
        if (v > 0) value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        if (v + 1 < parts.size()) value = value.substr(0, value.find_last_not_of(" \t") + 1);
        values.push_back(unescaped(value));
    }
    return joined_nonempty(values);
}

bool is_not_for_talking(const std::vector<std::string>& types)
{
    static constexpr std::string_view OTHER_USES[] = {"fax", "pager", "modem", "bbs", "video", "textphone"};
    return std::any_of(types.begin(), types.end(), [](const std::string& type) {
        return std::find(std::begin(OTHER_USES), std::end(OTHER_USES), type) != std::end(OTHER_USES);
    });
}

// What of a card an entry is made of: the first of each name property,
// and the first home number and the first other number one can talk to.
struct Card {
    int begin_line = 0;
    std::string version;
    std::optional<Property> n, fn, org, kind, home_phone, other_phone;

    void add(Property property)
    {
        const auto keep_first = [&property](std::optional<Property>& slot) {
            if (!slot) slot = std::move(property);
        };
        if (property.name == "VERSION") {
            version = std::string(trimmed(property.value));
        } else if (property.name == "N") {
            keep_first(n);
        } else if (property.name == "FN") {
            keep_first(fn);
        } else if (property.name == "ORG") {
            keep_first(org);
        } else if (property.name == "KIND") {
            keep_first(kind);
        } else if (property.name == "TEL") {
            const std::vector<std::string> types = types_of(property);
            if (is_not_for_talking(types)) return;
            if (std::find(types.begin(), types.end(), "home") != types.end())
                keep_first(home_phone);
            else
                keep_first(other_phone);
        }
    }
};

std::string too_long(const Property& property)
{
    return "the " + property.name + " value is longer than " + std::to_string(MAX_KEPT_VALUE) +
           " bytes, more than any field of a phone book holds";
}

// The value's text up to its first `components` components (all of it for
// 0); a value cut before their end cannot be read.
Result<std::string> value_text(const Property& property, int components = 0)
{
    std::string_view raw = property.value;
    if (property.cut) {
        const std::size_t end = components > 0 ? nth_unescaped(raw, ';', components) : std::string_view::npos;
        if (end == std::string_view::npos) return failure(too_long(property));
        raw = raw.substr(0, end);
    }
    return decode_value({property.name, property.parameters, std::string(raw), false, property.line});
}

// The organisation's name: the first component of ORG.
Result<std::string> organisation_name(const Property& org)
{
    auto text = value_text(org, 1);
    if (!text) return text;
    return std::string(trimmed(unescaped(split_unescaped(*text, ';').front())));
}

struct CardReader {
    const Card& card;
    ReadResult& result;
    ImportedEntry entry;
    bool failed = false;

    std::optional<std::string> text_of(Result<std::string> text, const Property& property)
    {
        if (!text) {
            result.problems.push_back({property.line, text.reason()});
            failed = true;
            return std::nullopt;
        }
        return std::move(*text);
    }

    void set_names(const std::string& first_name, const std::string& last_name, int line)
    {
        entry.fields[FIRST_NAME] = first_name;
        entry.fields[LAST_NAME] = last_name;
        entry.lines[FIRST_NAME] = entry.lines[LAST_NAME] = line;
    }

    bool take_n()
    {
        if (!card.n) return false;
        const auto text = text_of(value_text(*card.n, 3), *card.n);
        if (!text) return false;
        const bool has_lists = card.version != "2.1";
        const std::vector<std::string> components = split_unescaped(*text, ';');
        const std::string last_name = name_component(components, 0, has_lists);
        const std::string first_name = joined_nonempty(
            {name_component(components, 1, has_lists), name_component(components, 2, has_lists)});
        if (first_name.empty() && last_name.empty()) return false;
        set_names(first_name, last_name, card.n->line);
        return true;
    }

    // An organisation's card (KIND:org, or an FN that is the organisation's
    // name) keeps its name whole, as the last name.
    bool is_organisation(const std::string& name) const
    {
        if (card.kind && lower_case(trimmed(card.kind->value)) == "org") return true;
        if (!card.org) return false;
        const auto org = organisation_name(*card.org);
        return org && *org == name;
    }

    bool take_fn()
    {
        if (!card.fn) return false;
        const auto text = text_of(value_text(*card.fn), *card.fn);
        if (!text) return false;
        const std::string name(trimmed(unescaped(*text)));
        if (name.empty()) return false;
        const auto blank = name.rfind(' ');
        if (blank == std::string::npos || is_organisation(name))
            set_names({}, name, card.fn->line);
        else
            set_names(std::string(trimmed(name.substr(0, blank))), name.substr(blank + 1), card.fn->line);
        return true;
    }

    void take_org()
    {
        if (!card.org) return;
        if (const auto org = text_of(organisation_name(*card.org), *card.org)) set_names({}, *org, card.org->line);
    }

    void take_phone()
    {
        const std::optional<Property>& tel = card.home_phone ? card.home_phone : card.other_phone;
        if (!tel) return;
        const auto text = text_of(value_text(*tel), *tel);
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

// The content line being read: its head (name and parameters) up to the
// first colon outside quotes, then its value, kept only for the properties
// an entry is made of.
struct ContentLine {
    int line = 0;
    bool blank = true;  // only blanks and tabs so far
    std::string head;
    bool quoted = false;
    bool in_value = false;
    bool keep_value = false;
    std::string value;
    bool cut = false;
    char last = '\0';  // the last byte of the line so far

    void append(char c)
    {
        blank = blank && (c == ' ' || c == '\t');
        last = c;
        if (in_value) {
            if (!keep_value) return;
            if (value.size() < MAX_KEPT_VALUE)
                value += c;
            else
                cut = true;
            return;
        }
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ':' && !quoted) {
            in_value = true;
            const std::string name = property_name(head);
            keep_value = std::find(std::begin(KEPT_PROPERTIES), std::end(KEPT_PROPERTIES), name) !=
                         std::end(KEPT_PROPERTIES);
            return;
        }
        if (head.size() < MAX_KEPT_HEAD) head += c;
    }

    // A quoted-printable value that ends in "=" goes on in the next line.
    bool ends_in_soft_line_break() const { return last == '=' && says_quoted_printable(head); }

    void drop_soft_line_break()
    {
        std::string& text = in_value ? value : head;
        if (!text.empty() && text.back() == '=' && !cut) text.pop_back();
        last = text.empty() || cut || (in_value && !keep_value) ? '\0' : text.back();
    }
};

class VcardReader : public EntryReader {
public:
    void read(std::string_view bytes) override
    {
        bom_.read(bytes, [this](std::string_view text) {
            for (const char c : text) take(c);
        });
    }

    void finish() override
    {
        bom_.finish([this](std::string_view text) {
            for (const char c : text) take(c);
        });
        if (line_open_) end_content_line();
        line_open_ = false;
        if (card_) found().problems.push_back({card_->begin_line, "the card that begins here has no END:VCARD"});
        card_.reset();
    }

private:
    void take(char c)
    {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') return;  // the rest of a CRLF
        }
        if (c == '\r' || c == '\n') {
            if (at_line_start_) begin_physical_line(nullptr);
            end_physical_line();
            after_cr_ = c == '\r';
            return;
        }
        if (at_line_start_ && !begin_physical_line(&c)) return;
        line_.append(c);
    }

    // Whether the first byte of a physical line is content: false for the
    // blank or tab that marks a folded line.
    bool begin_physical_line(const char* first)
    {
        at_line_start_ = false;
        if (!line_open_) {
            start_content_line();
            return true;
        }
        if (soft_line_break_) {
            line_.drop_soft_line_break();
            return true;
        }
        if (first && (*first == ' ' || *first == '\t')) return false;
        end_content_line();
        start_content_line();
        return true;
    }

    void end_physical_line()
    {
        soft_line_break_ = line_.ends_in_soft_line_break();
        at_line_start_ = true;
        ++line_number_;
    }

    void start_content_line()
    {
        line_ = ContentLine{};
        line_.line = line_number_;
        line_open_ = true;
    }

    void end_content_line()
    {
        if (line_.blank) return;
        if (!line_.in_value) {
            found().problems.push_back({line_.line, card_ ? "a line of the card has no colon" : OUTSIDE_A_CARD});
            return;
        }
        Property property{property_name(line_.head), parameters_of(line_.head), std::move(line_.value), line_.cut,
                          line_.line};
        take_property(std::move(property));
    }

    void take_property(Property property)
    {
        if (!card_) {
            if (is_card_boundary(property, "BEGIN"))
                card_ = Card{property.line, {}, {}, {}, {}, {}, {}, {}};
            else
                found().problems.push_back({property.line, OUTSIDE_A_CARD});
            return;
        }
        if (is_card_boundary(property, "BEGIN")) {
            ++nested_;
        } else if (is_card_boundary(property, "END")) {
            if (nested_ > 0) {
                --nested_;
                return;
            }
            CardReader{*card_, found(), {}}.read();
            card_.reset();
        } else if (nested_ == 0) {
            card_->add(std::move(property));
        }
    }

    ByteOrderMarkFilter bom_;
    int line_number_ = 1;
    bool at_line_start_ = true;
    bool after_cr_ = false;
    bool line_open_ = false;  // a content line has begun
    bool soft_line_break_ = false;
    ContentLine line_;
    std::optional<Card> card_;
    int nested_ = 0;  // cards inside a card (a 2.1 AGENT) are passed over
};

}  // namespace

std::unique_ptr<EntryReader> make_vcard_reader() { return std::make_unique<VcardReader>(); }

ReadResult read_vcards(std::string_view input)
{
    VcardReader reader;
    return read_whole(reader, input);
}

}  // namespace qlkp::exchange
