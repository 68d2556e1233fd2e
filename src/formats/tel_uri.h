// Telephone numbers written as tel: URIs (vCard 4.0's TEL;VALUE=uri), to
// and from the number as a person writes it. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qlkp::exchange {

// The number of a tel: URI (given without its "tel:") as a person writes
// it: the visual separators kept, the extension as " ext. 42" where the
// phone field has room for it, else as " x42"; other parameters as written.
std::string number_of_tel_uri(std::string_view uri);

// A tel: URI, "tel:" and all, that number_of_tel_uri gives number back
// from: the separators as written ("-", ".", "(" and ")"), " ext. 42" and
// " x42" as ";ext=42". None when no URI can hold the number as it is
// written (a blank between its digits, a letter), which is then written as
// text.
std::optional<std::string> tel_uri_of(std::string_view number);

}  // namespace qlkp::exchange
