// The CSV reader: rows split into fields as RFC 4180 has them (quoted
// fields, doubled quotes, line ends inside quotes), headings matched to
// the entry's fields.
#include "exchange/csv_reader.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "charset/utf8.h"
#include "exchange/text_tools.h"

namespace qlkp::exchange {

namespace {

// Reads a whole CSV text in memory and turns each row after the heading into an entry, a problem
// with its line number, or a count of skipped rows. read_csv picks the separator from the first
// line, lets RowSplitter cut the input into rows, and has columns_of translate the headings into
// column indexes. Those indexes are used on later rows without a range check, so a row must first
// be found to have as many fields as the heading row. A bad row is reported and passed over, and
// reading goes on after it.
struct Row {
    std::vector<std::string> fields;
    int line;
};

struct Rows {
    std::vector<Row> rows;
    std::vector<InputProblem> problems;
};

class RowSplitter {
public:
    RowSplitter(std::string_view input, char separator) : input_(input), separator_(separator) {}

    Rows split_all()
    {
        Rows out;
        while (at_ < input_.size()) {
            // The line is noted before reading, because line ends inside quoted fields move line_
            // on while the row is still being read.
            Row row{{}, line_};
            if (auto problem = read_row(row)) {
                out.problems.push_back({row.line, *problem});
                // Fields already read from a bad row are dropped, and splitting resumes on the
                // next line. An unclosed quote has used up the input by then, so nothing follows
                // it.
                skip_to_line_end();
            } else if (!(row.fields.size() == 1 && row.fields[0].empty())) {
                // A blank line splits into a single empty field and is dropped without a report. A
                // row of "," has two empty fields and is kept.
                out.rows.push_back(std::move(row));
            }
        }
        return out;
    }

private:
    // Reads the current character, so callers must first make sure that at_ is inside the input.
    bool at_line_end() const { return input_[at_] == '\r' || input_[at_] == '\n'; }

    void take_line_end()
    {
        // A carriage return with a line feed counts as one line end; either of them alone counts
        // as well. compare stops at the end of the input, so a lone carriage return in last place
        // is fine.
        if (input_.compare(at_, 2, "\r\n") == 0) ++at_;
        ++at_;
        ++line_;
    }

    void skip_to_line_end()
    {
        while (at_ < input_.size() && !at_line_end()) ++at_;
        if (at_ < input_.size()) take_line_end();
    }

    // One row up to and including its line end; the text of what is wrong
    // with it otherwise.
    std::optional<std::string> read_row(Row& row)
    {
        // Each pass reads one field. A separator at the very end of the input starts one more
        // pass, which adds an empty field: "a,b," gives three fields.
        for (;;) {
            std::string field;
            // Quoting counts only from the first character of a field, and blanks are not trimmed,
            // so a blank before the opening quote makes the row a bad one.
            if (at_ < input_.size() && input_[at_] == '"') {
                if (auto problem = read_quoted(field)) return problem;
            } else {
                while (at_ < input_.size() && input_[at_] != separator_ && !at_line_end()) {
                    if (input_[at_] == '"') return "a quote inside a field that does not begin with one";
                    field += input_[at_++];
                }
            }
            row.fields.push_back(std::move(field));
            if (at_ >= input_.size()) return std::nullopt;
            if (input_[at_] == separator_) {
                ++at_;
                continue;
            }
            take_line_end();
            return std::nullopt;
        }
    }

    std::optional<std::string> read_quoted(std::string& field)
    {
        ++at_;
        for (;;) {
            if (at_ >= input_.size()) return "a quoted field that is never closed";
            const char c = input_[at_++];
            if (c == '"') {
                // Two quotes in a row stand for one in the text, and a single one closes the
                // field: "a ""b""" within quotes becomes a "b".
                if (at_ < input_.size() && input_[at_] == '"') {
                    field += '"';
                    ++at_;
                    continue;
                }
                if (at_ < input_.size() && input_[at_] != separator_ && !at_line_end())
                    return "text after the closing quote of a field";
                return std::nullopt;
            }
            // The line end stays in the field as written, but the count must still move on. For a
            // carriage return followed by a line feed only the second is counted.
            if (c == '\n' || (c == '\r' && input_.compare(at_, 1, "\n") != 0)) ++line_;
            field += c;
        }
    }

    std::string_view input_;
    char separator_;
    // The next character to read and the number of the line it stands on; both have to move
    // together whenever a line end is passed.
    std::size_t at_ = 0;
    int line_ = 1;
};

// Semicolons when the heading row has more of them than commas.
char separator_of(std::string_view input)
{
    const std::string_view heading = input.substr(0, input.find_first_of("\r\n"));
    std::size_t commas = 0, semicolons = 0;
    bool quoted = false;
    for (const char c : heading) {
        // Separators between quotes are text and do not count: in "Last, First";Phone the
        // semicolon wins by one to none. A doubled quote flips the state twice and so leaves it
        // unchanged.
        if (c == '"')
            quoted = !quoted;
        else if (!quoted && c == ',')
            ++commas;
        else if (!quoted && c == ';')
            ++semicolons;
    }
    // A tie goes to the comma, which also covers a heading row with a single column.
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

bool is_one_of(const std::string& key, std::initializer_list<std::string_view> names)
{
    return std::ranges::any_of(names, [&key](std::string_view name) { return key == name; });
}

// "Phone N - Type" beside its "Phone N - Value".
struct NumberedPhone {
    int type;
    int value;
};

struct Columns {
    // Indexes into a row's fields; -1 means that the heading row has no such column.
    int first_name = -1;
    int last_name = -1;
    int home_phone = -1;                // a column of its own
    std::vector<NumberedPhone> phones;  // else these, in order
    int first_phone_value = -1;         // "Phone 1 - Value"

    bool any() const { return first_name >= 0 || last_name >= 0 || home_phone >= 0 || first_phone_value >= 0; }
};

Columns columns_of(const std::vector<std::string>& headings)
{
    Columns columns;
    std::vector<std::string> keys;
    keys.reserve(headings.size());
    for (const std::string& heading : headings) keys.push_back(key_of(heading));
    const int count = static_cast<int>(keys.size());
    for (int i = 0; i < count; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        // The tests for a negative index let the first matching heading win, so a later duplicate
        // is ignored.
        if (columns.first_name < 0 && is_one_of(key, {"firstname", "givenname", "first", "given"}))
            columns.first_name = i;
        else if (columns.last_name < 0 && is_one_of(key, {"lastname", "familyname", "surname", "last", "family"}))
            columns.last_name = i;
        else if (columns.home_phone < 0 && is_one_of(key, {"homephone", "phonehome"}))
            columns.home_phone = i;
        else if (columns.first_phone_value < 0 && key == "phone1value")
            columns.first_phone_value = i;
        if (key.starts_with("phone") && key.ends_with("type")) {
            // Cuts the four letters of "type" and looks for the partner: "phone1type" leads to
            // "phone1value". All headings are searched, so the value column may stand before its
            // type. A type without a value column adds no pair.
            const std::string value_key = key.substr(0, key.size() - 4) + "value";
            for (int j = 0; j < count; ++j) {
                if (keys[static_cast<std::size_t>(j)] == value_key) columns.phones.push_back({i, j});
            }
        }
    }
    return columns;
}

// Some address books put several numbers in one field, " ::: " between.
std::string first_of_several(std::string_view value)
{
    // Without the mark find returns npos and the whole value is kept. "555-1 ::: 555-2" gives
    // "555-1".
    return std::string(trimmed(value.substr(0, value.find(" ::: "))));
}

// The row's home phone: its own column, else the first numbered phone of
// type home, else the first numbered phone.
std::string phone_of(const Columns& columns, const std::vector<std::string>& fields)
{
    const auto field = [&fields](int column) { return fields[static_cast<std::size_t>(column)]; };
    // A home phone column decides even when it is empty in this row; the numbered phones are then
    // not consulted.
    if (columns.home_phone >= 0) return field(columns.home_phone);
    for (const NumberedPhone& phone : columns.phones) {
        // The type only has to contain the word, so "* Home" matches too. A home phone with an
        // empty value is passed over in favour of a later one.
        if (lower_case(field(phone.type)).find("home") != std::string::npos && !field(phone.value).empty())
            return first_of_several(field(phone.value));
    }
    return columns.first_phone_value >= 0 ? first_of_several(field(columns.first_phone_value)) : std::string();
}

}  // namespace

ReadResult read_csv(std::string_view input)
{
    ReadResult result;
    // Must come before splitting: with the mark still in front, a quoted first heading would no
    // longer begin with its quote and the row would be refused.
    input = without_byte_order_mark(input);
    Rows rows = RowSplitter(input, separator_of(input)).split_all();
    result.problems = std::move(rows.problems);
    if (rows.rows.empty()) return result;

    const Row& heading = rows.rows.front();
    const Columns columns = columns_of(heading.fields);
    // Without this check every row would yield an empty entry and be counted as skipped, with no
    // word about the reason.
    if (!columns.any()) {
        result.problems.push_back(
            {heading.line, "the heading row names no first name, last name or home phone column"});
        return result;
    }
    for (std::size_t r = 1; r < rows.rows.size(); ++r) {
        const Row& row = rows.rows[r];
        // Guards the indexing below, since the column indexes were taken from the heading row.
        // Rows that are too long are refused as well as those that are too short.
        if (row.fields.size() != heading.fields.size()) {
            result.problems.push_back({row.line, "the row has " + std::to_string(row.fields.size()) +
                                                     " fields where the heading row has " +
                                                     std::to_string(heading.fields.size())});
            continue;
        }
        ImportedEntry entry;
        // Every field gets the line on which its row begins, even if a quoted line end puts the
        // field further down.
        entry.lines.fill(row.line);
        if (columns.first_name >= 0)
            entry.fields[FIRST_NAME] = row.fields[static_cast<std::size_t>(columns.first_name)];
        if (columns.last_name >= 0) entry.fields[LAST_NAME] = row.fields[static_cast<std::size_t>(columns.last_name)];
        entry.fields[PHONE] = phone_of(columns, row.fields);
        // Only the fields taken into the entry are checked, so stray bytes in a column that is not
        // used do not cost the row.
        if (!std::all_of(entry.fields.begin(), entry.fields.end(), charset::is_utf8)) {
            result.problems.push_back({row.line, "the row is not valid UTF-8"});
            continue;
        }
        // A row may hold data in other columns and still leave nothing to import; that is counted,
        // not reported as a problem.
        if (std::all_of(entry.fields.begin(), entry.fields.end(), [](const std::string& f) { return f.empty(); })) {
            ++result.skipped;
            continue;
        }
        result.entries.push_back(std::move(entry));
    }
    return result;
}

}  // namespace qlkp::exchange
