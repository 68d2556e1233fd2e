// The CSV reader: bytes taken one at a time into rows and fields as RFC
// 4180 has them (quoted fields, doubled quotes, line ends inside quotes),
// the headings matched to the entry's fields, and one entry made of each
// row as it ends. Of a row only the fields of the columns an entry is made
// of are kept, so memory stays small however wide or long the input is.
#include "formats/csv_reader.h"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "charset/utf8.h"
#include "formats/entry_reader.h"
#include "formats/text_tools.h"

namespace qlkp::exchange {

namespace {

// The separator is told from the heading row's first line, read up to this
// many bytes.
constexpr std::size_t MAX_HEADING_LOOK = 65536;
// The most of a heading that is kept: no heading this reader knows is longer.
constexpr std::size_t MAX_KEPT_HEADING = 256;
// The most of a person's name that a problem quotes.
constexpr std::size_t MAX_WHO_CHARACTERS = 40;
// Numbered phones ("Phone N - Type") beyond this many are not looked at.
constexpr std::size_t MAX_NUMBERED_PHONES = 64;

// Semicolons when the heading row's first line has more of them than commas.
char separator_of(std::string_view input)
{
    const std::string_view heading = input.substr(0, input.find_first_of("\r\n"));
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : heading) {
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    return semicolons > commas ? ';' : ',';
}

// A heading reduced to its letters and digits in lower case:
// "First Name", "first_name" and "FirstName" are all "firstname".
std::string key_of(std::string_view heading)
{
    std::string key;
    for (const char c : lower_case(heading)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) key += c;
    }
    return key;
}

bool is_one_of(const std::string& key, std::span<const std::string_view> names)
{
    return std::ranges::any_of(names, [&key](std::string_view name) { return key == name; });
}

// "Phone N - Type" or "Phone N - Label" beside its "Phone N - Value".
struct NumberedPhone {
    int label;
    int value;
};

// The headings each field of an entry is read from, as key_of has them.
constexpr std::string_view FIRST_NAME_HEADINGS[] = {"firstname", "givenname", "first", "given"};
constexpr std::string_view MIDDLE_NAME_HEADINGS[] = {"middlename", "additionalname", "middle"};
constexpr std::string_view LAST_NAME_HEADINGS[] = {"lastname", "familyname", "surname", "last", "family"};
constexpr std::string_view FULL_NAME_HEADINGS[] = {"name", "fullname", "displayname"};
constexpr std::string_view ORGANISATION_HEADINGS[] = {"organizationname", "organisationname", "organization1name",
                                                      "organization",     "organisation",     "company"};
constexpr std::string_view HOME_PHONE_HEADINGS[] = {"homephone", "phonehome"};
constexpr std::string_view MOBILE_PHONE_HEADINGS[] = {"mobilephone", "mobile", "cellphone", "phonemobile"};

// What an unknown heading row is told: the headings that are read.
constexpr const char* HEADINGS_READ =
    "First Name, Middle Name, Last Name, Name, Organization Name, Home Phone, Mobile Phone, "
    "and Phone N - Value with its Phone N - Label or Phone N - Type";

struct Columns {
    int first_name = -1;
    int middle_name = -1;  // joins the first name
    int last_name = -1;
    int full_name = -1;                 // "Name": split as a vCard's FN, when there is no other
    int organisation = -1;              // the last name of a row without names
    int home_phone = -1;                // a column of its own
    int mobile_phone = -1;              // the same, for a row without a home phone
    std::vector<NumberedPhone> phones;  // else these, in order
    int first_phone_value = -1;         // "Phone 1 - Value"

    bool any() const
    {
        return first_name >= 0 || middle_name >= 0 || last_name >= 0 || full_name >= 0 || organisation >= 0 ||
               home_phone >= 0 || mobile_phone >= 0 || first_phone_value >= 0;
    }

    // The columns whose fields are kept, in order.
    std::vector<int> used() const
    {
        std::vector<int> columns = {first_name,   middle_name, last_name,    full_name,
                                    organisation, home_phone,  mobile_phone, first_phone_value};
        for (const NumberedPhone& phone : phones) {
            columns.push_back(phone.label);
            columns.push_back(phone.value);
        }
        std::erase(columns, -1);
        std::sort(columns.begin(), columns.end());
        columns.erase(std::unique(columns.begin(), columns.end()), columns.end());
        return columns;
    }
};

struct Heading {
    int column;
    std::string key;
};

bool is_known_heading(const std::string& key)
{
    const std::span<const std::string_view> read[] = {FIRST_NAME_HEADINGS,  MIDDLE_NAME_HEADINGS,  LAST_NAME_HEADINGS,
                                                      FULL_NAME_HEADINGS,   ORGANISATION_HEADINGS, HOME_PHONE_HEADINGS,
                                                      MOBILE_PHONE_HEADINGS};
    for (const auto names : read) {
        if (is_one_of(key, names)) return true;
    }
    return key.starts_with("phone");
}

// The "Phone N - Value" key of a "Phone N - Type" or "Phone N - Label" key;
// empty for any other.
std::string numbered_value_key(const std::string& key)
{
    if (!key.starts_with("phone")) return {};
    for (const std::string_view kind : {"type", "label"}) {
        if (key.size() > kind.size() + 5 && key.ends_with(kind))
            return key.substr(0, key.size() - kind.size()) + "value";
    }
    return {};
}

// The first column of a heading among names, once set.
void take_column(int& column, const Heading& heading, std::span<const std::string_view> names)
{
    if (column < 0 && is_one_of(heading.key, names)) column = heading.column;
}

Columns columns_of(const std::vector<Heading>& headings)
{
    Columns columns;
    for (const Heading& heading : headings) {
        take_column(columns.first_name, heading, FIRST_NAME_HEADINGS);
        take_column(columns.middle_name, heading, MIDDLE_NAME_HEADINGS);
        take_column(columns.last_name, heading, LAST_NAME_HEADINGS);
        take_column(columns.full_name, heading, FULL_NAME_HEADINGS);
        take_column(columns.organisation, heading, ORGANISATION_HEADINGS);
        take_column(columns.home_phone, heading, HOME_PHONE_HEADINGS);
        take_column(columns.mobile_phone, heading, MOBILE_PHONE_HEADINGS);
        if (columns.first_phone_value < 0 && heading.key == "phone1value") columns.first_phone_value = heading.column;
        const std::string value_key = numbered_value_key(heading.key);
        if (value_key.empty() || columns.phones.size() >= MAX_NUMBERED_PHONES) continue;
        const auto value = std::ranges::find_if(headings, [&](const Heading& h) { return h.key == value_key; });
        // A type or a label without a value column names no number.
        if (value == headings.end()) continue;
        // A number with both a type and a label goes by the first of them.
        const bool known = std::ranges::any_of(columns.phones, [&](const NumberedPhone& phone) {
            return phone.value == value->column;
        });
        if (!known) columns.phones.push_back({heading.column, value->column});
    }
    if (columns.first_name >= 0 || columns.last_name >= 0) columns.full_name = -1;
    return columns;
}

// A field of a used column as the row gave it.
struct KeptField {
    std::string text;
    bool cut = false;  // longer than was kept
};

// Some address books put several numbers in one field, " ::: " between.
constexpr std::string_view SEVERAL_NUMBERS = " ::: ";

// The kept fields of one row, by column.
class RowFields {
public:
    RowFields(const std::vector<int>& columns, const std::vector<KeptField>& fields)
        : columns_(columns), fields_(fields)
    {
    }

    const KeptField& at(int column) const
    {
        static const KeptField missing;
        const auto found = std::lower_bound(columns_.begin(), columns_.end(), column);
        if (column < 0 || found == columns_.end() || *found != column) return missing;
        return fields_[static_cast<std::size_t>(found - columns_.begin())];
    }

    // The first of several numbers; cut only when that one was.
    KeptField first_number(int column) const
    {
        const KeptField& field = at(column);
        const std::size_t several = field.text.find(SEVERAL_NUMBERS);
        return {std::string(trimmed(std::string_view(field.text).substr(0, several))),
                field.cut && several == std::string::npos};
    }

    // The row's home phone: its own column as it stands, else the first
    // numbered phone labelled home; without one the mobile, found the same
    // way; else the first numbered phone.
    KeptField phone(const Columns& columns) const
    {
        for (const auto& [column, label] : {std::pair{columns.home_phone, "home"}, {columns.mobile_phone, "mobile"}}) {
            if (!at(column).text.empty()) return at(column);
            if (const auto labelled = labelled_number(columns, label)) return *labelled;
        }
        return first_number(columns.first_phone_value);
    }

private:
    // The first numbered phone whose label holds label, and a number.
    std::optional<KeptField> labelled_number(const Columns& columns, std::string_view label) const
    {
        for (const NumberedPhone& phone : columns.phones) {
            if (lower_case(at(phone.label).text).find(label) != std::string::npos && !at(phone.value).text.empty())
                return first_number(phone.value);
        }
        return std::nullopt;
    }

    const std::vector<int>& columns_;
    const std::vector<KeptField>& fields_;
};

class CsvReader : public EntryReader {
public:
    void read(std::string_view bytes) override
    {
        bom_.read(bytes, [this](std::string_view text) { take_text(text); });
    }

    void finish() override
    {
        bom_.finish([this](std::string_view text) { take_text(text); });
        if (!separator_) start_splitting();
        end_of_input();
    }

private:
    enum class State { FIELD_START, UNQUOTED, QUOTED, QUOTE_IN_QUOTED, SKIPPING };

    // The separator is known once the first line has been seen whole (or
    // its first MAX_HEADING_LOOK bytes): until then the bytes wait.
    void take_text(std::string_view text)
    {
        if (separator_) {
            split(text);
            return;
        }
        look_.append(text);
        if (look_.find_first_of("\r\n") != std::string::npos || look_.size() >= MAX_HEADING_LOOK) start_splitting();
    }

    void start_splitting()
    {
        separator_ = separator_of(look_);
        const std::string look = std::move(look_);
        look_ = {};
        split(look);
    }

    void split(std::string_view text)
    {
        for (const char c : text) take(c);
    }

    bool is_line_end(char c) const { return c == '\r' || c == '\n'; }

    void take(char c)
    {
        if (after_cr_) {
            after_cr_ = false;
            if (c == '\n') return;  // the rest of a CRLF
        }
        if (cr_in_quotes_) {
            cr_in_quotes_ = false;
            if (c != '\n') ++line_;  // a lone CR ended a line inside the quotes
        }
        if (!row_started_) start_row();
        switch (state_) {
        case State::FIELD_START:
            if (c == '"') {
                state_ = State::QUOTED;
                return;
            }
            state_ = State::UNQUOTED;
            [[fallthrough]];
        case State::UNQUOTED:
            if (c == *separator_)
                end_field();
            else if (is_line_end(c))
                end_row(c);
            else if (c == '"')
                refuse_row("a quote inside a field that does not begin with one");
            else
                append(c);
            return;
        case State::QUOTED:
            if (c == '"') {
                state_ = State::QUOTE_IN_QUOTED;
                return;
            }
            if (c == '\n') ++line_;
            cr_in_quotes_ = c == '\r';
            append(c);
            return;
        case State::QUOTE_IN_QUOTED:
            if (c == '"') {
                append('"');
                state_ = State::QUOTED;
            } else if (c == *separator_) {
                end_field();
            } else if (is_line_end(c)) {
                end_row(c);
            } else {
                refuse_row("text after the closing quote of a field");
            }
            return;
        case State::SKIPPING:
            if (is_line_end(c)) end_line(c);
            return;
        }
    }

    void end_of_input()
    {
        if (!row_started_) return;
        if (state_ == State::QUOTED) {
            found().problems.push_back({row_line_, "a quoted field that is never closed", {}, row_entry()});
        } else if (state_ != State::SKIPPING) {
            end_field();
            take_row();
        }
        row_started_ = false;
    }

    void start_row()
    {
        row_started_ = true;
        row_line_ = line_;
        if (heading_read_) ++row_number_;
        if (!heading_read_) headings_.clear();
        field_count_ = 0;
        next_kept_ = 0;
        kept_.assign(used_.size(), {});
        start_field();
    }

    void start_field()
    {
        state_ = State::FIELD_START;
        field_.clear();
        field_cut_ = false;
        field_length_ = 0;
        if (!heading_read_) {
            keeping_ = true;
            field_limit_ = MAX_KEPT_HEADING;
        } else {
            keeping_ = next_kept_ < used_.size() && used_[next_kept_] == static_cast<int>(field_count_);
            field_limit_ = MAX_KEPT_VALUE;
        }
    }

    void append(char c)
    {
        ++field_length_;
        if (!keeping_) return;
        if (field_.size() < field_limit_)
            field_ += c;
        else
            field_cut_ = true;
    }

    void end_field()
    {
        if (field_count_ == 0) first_field_empty_ = field_length_ == 0;
        if (!heading_read_) {
            std::string key = key_of(field_);
            if (is_known_heading(key)) headings_.push_back({static_cast<int>(field_count_), std::move(key)});
        } else if (keeping_) {
            kept_[next_kept_++] = {std::move(field_), field_cut_};
        }
        ++field_count_;
        start_field();
    }

    void end_line(char c)
    {
        ++line_;
        after_cr_ = c == '\r';
        row_started_ = false;
    }

    void end_row(char c)
    {
        end_field();
        take_row();
        end_line(c);
    }

    // What a problem of the row being read belongs to: a row of entries, or
    // the heading row, without which nothing of the input can be read.
    int row_entry() const { return heading_read_ ? row_number_ : WHOLE_INPUT; }

    void refuse_row(const char* problem)
    {
        found().problems.push_back({row_line_, problem, {}, row_entry()});
        state_ = State::SKIPPING;
    }

    // The row just split: the heading row when there is none yet, else an
    // entry. A line with nothing on it is no row.
    void take_row()
    {
        if (field_count_ == 1 && first_field_empty_) return;
        if (!heading_read_) {
            take_heading();
            return;
        }
        if (heading_problem_) return;
        if (field_count_ != heading_count_) {
            found().problems.push_back({row_line_,
                                        "the row has " + std::to_string(field_count_) +
                                            " fields where the heading row has " + std::to_string(heading_count_),
                                        row_who(), row_number_});
            return;
        }
        take_entry();
    }

    void take_heading()
    {
        heading_count_ = field_count_;
        columns_ = columns_of(headings_);
        used_ = columns_.used();
        heading_read_ = true;
        if (!columns_.any()) {
            heading_problem_ = true;
            found().problems.push_back(
                {row_line_,
                 std::string("the heading row names no column that is read (") + HEADINGS_READ + ")",
                 {},
                 WHOLE_INPUT});
        }
    }

    void take_entry()
    {
        const RowFields fields(used_, kept_);
        const KeptField& first = fields.at(columns_.first_name);
        const KeptField& middle = fields.at(columns_.middle_name);
        const KeptField& last = fields.at(columns_.last_name);
        const KeptField& full = fields.at(columns_.full_name);
        const KeptField& organisation = fields.at(columns_.organisation);
        const KeptField phone = fields.phone(columns_);
        if (first.cut || middle.cut || last.cut || full.cut || organisation.cut || phone.cut) {
            found().problems.push_back({row_line_,
                                        "a field of the row is longer than " + std::to_string(MAX_KEPT_VALUE) +
                                            " bytes, more than any field of a phone book holds",
                                        row_who(), row_number_});
            return;
        }
        ImportedEntry entry;
        entry.lines.fill(row_line_);
        entry.fields[FIRST_NAME] = joined_names(first.text, middle.text);
        entry.fields[LAST_NAME] = last.text;
        if (columns_.full_name >= 0) split_full_name(full.text, entry);
        // A row of an organisation, as an organisation's card: its name is
        // the last name.
        if (entry.fields[FIRST_NAME].empty() && entry.fields[LAST_NAME].empty())
            entry.fields[LAST_NAME] = std::string(trimmed(organisation.text));
        entry.fields[PHONE] = phone.text;
        if (!std::all_of(entry.fields.begin(), entry.fields.end(), charset::is_utf8)) {
            found().problems.push_back({row_line_, "the row is not valid UTF-8", row_who(), row_number_});
            return;
        }
        if (std::all_of(entry.fields.begin(), entry.fields.end(), [](const std::string& f) { return f.empty(); })) {
            ++found().skipped;
            return;
        }
        found().entries.push_back(std::move(entry));
    }

    // Who the row is about, for its problems: its names as an entry would
    // have them, else its organisation; nothing when they are not UTF-8.
    std::string row_who() const
    {
        const RowFields fields(used_, kept_);
        ImportedEntry entry;
        entry.fields[FIRST_NAME] = joined_names(fields.at(columns_.first_name).text,
                                                fields.at(columns_.middle_name).text);
        entry.fields[LAST_NAME] = fields.at(columns_.last_name).text;
        if (columns_.full_name >= 0) split_full_name(fields.at(columns_.full_name).text, entry);
        std::string who = std::string(trimmed(entry.fields[FIRST_NAME]));
        const std::string_view last = trimmed(entry.fields[LAST_NAME]);
        if (!who.empty() && !last.empty()) who += ' ';
        who += last;
        if (who.empty()) who = trimmed(fields.at(columns_.organisation).text);
        if (!charset::is_utf8(who)) return {};
        return cut_for_message(who, MAX_WHO_CHARACTERS);
    }

    // A first name and the middle names after it, as a vCard's given and
    // additional names join.
    static std::string joined_names(const std::string& first, const std::string& middle)
    {
        const std::string_view more = trimmed(middle);
        if (more.empty()) return first;
        if (trimmed(first).empty()) return std::string(more);
        return std::string(without_trailing_blanks(first)) + " " + std::string(more);
    }

    // A whole name split as a vCard's FN is: the last word is the last name.
    static void split_full_name(std::string_view text, ImportedEntry& entry)
    {
        const std::string_view name = trimmed(text);
        const auto blank = name.rfind(' ');
        if (blank == std::string_view::npos) {
            entry.fields[LAST_NAME] = std::string(name);
            return;
        }
        entry.fields[FIRST_NAME] = std::string(trimmed(name.substr(0, blank)));
        entry.fields[LAST_NAME] = std::string(name.substr(blank + 1));
    }

    ByteOrderMarkFilter bom_;
    std::string look_;
    std::optional<char> separator_;

    State state_ = State::FIELD_START;
    int line_ = 1;
    bool after_cr_ = false;
    bool cr_in_quotes_ = false;
    bool row_started_ = false;
    int row_line_ = 1;

    std::size_t field_count_ = 0;
    std::string field_;
    bool field_cut_ = false;
    bool keeping_ = false;
    std::size_t field_limit_ = 0;
    std::size_t field_length_ = 0;  // bytes of the field, kept or not
    bool first_field_empty_ = false;

    bool heading_read_ = false;
    bool heading_problem_ = false;
    int row_number_ = 0;  // the rows after the heading row begun so far
    std::size_t heading_count_ = 0;
    std::vector<Heading> headings_;
    Columns columns_;
    std::vector<int> used_;
    std::vector<KeptField> kept_;
    std::size_t next_kept_ = 0;
};

}  // namespace

std::unique_ptr<EntryReader> make_csv_reader() { return std::make_unique<CsvReader>(); }

ReadResult read_csv(std::string_view input)
{
    CsvReader reader;
    return read_whole(reader, input);
}

}  // namespace qlkp::exchange
