// Terminal descriptions loaded through the terminal library one at a time,
// each freed again, so that one process reads as many types as it likes.
#include "e2e/terminfo_keys.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace qlkp::e2e {

namespace {

// The description of one terminal type as the current one while it lives;
// the one current before comes back afterwards.
class LoadedDescription {
public:
    explicit LoadedDescription(const std::string& term) : previous_(set_curterm(nullptr))
    {
        int status = 0;
        if (setupterm(term.c_str(), STDOUT_FILENO, &status) == OK) loaded_ = cur_term;
    }
    ~LoadedDescription()
    {
        if (loaded_) del_curterm(loaded_);
        set_curterm(previous_);
    }
    LoadedDescription(const LoadedDescription&) = delete;
    LoadedDescription& operator=(const LoadedDescription&) = delete;

    bool loaded() const { return loaded_ != nullptr; }

    // The standard string capabilities' names, then those of the entry's own.
    std::vector<std::string> string_names() const
    {
        std::vector<std::string> names;
        for (int i = 0; strnames[i] != nullptr; ++i) names.emplace_back(strnames[i]);
        const TERMTYPE& type = loaded_->type;
        const int first = type.ext_Booleans + type.ext_Numbers;  // the names list booleans, numbers, then strings
        for (int i = 0; i < type.ext_Strings; ++i) names.emplace_back(type.ext_Names[first + i]);
        return names;
    }

private:
    TERMINAL* previous_;
    TERMINAL* loaded_ = nullptr;
};

}  // namespace

std::map<std::string, std::string> terminfo_strings(const std::string& term)
{
    std::map<std::string, std::string> capabilities;
    const LoadedDescription description(term);
    if (!description.loaded()) return capabilities;
    for (const std::string& name : description.string_names()) {
        const char* value = tigetstr(name.c_str());
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) capabilities[name] = value;
    }
    return capabilities;
}

}  // namespace qlkp::e2e
