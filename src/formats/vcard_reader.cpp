// The vCard reader: bytes taken one at a time into content lines (folded
// lines joined, quoted-printable soft line breaks followed), each property
// split into group, name, parameters and value, the values of the few
// properties an entry is made of kept, and one entry made of each card as
// its END:VCARD is read. Every step is linear in the input; what is kept is
// one content line's head and one value, and the properties of one card.
#include "formats/vcard_reader.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "charset/utf8.h"
#include "formats/entry_reader.h"
#include "formats/tel_uri.h"
#include "formats/text_tools.h"
#include "formats/vcard_lines.h"

namespace qlkp::exchange {

namespace {

constexpr const char* OUTSIDE_A_CARD = "text outside a card (BEGIN:VCARD ... END:VCARD)";

// The most of a person's name that a message quotes.
constexpr std::size_t MAX_WHO_CHARACTERS = 40;

// The properties whose values make an entry; every other value (a PHOTO, a
// NOTE) is passed over as it streams.
constexpr std::string_view KEPT_PROPERTIES[] = {"BEGIN", "END",  "VERSION",
                                                "N",     "FN",   "ORG",
                                                "TEL",   "KIND", "X-ADDRESSBOOKSERVER-KIND"};

struct Property {
    std::string name;  // upper case, group removed
    std::vector<Parameter> parameters;
    std::string value;
    bool cut = false;  // the value went on beyond what was kept
    int line = 0;
};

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
    int number = 0;  // counted from 1 in the input
    int begin_line = 0;
    bool broken = false;  // a line of it could not be read
    std::string version;
    std::optional<Property> n, fn, org, kind, server_kind;
    // The first home number, the first marked preferred, the first mobile
    // and the first voice number: the phone is the first of these there is.
    std::optional<Property> home_phone, preferred_phone, mobile_phone, other_phone;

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
        } else if (property.name == "X-ADDRESSBOOKSERVER-KIND") {
            keep_first(server_kind);
        } else if (property.name == "TEL") {
            const std::vector<std::string> types = types_of(property.parameters);
            if (is_not_for_talking(types)) return;
            const auto is = [&types](std::string_view type) {
                return std::find(types.begin(), types.end(), type) != types.end();
            };
            if (is("home")) return keep_first(home_phone);
            if (is_preferred(property.parameters) && !preferred_phone) preferred_phone = property;
            if (is("cell") && !mobile_phone) mobile_phone = property;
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
    return decode_value(property.name, property.parameters, raw);
}

// The organisation's name: the first component of ORG.
Result<std::string> organisation_name(const Property& org)
{
    auto text = value_text(org, 1);
    if (!text) return text;
    return std::string(trimmed(unescaped(split_unescaped(*text, ';').front())));
}

// A card of a group of contacts (vCard 4.0's KIND, or the kind some
// servers and phones write in an extension, in any version) is no person.
bool is_group(const Card& card)
{
    const auto says_group = [](const std::optional<Property>& kind) {
        return kind && lower_case(trimmed(kind->value)) == "group";
    };
    return says_group(card.kind) || says_group(card.server_kind);
}

// The names of the first and the last name as N gives them, empty when N
// cannot be read or names no one.
std::array<std::string, 2> names_from_n(const Card& card)
{
    if (!card.n) return {};
    const auto text = value_text(*card.n, 3);
    if (!text) return {};
    const bool has_lists = card.version != "2.1";
    const std::vector<std::string> components = split_unescaped(*text, ';');
    return {joined_nonempty({name_component(components, 1, has_lists), name_component(components, 2, has_lists)}),
            name_component(components, 0, has_lists)};
}

// Who the card is about as it names them: the names from N, else FN, else
// the organisation; empty when it names no one readably.
std::string who_of(const Card& card)
{
    const auto [first_name, last_name] = names_from_n(card);
    std::string who = joined_nonempty({first_name, last_name});
    if (who.empty() && card.fn) {
        if (const auto text = value_text(*card.fn)) who = std::string(trimmed(unescaped(*text)));
    }
    if (who.empty() && card.org) {
        if (const auto org = organisation_name(*card.org)) who = *org;
    }
    return cut_for_message(who, MAX_WHO_CHARACTERS);
}

struct CardReader {
    const Card& card;
    ReadResult& result;
    ImportedEntry entry;
    bool failed = false;

    std::optional<std::string> text_of(Result<std::string> text, const Property& property)
    {
        if (!text) {
            result.problems.push_back({property.line, text.reason(), {}, card.number});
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
        if (!text_of(value_text(*card.n, 3), *card.n)) return false;
        const auto [first_name, last_name] = names_from_n(card);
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
        const std::optional<Property>* chosen = &card.other_phone;
        for (const std::optional<Property>* phone : {&card.home_phone, &card.preferred_phone, &card.mobile_phone}) {
            if (phone->has_value()) {
                chosen = phone;
                break;
            }
        }
        const std::optional<Property>& tel = *chosen;
        if (!tel) return;
        const auto text = text_of(value_text(*tel), *tel);
        if (!text) return;
        // Blanks are kept: a number stored with leading blanks comes back so.
        std::string number = unescaped(*text);
        if (starts_with_ignoring_case(number, "tel:")) number = number_of_tel_uri(std::string_view(number).substr(4));
        entry.fields[PHONE] = number;
        entry.lines[PHONE] = tel->line;
    }

    void read()
    {
        if (is_group(card) || card.broken) return;
        entry.lines.fill(card.begin_line);
        const std::size_t problems_before = result.problems.size();
        if (!take_n() && !failed && !take_fn() && !failed) take_org();
        take_phone();
        if (failed) {
            const std::string who = who_of(card);
            for (std::size_t i = problems_before; i < result.problems.size(); ++i) result.problems[i].who = who;
            return;
        }
        if (entry.fields[FIRST_NAME].empty() && entry.fields[LAST_NAME].empty() && entry.fields[PHONE].empty()) {
            ++result.skipped;
            return;
        }
        result.entries.push_back(entry);
    }
};

bool is_card_boundary(const Property& property, std::string_view name)
{
    return exchange::is_card_boundary(property.name, property.value, name);
}

bool is_kept(std::string_view name)
{
    return std::find(std::begin(KEPT_PROPERTIES), std::end(KEPT_PROPERTIES), name) != std::end(KEPT_PROPERTIES);
}

class VcardReader : public EntryReader {
public:
    void read(std::string_view bytes) override
    {
        bom_.read(bytes, [this](std::string_view text) { lines_.read(text, take_line_); });
    }

    void finish() override
    {
        bom_.finish([this](std::string_view text) { lines_.read(text, take_line_); });
        lines_.finish(take_line_);
        if (card_)
            found().problems.push_back(
                {card_->begin_line, "the card that begins here has no END:VCARD", who_of(*card_), card_->number});
        card_.reset();
    }

private:
    void take_line(ContentLine& line)
    {
        if (!line.has_colon) {
            if (!card_) {
                found().problems.push_back({line.line, OUTSIDE_A_CARD});
                return;
            }
            found().problems.push_back({line.line, "a line of the card has no colon", {}, card_->number});
            card_->broken = true;
            return;
        }
        PropertyHead head = parse_head(line.head);
        take_property({std::move(head.name), std::move(head.parameters), std::move(line.value), line.cut, line.line});
    }

    void take_property(Property property)
    {
        if (!card_) {
            if (is_card_boundary(property, "BEGIN")) {
                card_.emplace();
                card_->number = ++cards_;
                card_->begin_line = property.line;
            } else {
                found().problems.push_back({property.line, OUTSIDE_A_CARD});
            }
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
    ContentLineSplitter lines_{is_kept, MAX_KEPT_VALUE};
    ContentLineSplitter::Consumer take_line_ = [this](ContentLine& line) { take_line(line); };
    std::optional<Card> card_;
    int nested_ = 0;  // cards inside a card (a 2.1 AGENT) are passed over
    int cards_ = 0;   // the cards begun so far
};

}  // namespace

std::unique_ptr<EntryReader> make_vcard_reader() { return std::make_unique<VcardReader>(); }

ReadResult read_vcards(std::string_view input)
{
    VcardReader reader;
    return read_whole(reader, input);
}

}  // namespace qlkp::exchange
