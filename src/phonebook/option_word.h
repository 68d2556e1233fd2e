// The option a refusal names, as the user wrote it: for the command lines
// of qlkp and of the exchange programs alike, which both stand on this
// layer (it is the one they share: where the phone book is, its full path
// for --help, and the file --file names).
#pragma once

#include <string>
#include <string_view>

namespace qlkp::phonebook {

// "--name" without its "=value" when the word is a long option, else "-c"
// for the short option getopt reports.
inline std::string option_as_written(int short_option, std::string_view word)
{
    if (word.starts_with("--")) return std::string(word.substr(0, word.find('=')));
    return std::string("-") + static_cast<char>(short_option);
}

}  // namespace qlkp::phonebook
