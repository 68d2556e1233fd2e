// tel: URIs read for the phone field and written back from it.
#include "formats/tel_uri.h"

#include <algorithm>

#include "formats/text_tools.h"
#include "phonebook/record_layout.h"

namespace qlkp::exchange {

namespace {

// Converts between the number as written in the phone field and the part of a tel: URI after its
// scheme. Reading splits off the parameters and rewrites the extension; writing takes the
// extension off the end, checks what is left and builds the URI. Writing then runs the reading
// function on its own result, so a change to either direction affects which numbers get a URI.
constexpr std::string_view EXTENSION = ";ext=";
constexpr std::string_view LONG_EXTENSION = " ext. ";
constexpr std::string_view SHORT_EXTENSION = " x";

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Empty text is refused, so a trailing " x" with nothing after it is no extension.
bool is_digits(std::string_view text) { return !text.empty() && std::all_of(text.begin(), text.end(), is_digit); }

// The characters of a number a tel: URI holds as they are: digits, the
// visual separators, and the signs a local number may hold.
bool is_uri_number(std::string_view number)
{
    // A plus sign counts only at the front; at least one digit must follow, so "()" or an empty
    // number fails.
    if (number.starts_with('+')) number.remove_prefix(1);
    const bool digits_and_separators = std::all_of(number.begin(), number.end(), [](char c) {
        return is_digit(c) || c == '-' || c == '.' || c == '(' || c == ')' || c == '*' || c == '#';
    });
    return digits_and_separators && std::any_of(number.begin(), number.end(), is_digit);
}

}  // namespace

std::string number_of_tel_uri(std::string_view uri)
{
    const std::size_t at = uri.find(';');
    std::string number(uri.substr(0, at));
    if (at == std::string_view::npos) return number;
    std::string extension;
    std::string others;
    for (const std::string& parameter : split(uri.substr(at + 1), ';')) {
        // The parameter comes without its semicolon, hence "ext=" and an offset of 4. The first
        // extension with a value is taken; a later one stays among the other parameters.
        if (extension.empty() && starts_with_ignoring_case(parameter, EXTENSION.substr(1)))
            extension = parameter.substr(EXTENSION.size() - 1);
        else
            others += ";" + parameter;
    }
    if (extension.empty()) return number + others;
    std::string written = number + std::string(LONG_EXTENSION) + extension + others;
    if (written.size() <= static_cast<std::size_t>(phonebook::PHONE_WIDTH)) return written;
    return number + std::string(SHORT_EXTENSION) + extension + others;
}

std::optional<std::string> tel_uri_of(std::string_view number)
{
    std::string_view main = number;
    std::string_view extension;
    for (const std::string_view form : {LONG_EXTENSION, SHORT_EXTENSION}) {
        const std::size_t at = number.rfind(form);
        if (at == std::string_view::npos || !is_digits(number.substr(at + form.size()))) continue;
        main = number.substr(0, at);
        extension = number.substr(at + form.size());
        break;
    }
    if (!is_uri_number(main)) return std::nullopt;
    std::string uri = "tel:" + std::string(main);
    if (!extension.empty()) uri += std::string(EXTENSION) + std::string(extension);
    // Only an exact round trip counts. "555-0100 x42" reads back as "555-0100 ext. 42" if that
    // fits the phone width, and then gets no URI.
    if (number_of_tel_uri(std::string_view(uri).substr(4)) != number) return std::nullopt;
    return uri;
}

}  // namespace qlkp::exchange
