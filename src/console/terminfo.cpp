// Thin calls into the terminfo library.
#include "console/terminfo.h"

#include <term.h>

namespace qlkp::console::terminfo {

Outcome load(const char* term, int fd)
{
    int status = 0;
    // Given a status pointer, setupterm returns its errors; with a null one it would print a
    // message and exit the program.
    if (setupterm(term, fd, &status) == 0) return {};
    if (status == 0)
        return failure("terminal type \"" + std::string(term) + "\" is not known to the terminal library");
    return failure("the terminal library finds no terminal descriptions (terminfo database)");
}

void release()
{
    if (cur_term != nullptr) del_curterm(cur_term);
}

bool loaded() { return cur_term != nullptr; }

const char* string(const char* name)
{
    const char* value = tigetstr(name);
    // tigetstr gives -1 cast to a pointer for a name that is no string capability, so a null test
    // alone would let it through.
    if (value == nullptr || value == reinterpret_cast<const char*>(-1) || *value == '\0') return nullptr;
    return value;
}

// A name that is no boolean capability gives -1, which a bare truth test would take as set.
bool flag(const char* name) { return tigetflag(name) > 0; }

int number(const char* name) { return tigetnum(name); }

std::string expanded(const std::string& capability, int first, int second)
{
    const char* text = tiparm(capability.c_str(), first, second);
    // Copied at once, since the next expansion may overwrite the library's buffer.
    return text != nullptr ? std::string(text) : std::string();
}

}  // namespace qlkp::console::terminfo
