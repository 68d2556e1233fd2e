// The vCard value helpers the reader and the card patcher share.
#include "exchange/vcard_values.h"

#include "exchange/text_tools.h"

namespace qlkp::exchange {

namespace {

// Takes heads and values apart in single passes from left to right, keeping nothing between calls.
// Heads are cut at delimiters outside double quotes, values at separators without a backslash.
// Splitting leaves the escapes in, so a caller splits first and unescapes each part afterwards;
// the other order would turn an escaped separator into a real one.
int hex_digit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

}  // namespace

bool says_quoted_printable(std::string_view head) { return contains_ignoring_case(head, "QUOTED-PRINTABLE"); }

// The scan takes from as lying outside quotes, so a start inside a quoted value would reverse what
// counts as quoted.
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

std::string property_name(std::string_view head)
{
    // Parameters go first, so a dot inside one is not taken for the end of a group:
    // "item1.tel;X=a.b" gives "TEL".
    std::string_view name = head.substr(0, find_unquoted(head, ';'));
    if (const auto dot = name.rfind('.'); dot != std::string_view::npos) name = name.substr(dot + 1);
    return upper_case(trimmed(name));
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
        // "=C3" gives 12 * 16 + 3 = 195, the byte C3.
        bytes.push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return bytes;
}

std::vector<std::string> split_unescaped(std::string_view text, char separator)
{
    // Starting with one part means empty text still gives one empty part, so front() is valid on
    // the result.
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

bool is_plain_encoding(std::string_view encoding) { return encoding == "8BIT" || encoding == "7BIT"; }

bool is_latin1_charset(std::string_view charset)
{
    return charset == "ISO-8859-1" || charset == "LATIN1" || charset == "ISO8859-1";
}

bool is_utf8_charset(std::string_view charset)
{
    return charset == "UTF-8" || charset == "UTF8" || charset == "US-ASCII";
}

}  // namespace qlkp::exchange
