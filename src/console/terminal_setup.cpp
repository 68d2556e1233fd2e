// The terminal's set-up: colours asked for, the locale's character set, terminfo's keys.
#include "console/terminal_setup.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "console/terminfo.h"

namespace qlkp::console {

// A variable that is set but empty counts as not set.
bool colour_refused(const char* no_color) { return no_color != nullptr && *no_color != '\0'; }

bool codeset_is_utf8(std::string_view codeset)
{
    return codeset == "UTF-8" || codeset == "utf-8" || codeset == "UTF8" || codeset == "utf8";
}

bool user_locale_is_utf8()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    // A C program starts in the "C" locale, so only then is the environment's taken; another one
    // already set stays as it is.
    if (current == nullptr || std::strcmp(current, "C") == 0) std::setlocale(LC_CTYPE, "");
    const char* codeset = ::nl_langinfo(CODESET);
    return codeset_is_utf8(codeset != nullptr ? codeset : "");
}

std::vector<KeySequence> terminfo_key_sequences()
{
    std::vector<KeySequence> sequences;
    for (const TerminfoKey& key : terminfo_keys()) {
        // A key without a string in the description adds no entry, so the result can be shorter
        // than the table, or empty.
        if (const char* bytes = terminfo::string(key.capability))
            sequences.push_back(KeySequence{bytes, key.key, "terminfo"});
    }
    return sequences;
}

}  // namespace qlkp::console
