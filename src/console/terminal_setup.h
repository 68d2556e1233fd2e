// The terminal's set-up: what the program learns of it at the start, from
// its terminfo description, the environment and the locale.
#pragma once

#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace qlkp::console {

// Whether NO_COLOR, as the environment holds it (nullptr: not set), asks for no colours.
bool colour_refused(const char* no_color);

// Whether a locale's character set, by the name nl_langinfo gives it, is UTF-8.
bool codeset_is_utf8(std::string_view codeset);

// The user's locale is taken only for what the program uses of it, its
// character set: whether the terminal takes UTF-8. The program's messages,
// the system's error texts in them too, are English.
bool user_locale_is_utf8();

// The key sequences of the terminal whose description the terminfo library holds.
std::vector<KeySequence> terminfo_key_sequences();

}  // namespace qlkp::console
