// vCard content lines, parameters and values: the one grammar the reader
// and the card patcher share. Linear in the input; the splitter keeps one
// content line's head and, where asked, its value.
#include "formats/vcard_lines.h"

#include <algorithm>
#include <limits>

#include "charset/hex_digits.h"
#include "charset/utf8.h"
#include "formats/text_tools.h"

namespace qlkp::exchange {

namespace {

std::string unquoted(std::string_view value)
{
    // The size check keeps a lone quote as it is: it is both the first and the last character, yet
    // encloses nothing.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    return std::string(value);
}

// Encodings vCard 2.1 writes bare, as a parameter without a name.
bool is_encoding_name(std::string_view value)
{
    const std::string upper = upper_case(value);
    return upper == "QUOTED-PRINTABLE" || upper == "BASE64" || upper == "8BIT" || upper == "7BIT";
}

bool is_plain_encoding(std::string_view encoding)
{
    return encoding.empty() || encoding == "8BIT" || encoding == "7BIT";
}

// A name from the input as a message quotes it: short.
std::string quoted_name(std::string_view name) { return cut_for_message(name, 16); }

}  // namespace

ContentLineSplitter::ContentLineSplitter(std::function<bool(std::string_view)> keep_value, std::size_t max_value,
                                         std::size_t max_head)
    : keep_value_(std::move(keep_value)), max_value_(max_value), max_head_(max_head)
{
}

// Works across blocks because all state lies in members; a block may end within a CRLF, a fold or
// a soft line break. At a line's start or after a CR, bytes go singly through take, which decides
// what they mean.
void ContentLineSplitter::read(std::string_view bytes, const Consumer& each)
{
    std::size_t i = 0;
    while (i < bytes.size()) {
        // Within a value, the bytes up to the line's end go as one run.
        if (line_.has_colon && !at_line_start_ && !after_cr_) {
            std::size_t stop = i;
            while (stop < bytes.size() && bytes[stop] != '\r' && bytes[stop] != '\n') ++stop;
            if (stop > i) {
                append_value(bytes.substr(i, stop - i));
                i = stop;
                continue;
            }
        }
        take(bytes[i++], each);
    }
}

// Must leave the same state as take and append would, byte by byte. The run is not empty and holds
// no line end; read sees to both.
void ContentLineSplitter::append_value(std::string_view run)
{
    offset_ += run.size();
    line_.end = offset_;
    if (line_.blank) line_.blank = run.find_first_not_of(" \t") == std::string_view::npos;
    // Set before the test of keep_, because a soft line break must be noticed in a value that is
    // dropped too; otherwise its next line would pass for a new property.
    last_ = run.back();
    if (!keep_) return;
    // Cannot wrap below zero, since both places that add to the value stop at max_value_. With a
    // maximum of 10, 8 bytes kept and a run of 5, room is 2: two bytes are added and the line is
    // marked as cut.
    const std::size_t room = max_value_ - line_.value.size();
    if (run.size() > room) line_.cut = true;
    line_.value.append(run.substr(0, room));
}

void ContentLineSplitter::finish(const Consumer& each)
{
    // A line end alone does not close a content line, as the next line may continue it, so the
    // last one is still open here.
    if (line_open_) end_content_line(each);
    line_open_ = false;
}

void ContentLineSplitter::take(char c, const Consumer& each)
{
    ++offset_;
    // A CR has already ended the line, so an LF right after it only moves the end offset and does
    // not count as a second line.
    if (after_cr_) {
        after_cr_ = false;
        if (c == '\n') {  // the rest of a CRLF
            line_.end = offset_;
            return;
        }
    }
    if (c == '\r' || c == '\n') {
        // An empty physical line has no first byte to show. It closes the line before it, unless
        // that ended in a soft line break, and opens a blank one that is not handed out.
        if (at_line_start_) begin_physical_line(nullptr, each);
        // Comes after begin_physical_line, which still needs the flag as the previous line left
        // it.
        soft_line_break_ = ends_in_soft_line_break();
        at_line_start_ = true;
        ++line_number_;
        line_.end = offset_;
        after_cr_ = c == '\r';
        return;
    }
    // The blank of a fold is dropped but still belongs to the line's extent: "TEL:12", a line end
    // and " 34" give the value "1234", with end past the 4.
    if (at_line_start_ && !begin_physical_line(&c, each)) {
        line_.end = offset_;
        return;
    }
    append(c);
    line_.end = offset_;
}

// Whether the first byte of a physical line is content: false for the
// blank or tab that marks a folded line.
bool ContentLineSplitter::begin_physical_line(const char* first, const Consumer& each)
{
    at_line_start_ = false;
    // With no line open there is nothing to continue, so a leading blank on the first line is
    // content.
    if (!line_open_) {
        start_content_line();
        return true;
    }
    // Tested before the fold: after a soft line break a leading blank is part of the value and
    // stays.
    if (soft_line_break_) {
        drop_soft_line_break();
        return true;
    }
    if (first && (*first == ' ' || *first == '\t')) return false;
    end_content_line(each);
    start_content_line();
    return true;
}

void ContentLineSplitter::start_content_line()
{
    line_ = ContentLine{};
    line_.line = line_number_;
    // take has already counted the line's first byte, so the line begins one before offset_: at
    // the first byte of the input offset_ is 1 and begin is 0.
    line_.begin = line_.end = offset_ - 1;
    line_open_ = true;
    // An unclosed quote lasts through folds but ends with its content line, so it cannot hide the
    // colon of the next property.
    quoted_ = keep_ = false;
    last_ = '\0';
}

void ContentLineSplitter::end_content_line(const Consumer& each)
{
    // The consumer may move the strings out of line_, because start_content_line replaces it whole
    // before another line is gathered.
    if (!line_.blank) each(line_);
}

void ContentLineSplitter::append(char c)
{
    line_.blank = line_.blank && (c == ' ' || c == '\t');
    last_ = c;
    if (line_.has_colon) {
        if (!keep_) return;
        if (line_.value.size() < max_value_)
            line_.value += c;
        else
            line_.cut = true;
        return;
    }
    if (c == '"') {
        quoted_ = !quoted_;
    } else if (c == ':' && !quoted_) {
        // The colon goes into neither head nor value. The head is complete here, so this is where
        // keep_value_ is asked, once a line.
        line_.has_colon = true;
        keep_ = keep_value_(property_name(line_.head));
        return;
    }
    // Bytes beyond max_head_ are dropped without setting cut, which speaks of the value alone.
    // Quotes and the colon are still followed.
    if (line_.head.size() < max_head_) line_.head += c;
}

// A quoted-printable value that ends in "=" goes on in the next line.
bool ContentLineSplitter::ends_in_soft_line_break() const
{
    // The encoding is checked because base64 padding ends in "=" too and must not swallow the next
    // line. Testing last_ first spares parsing the head at most line ends.
    return line_open_ && last_ == '=' && is_quoted_printable(parse_head(line_.head).parameters);
}

void ContentLineSplitter::drop_soft_line_break()
{
    std::string& text = line_.has_colon ? line_.value : line_.head;
    // In a cut value the final "=" was not kept, so the last byte kept is an ordinary one and must
    // stay.
    if (!text.empty() && text.back() == '=' && !line_.cut) text.pop_back();
    // last_ steps back to the byte before the "=", so that an empty next line is not taken for
    // another soft line break. Where that byte was not kept, '\0' stands for it.
    last_ = text.empty() || line_.cut || (line_.has_colon && !keep_) ? '\0' : text.back();
}

std::vector<ContentLine> content_lines(std::string_view text)
{
    std::vector<ContentLine> lines;
    constexpr std::size_t WHOLE = std::numeric_limits<std::size_t>::max();
    ContentLineSplitter splitter([](std::string_view) { return true; }, WHOLE, WHOLE);
    const auto keep = [&lines](ContentLine& line) { lines.push_back(std::move(line)); };
    splitter.read(text, keep);
    splitter.finish(keep);
    return lines;
}

// For example, item1.TEL;TYPE="home,voice";PREF gives the written name "item1.TEL", the name "TEL"
// and two TYPE parameters with the values "home,voice" and "PREF". A head that ends in ';' gives a
// last TYPE parameter with an empty value.
PropertyHead parse_head(std::string_view head)
{
    PropertyHead out;
    std::size_t end = find_unquoted(head, ';');
    out.written_name = std::string(head.substr(0, end));
    out.name = property_name(head);
    while (end != std::string_view::npos) {
        const std::size_t start = end + 1;
        end = find_unquoted(head, ';', start);
        // When no further ';' follows, end is npos, and substr takes that as all the rest.
        const std::string_view written = head.substr(start, end == std::string_view::npos ? end : end - start);
        const std::size_t equals = written.find('=');
        Parameter parameter{"TYPE", unquoted(trimmed(written)), std::string(written)};
        if (equals != std::string_view::npos) {
            parameter.name = upper_case(trimmed(written.substr(0, equals)));
            parameter.value = unquoted(trimmed(written.substr(equals + 1)));
        } else if (is_encoding_name(parameter.value)) {
            parameter.name = "ENCODING";
        }
        out.parameters.push_back(std::move(parameter));
    }
    return out;
}

std::string property_name(std::string_view head)
{
    // Parameters go first, so that a dot inside one is not taken for the end of a group.
    std::string_view name = head.substr(0, find_unquoted(head, ';'));
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    return upper_case(trimmed(name));
}

std::string parameter_value(const std::vector<Parameter>& parameters, std::string_view name)
{
    // Names are compared exactly, so the one asked for must be upper case, as parse_head stores
    // them. A missing parameter and an empty one look alike to the caller.
    for (const Parameter& parameter : parameters) {
        if (parameter.name == name) return parameter.value;
    }
    return {};
}

std::vector<std::string> types_of(const std::vector<Parameter>& parameters)
{
    std::vector<std::string> types;
    for (const Parameter& parameter : parameters) {
        if (parameter.name != "TYPE") continue;
        for (const std::string& type : split(parameter.value, ',')) types.push_back(lower_case(trimmed(type)));
    }
    return types;
}

bool is_preferred(const std::vector<Parameter>& parameters)
{
    const std::vector<std::string> types = types_of(parameters);
    // parse_head turns a bare PREF into a TYPE, so it is found here; of the named form, PREF=1
    // counts and PREF=2 does not.
    if (std::find(types.begin(), types.end(), "pref") != types.end()) return true;
    return std::any_of(parameters.begin(), parameters.end(), [](const Parameter& parameter) {
        return parameter.name == "PREF" && trimmed(parameter.value) == "1";
    });
}

std::string encoding_of(const std::vector<Parameter>& parameters)
{
    return upper_case(trimmed(parameter_value(parameters, "ENCODING")));
}

bool is_quoted_printable(const std::vector<Parameter>& parameters)
{
    return encoding_of(parameters) == "QUOTED-PRINTABLE";
}

// The encoding is undone before the character set, which describes the decoded bytes: "=E9" in
// ISO-8859-1 becomes the byte E9, then the UTF-8 bytes C3 A9.
Result<std::string> decode_value(std::string_view name, const std::vector<Parameter>& parameters,
                                 std::string_view value)
{
    const std::string property(name);
    std::string bytes(value);
    const std::string encoding = encoding_of(parameters);
    if (encoding == "QUOTED-PRINTABLE") {
        auto decoded = decode_quoted_printable(bytes);
        if (!decoded) return failure("the " + property + " value is not well-formed quoted-printable");
        bytes = std::move(*decoded);
    } else if (!is_plain_encoding(encoding)) {
        return failure("the " + property + " value is in the encoding " + quoted_name(encoding) +
                       ", which is not read");
    }
    const std::string charset = upper_case(trimmed(parameter_value(parameters, "CHARSET")));
    if (is_latin1_charset(charset)) return charset::latin1_to_utf8(bytes);
    if (!charset.empty() && !is_utf8_charset(charset))
        return failure("the " + property + " value is in the character set " + quoted_name(charset) +
                       ", which is not read");
    // Reached with no CHARSET as well, so a value without one is taken as UTF-8 and refused if it
    // is not.
    if (!charset::is_utf8(bytes)) return failure("the " + property + " value is not valid UTF-8");
    return bytes;
}

// Quoting is counted from the start offset on, so from must lie outside quotes, as just after an
// unquoted ';' does. An unclosed quote hides everything behind it.
std::size_t find_unquoted(std::string_view text, char c, std::size_t from)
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

std::optional<std::string> decode_quoted_printable(std::string_view value)
{
    std::string bytes;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '=') {
            bytes.push_back(value[i]);
            continue;
        }
        if (i + 1 == value.size()) break;  // a soft line break at the very end
        // A single byte after the '=' cannot make a pair, so "=4" at the end fails, while a lone
        // "=" there was accepted above.
        if (i + 2 >= value.size()) return std::nullopt;
        const int high = charset::hex_value(value[i + 1]);
        const int low = charset::hex_value(value[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

std::string encode_quoted_printable(std::string_view bytes)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        const bool last = i + 1 == bytes.size();
        // For example, "a=b " becomes "a=3Db=20". No soft line breaks are put in, so the result
        // stays one line, up to three times as long as the input.
        const bool plain = byte >= 0x20 && byte < 0x7F && byte != '=' && !(last && (byte == ' ' || byte == '\t'));
        if (plain) {
            out += static_cast<char>(byte);
            continue;
        }
        out += '=';
        charset::append_hex_byte(out, byte, charset::UPPER_HEX_DIGITS);
    }
    return out;
}

std::vector<std::string> split_unescaped(std::string_view text, char separator)
{
    // Starting with one part means the result is not empty even for empty text, so callers may
    // take front() unchecked.
    std::vector<std::string> parts(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            // The pair is copied whole, so that an escaped backslash does not escape the separator
            // after it.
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

// Counts from 1: in "Doe;Ann;Marie;Dr" the third ';' is at 13, and the text before it holds the
// first three components. This lets a cut value be used when the components needed are complete.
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

// Belongs after splitting, since an escaped separator looks like a real one once its backslash is
// gone. Each pair is used up in one pass, so two backslashes and an n give a backslash and an n,
// not a line break.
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

std::string name_component(const std::vector<std::string>& components, std::size_t i, bool has_lists)
{
    if (i >= components.size()) return {};
    // Without lists a comma is ordinary text and the component stays whole.
    if (!has_lists) return unescaped(components[i]);
    const std::vector<std::string> parts = split_unescaped(components[i], ',');
    std::vector<std::string> values;
    for (std::size_t v = 0; v < parts.size(); ++v) {
        std::string_view value = parts[v];
        // For a part of blanks alone the search gives npos, and min turns that into the part's
        // whole size.
        if (v > 0) value.remove_prefix(std::min(value.size(), value.find_first_not_of(" \t")));
        // Here npos plus one wraps to 0, so a part of blanks alone becomes empty and is left out
        // when joining. "  Ann , Marie" gives "  Ann Marie".
        if (v + 1 < parts.size()) value = value.substr(0, value.find_last_not_of(" \t") + 1);
        values.push_back(unescaped(value));
    }
    return joined_nonempty(values);
}

bool is_latin1_charset(std::string_view charset)
{
    return charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO8859-1";
}

bool is_utf8_charset(std::string_view charset)
{
    // US-ASCII is a subset of UTF-8, so it needs no conversion.
    return charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII";
}

bool is_card_boundary(std::string_view property, std::string_view value, std::string_view name)
{
    // The value may be in any case with blanks around it, but property and name are compared
    // exactly, so both must be upper case.
    return property == name && upper_case(trimmed(value)) == "VCARD";
}

}  // namespace qlkp::exchange
