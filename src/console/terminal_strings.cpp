// Reading the terminal's control strings and formatting their parameters.
#include "console/terminal_strings.h"

#include "console/terminfo.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>

namespace qlkp::console {

namespace {

// Parameters the template is learnt from: numbers that no fixed text of a
// capability is likely to hold, and a character for REP.
constexpr int PROBE_FIRST = 123;
constexpr int PROBE_SECOND = 456;
constexpr int PROBE_CHARACTER = 'x';
// How far a number may lie from a probe and still be taken for that parameter: a capability that
// counts from 1 turns 123 into 124, which is read as the first parameter with offset 1.
constexpr int MAX_OFFSET = 2;
// The learnt template must give what the interpreter gives for these.
constexpr int CHECKS[][2] = {{0, 0}, {24, 79}};

// Padding is taken out here, so that a template and the interpreter's answer are compared, and
// sent, in the same form.
std::string expanded(const std::string& capability, int first, int second)
{
    return without_padding(terminfo::expanded(capability, first, second));
}

void append_number(std::string& out, int value)
{
    if (value < 0) {
        out += '-';
        value = -value;
    }
    char digits[12];
    // Digits come out last first and are copied backwards: 120 is held as 0, 2, 1. The loop runs
    // at least once, so that 0 still gives a digit.
    int length = 0;
    do {
        digits[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (length > 0) out += digits[--length];
}

// Must count just what append_number writes: 7 gives 1, and -45 gives 3 with its sign.
std::size_t number_length(int value)
{
    std::size_t length = value < 0 ? 2 : 1;
    for (int rest = value < 0 ? -value : value; rest >= 10; rest /= 10) ++length;
    return length;
}

// An absent capability becomes an empty string, for which a ParameterString learns no template.
std::string string_capability(const char* name)
{
    const char* value = terminfo::string(name);
    return value != nullptr ? without_padding(value) : std::string();
}

bool flag(const char* name) { return terminfo::flag(name); }

}  // namespace

std::string without_padding(std::string_view capability)
{
    std::string bytes;
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] == '$' && i + 1 < capability.size() && capability[i + 1] == '<') {
            // The mark goes from "$<" to the next ">", so "ab$<5>c" gives "abc". Without a closing
            // ">" the characters are kept as text.
            const std::size_t end = capability.find('>', i);
            if (end != std::string_view::npos) {
                i = end;
                continue;
            }
        }
        bytes += capability[i];
    }
    return bytes;
}

// Reads the form straight from the capability, without the interpreter. With "[%i%p1%d;%p2%dH" the
// texts are "[", ";" and "H", and the numbers are parameters 0 and 1, each with offset 1. Any
// other operator, or more numbers than the form has room for, gives nullopt, and the constructor
// then turns to probing.
std::optional<ParameterForm> plain_parameter_form(std::string_view capability)
{
    ParameterForm form;
    std::size_t numbers = 0;
    int increment = 0;  // %i adds one to both parameters from there on, once
    for (std::size_t i = 0; i < capability.size(); ++i) {
        if (capability[i] != '%') {
            form.texts[numbers] += capability[i];
            continue;
        }
        const std::string_view rest = capability.substr(i + 1);
        if (rest.starts_with('%')) {
            form.texts[numbers] += '%';
            i += 1;
        } else if (rest.starts_with('i')) {
            increment = 1;
            i += 1;
        } else if ((rest.starts_with("p1%d") || rest.starts_with("p2%d")) && numbers < form.numbers.size()) {
            // The digit after "p" becomes an index from 0. The text that follows the number is
            // gathered in the next slot.
            form.numbers[numbers++] = {rest[1] - '1', increment};
            // Four characters follow the percent sign; the loop's own step then passes the last of
            // them.
            i += 4;
        } else {
            return std::nullopt;
        }
    }
    // Padding marks, also one that the expansion would join, are the interpreter's.
    for (const std::string& text : form.texts)
        if (text.find("$<") != std::string::npos) return std::nullopt;
    return form;
}

ParameterString::ParameterString(std::string_view capability, bool first_is_character)
    : capability_(capability), first_is_character_(first_is_character)
{
    if (capability_.empty()) return;
    // A form that can be read directly needs no probing. One whose first parameter is a character
    // always goes to learn_template, as the plain form knows numbers only.
    if (std::optional<ParameterForm> form = first_is_character_ ? std::nullopt : plain_parameter_form(capability_)) {
        form_ = std::move(*form);
        templated_ = true;
        return;
    }
    // When learning fails, form_ may be partly filled; templated_ stays false, which keeps it
    // unused and sends each call to the interpreter.
    templated_ = learn_template();
}

// Splits the expansion for the probe parameters into fixed texts and the
// numbers that follow the parameters.
bool ParameterString::learn_template()
{
    const int first_probe = first_is_character_ ? PROBE_CHARACTER : PROBE_FIRST;
    std::string text = expanded(capability_, first_probe, PROBE_SECOND);
    if (first_is_character_) {
        // append_template writes the character before everything else, so an expansion that does
        // not begin with it cannot be held as a template.
        if (text.empty() || text[0] != static_cast<char>(PROBE_CHARACTER)) return false;
        text.erase(0, 1);
    }
    // Moves in step with numbers: text slot n stands before number n, and the slot after the last
    // number takes the rest.
    std::size_t slot = 0;
    std::size_t numbers = 0;
    for (std::size_t i = 0; i < text.size();) {
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) {
            form_.texts[slot] += text[i++];
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
        const std::string digits = text.substr(i, end - i);
        // The limit of six digits keeps std::stoi in range. A longer run becomes -1, which is near
        // neither probe, and so stays fixed text.
        const int value = digits.size() <= 6 ? std::stoi(digits) : -1;
        ParameterForm::Number number;
        if (!first_is_character_ && std::abs(value - PROBE_FIRST) <= MAX_OFFSET)
            number = {0, value - PROBE_FIRST};
        else if (std::abs(value - PROBE_SECOND) <= MAX_OFFSET)
            number = {1, value - PROBE_SECOND};
        if (number.parameter < 0) {
            form_.texts[slot] += digits;  // a fixed number, as the 5 of 38;5
        } else {
            // More numbers than the form can hold: left to the interpreter.
            if (numbers == form_.numbers.size()) return false;
            form_.numbers[numbers++] = number;
            ++slot;
        }
        i = end;
    }
    // One probe shows only one branch of a capability. One that writes "38;5;123" for 123 but "30"
    // for 0 would be learnt as "38;5;" and the number; the check with 0 then gives "38;5;0" and
    // turns the template down. For a character capability only the second parameter varies here.
    return std::ranges::all_of(CHECKS, [this](const auto& check) {
        return template_matches(first_is_character_ ? PROBE_CHARACTER : check[0], check[1]);
    });
}

bool ParameterString::template_matches(int first, int second) const
{
    std::string mine;
    append_template(mine, first, second);
    return mine == expanded(capability_, first, second);
}

void ParameterString::append_template(std::string& out, int first, int second) const
{
    if (first_is_character_) out += static_cast<char>(first);
    out += form_.texts[0];
    // Numbers fill from the front, and a negative parameter marks the first unused one. With texts
    // "[", ";", "H" and offsets of 1, the parameters 4 and 9 give "[5;10H".
    for (std::size_t i = 0; i < form_.numbers.size() && form_.numbers[i].parameter >= 0; ++i) {
        append_number(out, (form_.numbers[i].parameter == 0 ? first : second) + form_.numbers[i].offset);
        out += form_.texts[i + 1];
    }
}

// Without a template the interpreter expands the string anew at each call; an absent capability
// adds nothing.
void ParameterString::append(std::string& out, int first, int second) const
{
    if (templated_)
        append_template(out, first, second);
    else if (present())
        out += expanded(capability_, first, second);
}

// Has to equal the number of bytes append would add for the same parameters, but with a template
// it builds no string: "[5;10H" counts as 1 + 1 + 1 + 2 + 1 = 6.
std::size_t ParameterString::length(int first, int second) const
{
    if (!templated_) return present() ? expanded(capability_, first, second).size() : 0;
    std::size_t length = (first_is_character_ ? 1 : 0) + form_.texts[0].size();
    for (std::size_t i = 0; i < form_.numbers.size() && form_.numbers[i].parameter >= 0; ++i)
        length += number_length((form_.numbers[i].parameter == 0 ? first : second) + form_.numbers[i].offset) +
                  form_.texts[i + 1].size();
    return length;
}

namespace {
// Which capability each of the strings is, by its terminfo name.
struct PlainCapability {
    // A pointer to the member, so that one loop can fill all the strings; a new plain string needs
    // its member and a row in the table.
    std::string TerminalStrings::*member;
    const char* name;
};
constexpr PlainCapability PLAIN_CAPABILITIES[] = {
    {&TerminalStrings::clear_screen, "clear"},
    {&TerminalStrings::clear_to_end_of_line, "el"},
    {&TerminalStrings::carriage_return, "cr"},
    {&TerminalStrings::cursor_up, "cuu1"},
    {&TerminalStrings::cursor_down, "cud1"},
    {&TerminalStrings::cursor_left, "cub1"},
    {&TerminalStrings::cursor_right, "cuf1"},
    {&TerminalStrings::reset_attributes, "sgr0"},
    {&TerminalStrings::default_colours, "op"},
    {&TerminalStrings::bold, "bold"},
    {&TerminalStrings::reverse, "rev"},
    {&TerminalStrings::cursor_invisible, "civis"},
    {&TerminalStrings::cursor_normal, "cnorm"},
    {&TerminalStrings::enter_alternate_screen, "smcup"},
    {&TerminalStrings::leave_alternate_screen, "rmcup"},
    {&TerminalStrings::wrap_off, "rmam"},
    {&TerminalStrings::wrap_on, "smam"},
};

struct ParameterCapability {
    ParameterString TerminalStrings::*member;
    const char* name;
    // True for "rep" alone, whose first parameter is the character to repeat and not a number.
    bool first_is_character;
};
constexpr ParameterCapability PARAMETER_CAPABILITIES[] = {
    {&TerminalStrings::cursor_address, "cup", false},   {&TerminalStrings::column_address, "hpa", false},
    {&TerminalStrings::row_address, "vpa", false},      {&TerminalStrings::up_by, "cuu", false},
    {&TerminalStrings::down_by, "cud", false},          {&TerminalStrings::left_by, "cub", false},
    {&TerminalStrings::right_by, "cuf", false},         {&TerminalStrings::erase_characters, "ech", false},
    {&TerminalStrings::repeat_character, "rep", true},  {&TerminalStrings::set_foreground, "setaf", false},
    {&TerminalStrings::set_background, "setab", false},
};

struct FlagCapability {
    bool TerminalStrings::*member;
    const char* name;
};
constexpr FlagCapability FLAG_CAPABILITIES[] = {
    {&TerminalStrings::erases_in_background, "bce"},
    {&TerminalStrings::wraps_late, "xenl"},
    {&TerminalStrings::wraps, "am"},
    {&TerminalStrings::moves_in_attributes, "msgr"},
};
}  // namespace

TerminalStrings read_terminal_strings()
{
    TerminalStrings strings;
    for (const PlainCapability& capability : PLAIN_CAPABILITIES)
        strings.*capability.member = string_capability(capability.name);
    for (const ParameterCapability& capability : PARAMETER_CAPABILITIES)
        strings.*
            capability.member = ParameterString(string_capability(capability.name), capability.first_is_character);
    for (const FlagCapability& capability : FLAG_CAPABILITIES) strings.*capability.member = flag(capability.name);
    // A negative answer, for a description that gives no number, counts as no colours.
    strings.colours = std::max(terminfo::number("colors"), 0);
    // Has to come after the parameter strings are read. Colours count only when both can be set: 8
    // colours with a foreground string but no background one become 0.
    if (!strings.set_foreground.present() || !strings.set_background.present()) strings.colours = 0;
    return strings;
}

}  // namespace qlkp::console
