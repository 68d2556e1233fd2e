// vCard's grammar as the reader and the card patcher both take it: content
// lines out of physical ones (folds, quoted-printable soft line breaks, any
// line end), each line's group, name and parameters (quoted values, bare
// vCard 2.1 parameters), and values (encodings, character sets, escapes).
// One grammar, so that what the reader takes in the patcher patches alike.
// Pure functions of their input, and a splitter fed bytes as they stream.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace qlkp::exchange {

// A content line as it was read: where it lies in the input, its head
// (name and parameters, up to the first colon outside double quotes) and,
// when it was asked for, its value, folds and soft line breaks undone.
struct ContentLine {
    int line = 0;           // the physical line it begins on, from 1
    std::size_t begin = 0;  // the offset of its first byte in what was fed
    std::size_t end = 0;    // the offset just past its last line end
    std::string head;       // at most as much of it as was asked for
    bool has_colon = false;
    bool blank = true;  // only blanks and tabs: no line at all
    std::string value;  // kept only for the names asked for
    bool cut = false;   // the value went on beyond what was kept
};

// The most of a property's name and parameters that is kept.
inline constexpr std::size_t MAX_KEPT_HEAD = 1024;

// Physical lines joined into content lines, fed a block at a time (blocks
// may be cut anywhere): a line that begins with a blank or a tab goes on
// the one before, without that blank; a quoted-printable value that ends
// in "=" goes on in the next line, without the "="; CRLF, LF and a lone CR
// all end a line. Only the values of properties keep_value names (by their
// upper-case names) are kept, each up to max_value bytes, so that memory
// stays bounded however long a line is.
class ContentLineSplitter {
public:
    using Consumer = std::function<void(ContentLine&)>;

    ContentLineSplitter(std::function<bool(std::string_view name)> keep_value, std::size_t max_value,
                        std::size_t max_head = MAX_KEPT_HEAD);

    void read(std::string_view bytes, const Consumer& each);
    // The end of the input: a last line without its line end counts.
    void finish(const Consumer& each);

private:
    void take(char c, const Consumer& each);
    bool begin_physical_line(const char* first, const Consumer& each);
    void start_content_line();
    void end_content_line(const Consumer& each);
    void append(char c);
    void append_value(std::string_view run);
    bool ends_in_soft_line_break() const;
    void drop_soft_line_break();

    std::function<bool(std::string_view)> keep_value_;
    std::size_t max_value_;
    std::size_t max_head_;
    std::size_t offset_ = 0;
    int line_number_ = 1;
    bool at_line_start_ = true;
    bool after_cr_ = false;
    bool line_open_ = false;
    bool soft_line_break_ = false;
    ContentLine line_;
    bool quoted_ = false;
    bool keep_ = false;
    char last_ = '\0';  // the last byte of the line so far
};

// Every content line of a whole text, heads and values kept whole.
std::vector<ContentLine> content_lines(std::string_view text);

// One parameter of a property. A bare parameter (vCard 2.1's HOME, PREF,
// QUOTED-PRINTABLE) takes the name of its kind: ENCODING for an encoding,
// TYPE for anything else.
struct Parameter {
    std::string name;     // upper case
    std::string value;    // as written, quotes removed
    std::string written;  // as written, without its ';'
};

struct PropertyHead {
    std::string written_name;  // group and name as written ("item1.TEL")
    std::string name;          // upper case, without the group
    std::vector<Parameter> parameters;
};

PropertyHead parse_head(std::string_view head);

// A property's name from its head, upper case: group and parameters taken off.
std::string property_name(std::string_view head);

// The value of the first parameter of that name, empty when none.
std::string parameter_value(const std::vector<Parameter>& parameters, std::string_view name);

// The property's types, lower case: TYPE=HOME,VOICE, TYPE=home;TYPE=voice,
// TYPE="home,voice" and a bare HOME alike.
std::vector<std::string> types_of(const std::vector<Parameter>& parameters);

// Whether a property is marked as the preferred one of its kind: TYPE=pref,
// vCard 2.1's bare PREF, or vCard 4.0's PREF=1.
bool is_preferred(const std::vector<Parameter>& parameters);

// The encoding (upper case) of a value: empty, 7BIT and 8BIT leave its
// bytes as they are.
std::string encoding_of(const std::vector<Parameter>& parameters);
bool is_quoted_printable(const std::vector<Parameter>& parameters);

// The value of property name as UTF-8 text, escapes still in place: its
// encoding and character set undone (the first ENCODING and the first
// CHARSET count); the reason, naming the property, when it cannot be.
Result<std::string> decode_value(std::string_view name, const std::vector<Parameter>& parameters,
                                 std::string_view value);

// The offset of the first c outside double quotes, from from on, or npos.
std::size_t find_unquoted(std::string_view text, char c, std::size_t from = 0);

// Quoted-printable undone; a soft line break at the very end is dropped.
// None when an '=' is not followed by two hex digits.
std::optional<std::string> decode_quoted_printable(std::string_view value);

// Bytes as quoted-printable: printable ASCII but '=' as it is, the rest as
// =XX; a blank at the end encoded, so that it is not taken for padding.
std::string encode_quoted_printable(std::string_view bytes);

// Splits at each separator that is not escaped with a backslash; the
// escapes stay in the parts.
std::vector<std::string> split_unescaped(std::string_view text, char separator);

// The offset of the nth separator that is not escaped, or npos.
std::size_t nth_unescaped(std::string_view text, char separator, int n);

// The escapes \n, \\, \, \; and \: undone; any other backslash kept.
std::string unescaped(std::string_view text);

// The parts that are not empty, joined by one blank.
std::string joined_nonempty(const std::vector<std::string>& parts);

// Component i of a structured value such as N (split at its unescaped
// semicolons) as text: its list values (3.0 and 4.0 separate them with
// commas; 2.1 has none) joined by one blank, the blanks beside each comma
// dropped ("Anne, Marie" is "Anne Marie"; "  Ann" keeps its blanks),
// unescaped. Empty past the last component.
std::string name_component(const std::vector<std::string>& components, std::size_t i, bool has_lists);

// CHARSET values, upper case, read as Latin-1 and as UTF-8.
bool is_latin1_charset(std::string_view charset);
bool is_utf8_charset(std::string_view charset);

// Whether a property is the BEGIN or END (as name says) of a card.
bool is_card_boundary(std::string_view property, std::string_view value, std::string_view name);

}  // namespace qlkp::exchange
