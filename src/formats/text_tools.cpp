// Text helpers of the readers and writers.
#include "formats/text_tools.h"

#include <algorithm>

namespace qlkp::exchange {

namespace {
// Byte-level helpers for splitting, trimming, comparing and shortening text. Case changes touch
// only ASCII letters, whatever the locale, so the bytes of other UTF-8 characters pass through
// unchanged and lengths stay the same. The functions that return views, and the lines cut from an
// input, point into the caller's text, which must outlive them; the others return copies.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_continuation_byte(char c) { return (static_cast<unsigned char>(c) & 0xC0U) == 0x80U; }
}  // namespace

std::vector<PhysicalLine> physical_lines(std::string_view input)
{
    std::vector<PhysicalLine> lines;
    std::size_t start = 0;
    int number = 1;
    while (start < input.size()) {
        const std::size_t end = input.find_first_of("\r\n", start);
        // A last line without a line end is kept, but a line end at the very end adds no empty
        // line: "a\r\nb\n" gives "a" as 1 and "b" as 2.
        if (end == std::string_view::npos) {
            lines.push_back({input.substr(start), number});
            break;
        }
        lines.push_back({input.substr(start, end - start), number++});
        // CRLF is one line end; a lone CR or LF is one too. Stepping by one over a CRLF would
        // count an extra empty line and shift later numbers.
        start = end + (input.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
    return lines;
}

std::string_view without_byte_order_mark(std::string_view input)
{
    if (input.substr(0, BYTE_ORDER_MARK.size()) == BYTE_ORDER_MARK) input.remove_prefix(BYTE_ORDER_MARK.size());
    return input;
}

std::string_view trimmed(std::string_view text)
{
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string_view without_trailing_blanks(std::string_view text)
{
    // Tabs stay, unlike in trimmed; text of blanks alone becomes empty.
    const std::size_t last = text.find_last_not_of(' ');
    return last == std::string_view::npos ? std::string_view() : text.substr(0, last + 1);
}

std::string upper_case(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), upper);
    return out;
}

std::string lower_case(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::vector<std::string> split(std::string_view text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = text.find(separator, start);
        // There is always at least one part, and empty ones are kept: "a;;b" gives "a", "" and
        // "b", and empty text gives one empty part.
        parts.emplace_back(text.substr(start, end == std::string_view::npos ? end : end - start));
        if (end == std::string_view::npos) return parts;
        start = end + 1;
    }
}

std::string cut_for_message(std::string_view text, std::size_t max_characters)
{
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_continuation_byte(text[i])) continue;
        // Reached only at a character's first byte, so none is cut in half. With a limit of 3,
        // "abc" stays whole and "abcd" becomes "abc...", the dots coming on top of the limit.
        if (characters++ == max_characters) return std::string(text.substr(0, i)) + "...";
    }
    return std::string(text);
}

bool contains_ignoring_case(std::string_view text, std::string_view part)
{
    return upper_case(text).find(upper_case(part)) != std::string::npos;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && upper_case(text.substr(0, start.size())) == upper_case(start);
}

}  // namespace qlkp::exchange
