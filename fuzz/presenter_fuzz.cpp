// Fuzzing the terminfo presenter: any run of screen changes on any terminal
// type of the matrix, each frame's bytes fed into a terminal emulator, which
// must then show the model's cells, colours and cursor.
// Links: qlkp_console emulated_terminal
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "console/colour_map.h"
#include "console/screen.h"
#include "console/terminal_strings.h"
#include "console/terminfo_presenter.h"
#include "support/emulated_terminal.h"

namespace {

using namespace qlkp::console;
using qlkp::testing::Emulator;
using qlkp::testing::MATRIX_TERMINAL_TYPES;

constexpr std::size_t TERMINAL_TYPE_COUNT = std::size(MATRIX_TERMINAL_TYPES);

// Each terminal type's strings, read once: none where it is not installed.
const std::optional<TerminalStrings>& strings_of(std::size_t type)
{
    static const auto all = [] {
        std::array<std::optional<TerminalStrings>, TERMINAL_TYPE_COUNT> strings;
        for (std::size_t i = 0; i < TERMINAL_TYPE_COUNT; ++i)
            strings[i] = qlkp::testing::terminal_strings_of(MATRIX_TERMINAL_TYPES[i]);
        return strings;
    }();
    return all[type];
}

class Input {
public:
    explicit Input(std::string_view bytes) : bytes_(bytes) {}
    bool empty() const { return bytes_.empty(); }
    std::uint8_t take()
    {
        if (bytes_.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(bytes_.front());
        bytes_.remove_prefix(1);
        return byte;
    }
    std::string_view take_text(std::size_t most)
    {
        const std::string_view text = bytes_.substr(0, std::min(most, bytes_.size()));
        bytes_.remove_prefix(text.size());
        return text;
    }

private:
    std::string_view bytes_;
};

// A terminal of at least 80x25, as two bytes of the input choose it.
struct Size {
    int columns;
    int rows;
};
Size size_from(Input& input)
{
    const int columns = SCREEN_COLUMNS + input.take() % 48;
    return {columns, SCREEN_ROWS + input.take() % 16};
}

// One change of the screen, as the program's screens make them.
void change(Screen& screen, Input& input)
{
    switch (input.take() % 8) {
    case 0: screen.clear_screen(); break;
    case 1: screen.clear_to_end_of_line(); break;
    case 2: {
        const int column = input.take() % 90;
        screen.move_cursor(column, input.take() % 30);
        break;
    }
    case 3: screen.set_foreground(input.take()); break;
    case 4: screen.set_background(input.take()); break;
    case 5: screen.set_cursor_shape(input.take() % 4); break;
    case 6: {
        const std::size_t most = input.take() % 100;
        screen.write_text("%s", {input.take_text(most)});
        break;
    }
    default: {
        const std::size_t most = input.take() % 40;
        screen.write_text(input.take_text(most), {12345, "text"});
        break;
    }
    }
}

// What a shell may leave on the terminal while it has it: text in colour,
// the cursor elsewhere and hidden, a scrolled screen.
constexpr std::string_view SHELL_LEFTOVERS = "\x1b[1;31;44m$ ls\r\nQLKP10.DAT\x1b[7m\x1b[?25l\x1b[20;5H\r\n\n\n";

// Presents the screen and aborts, saying why, when the emulator shows anything else.
void check_frame(TerminfoPresenter& presenter, Emulator& emulator, const Screen& screen, ColourSupport colours,
                 bool utf8, bool plain_is_default)
{
    emulator.feed(presenter.frame(screen, plain_is_default, emulator.columns(), emulator.rows()));
    const std::string fault = qlkp::testing::screen_fault(emulator, screen, colours, utf8, plain_is_default);
    if (fault.empty()) return;
    std::fprintf(stderr, "the terminal does not show the screen: %s\n", fault.c_str());
    std::abort();
}

}  // namespace

// The input: a byte for the terminal type, NO_COLOR and UTF-8, two for the
// terminal's size; then frames, each a byte for how many changes and what
// else happens before it (the terminal's own colours taken or given up for
// light grey on black, the terminal handed to a shell and taken back, a
// resize with two bytes for the new size), then its changes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Input input(std::string_view(reinterpret_cast<const char*>(data), size));
    const std::uint8_t setup = input.take();
    const std::optional<TerminalStrings>& strings = strings_of((setup & 15) % TERMINAL_TYPE_COUNT);
    if (!strings) return 0;
    const ColourSupport colours = colour_support_for(strings->colours, (setup & 16) != 0);
    const bool utf8 = (setup & 32) == 0;
    const bool has_default_colours = colours != ColourSupport::NONE && !strings->default_colours.empty();
    const Size start = size_from(input);

    TerminfoPresenter presenter(*strings, colours, utf8);
    Emulator emulator(start.columns, start.rows);
    emulator.feed(strings->enter_alternate_screen + presenter.reset_pen());
    Screen screen;
    bool plain_is_default = false;
    while (!input.empty()) {
        const std::uint8_t frame = input.take();
        switch (frame >> 5) {
        case 5: plain_is_default = !plain_is_default && has_default_colours; break;
        case 6:
            emulator.feed(strings->leave_alternate_screen + std::string(SHELL_LEFTOVERS) +
                          strings->enter_alternate_screen + presenter.reset_pen());
            presenter.forget_terminal();
            break;
        case 7: {
            const Size resized = size_from(input);
            emulator.resize(resized.columns, resized.rows);
            presenter.forget_terminal();
            break;
        }
        default: break;
        }
        const int changes = (frame & 31) % 6 + 1;
        for (int i = 0; i < changes && !input.empty(); ++i) change(screen, input);
        check_frame(presenter, emulator, screen, colours, utf8, plain_is_default);
    }
    return 0;
}
