// The terminal's own control strings, read once from its terminfo description.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace qlkp::console {

// A capability's expansion as fixed texts around at most two numbers.
struct ParameterForm {
    struct Number {
        int parameter = -1;  // 0 or 1; -1: none
        int offset = 0;
    };
    std::array<std::string, 3> texts;  // before, between and after the numbers
    std::array<Number, 2> numbers;
};

// The form of a capability written plainly, as the cursor and count
// capabilities of every ANSI terminal are: literal bytes, %%, %i, and %p1%d
// or %p2%d. None for anything else (conditions, arithmetic, characters,
// widths, padding), whose form is learnt from the terminfo interpreter.
std::optional<ParameterForm> plain_parameter_form(std::string_view capability);

// A capability with one or two numeric parameters (cursor address, column,
// count). When its expansion is plain decimal numbers between fixed texts,
// as on every ANSI terminal, it is formatted here without the terminfo
// interpreter; otherwise through it.
class ParameterString {
public:
    ParameterString() = default;
    // first_is_character: the first parameter is a character the capability
    // sends as itself (the character that REP repeats).
    explicit ParameterString(std::string_view capability, bool first_is_character = false);

    bool present() const { return !capability_.empty(); }
    // Appends the capability for these parameters.
    void append(std::string& out, int first, int second = 0) const;
    std::size_t length(int first, int second = 0) const;

private:
    bool learn_template();
    bool template_matches(int first, int second) const;
    void append_template(std::string& out, int first, int second) const;

    std::string capability_;
    bool first_is_character_ = false;
    bool templated_ = false;
    ParameterForm form_;
};

// Everything the presenter and the terminal's set-up send, without padding.
// Strings the terminal lacks are empty.
struct TerminalStrings {
    std::string clear_screen, clear_to_end_of_line, carriage_return;
    std::string cursor_up, cursor_down, cursor_left, cursor_right;  // by one
    ParameterString cursor_address, column_address, row_address;
    ParameterString up_by, down_by, left_by, right_by;
    ParameterString erase_characters, repeat_character;
    std::string reset_attributes, default_colours, bold, reverse;
    ParameterString set_foreground, set_background;  // by colour number
    std::string cursor_invisible, cursor_normal;
    std::string enter_alternate_screen, leave_alternate_screen;
    std::string wrap_off, wrap_on;
    int colours = 0;
    bool erases_in_background = false;  // bce
    bool wraps_late = false;            // xenl: a character in the last column leaves the cursor there
    bool wraps = false;                 // am
    bool moves_in_attributes = false;   // msgr

    bool has_alternate_screen() const { return !enter_alternate_screen.empty() && !leave_alternate_screen.empty(); }
};

// From the description the terminfo library holds now (setupterm).
TerminalStrings read_terminal_strings();

// A capability as bytes to write directly, without the padding marks $<..>.
std::string without_padding(std::string_view capability);

}  // namespace qlkp::console
