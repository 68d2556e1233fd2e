// The key sequences a terminal type sends, read from its terminfo entry
// through the terminal library, and the xterm sequences the program takes
// whatever TERM says.
#pragma once

#include <cctype>
#include <map>
#include <string>
#include <vector>

namespace qlkp::e2e {

// Every string capability of the terminal type, extended ones included, as
// the terminal library reads them; empty when it knows no such type.
std::map<std::string, std::string> terminfo_strings(const std::string& term);

struct KeySequence {
    std::string name;
    std::string bytes;
};

// The numeric keypad's keys, which in application mode type what they show
// ("1" on the keypad is "1", which the menu takes). PuTTY names its keypad
// digits kp0 to kp9, and its F0 sends keypad 9.
inline bool is_keypad_character(const std::string& name)
{
    if (name == "kf0") return true;
    if (name.size() == 3 && name.rfind("kp", 0) == 0 && std::isdigit(static_cast<unsigned char>(name[2]))) return true;
    static constexpr const char* KEYPAD[] = {"ka1", "ka2", "ka3", "kb1", "kb2", "kb3", "kc1", "kc2", "kc3", "kp5"};
    for (const char* keypad : KEYPAD)
        if (name == keypad) return true;
    return name.rfind("kp", 0) == 0 && name.size() > 2 && std::isupper(static_cast<unsigned char>(name[2]));
}

// The terminal's own key sequences: every key capability that sends an
// escape sequence or a control code, apart from the keypad's characters.
// The mouse prefix is no key.
inline std::vector<KeySequence> terminfo_keys(const std::string& term)
{
    std::vector<KeySequence> keys;
    for (const auto& [name, bytes] : terminfo_strings(term)) {
        if (name.empty() || name[0] != 'k' || name == "kmous" || bytes.empty() || is_keypad_character(name)) continue;
        const auto first = static_cast<unsigned char>(bytes[0]);
        if (bytes.size() == 1 && first >= 32 && first < 127) continue;
        keys.push_back({term + " " + name, bytes});
    }
    return keys;
}

// The program reads these whatever TERM says.
inline const std::vector<KeySequence>& xterm_keys()
{
    static const std::vector<KeySequence> keys = {
        {"F1", "\x1bOP"},
        {"Shift+Tab", "\x1b[Z"},
        {"Up", "\x1b[A"},
        {"Down", "\x1b[B"},
        {"Up (application)", "\x1bOA"},
        {"Down (application)", "\x1bOB"},
        {"PageUp", "\x1b[5~"},
        {"PageDown", "\x1b[6~"},
        {"Ctrl+F10", "\x1b[21;5~"},
        {"F1 (rxvt)", "\x1b[11~"},
        {"F1 (linux)", "\x1b[[A"},
        {"Shift+Tab (linux)", "\x1b\t"},
        {"Ctrl+F10 (rxvt)", "\x1b[21^"},
    };
    return keys;
}

// Control keys: aliases of extended keys, and keys that must send no signal
// or stop the output.
inline const std::vector<KeySequence>& control_keys()
{
    static const std::vector<KeySequence> keys = {
        {"Ctrl+S", "\x13"}, {"Ctrl+O", "\x0f"}, {"Ctrl+U", "\x15"},  {"Ctrl+D", "\x04"}, {"Ctrl+P", "\x10"},
        {"Ctrl+N", "\x0e"}, {"Ctrl+W", "\x17"}, {"Ctrl+C", "\x03"},  {"Ctrl+Z", "\x1a"}, {"Ctrl+\\", "\x1c"},
        {"Ctrl+Q", "\x11"}, {"Ctrl+Y", "\x19"}, {"Ctrl+V", "\x16"},  {"Tab", "\t"},      {"Backspace", "\x7f"},
        {"Ctrl+H", "\x08"}, {"Enter", "\r"},    {"Line feed", "\n"},
    };
    return keys;
}

}  // namespace qlkp::e2e
