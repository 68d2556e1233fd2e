// The terminal types of the matrix the console and the whole program are
// checked on, with how each shows the PC's colours: the one list the
// presenter's tests, the terminal strings' tests, the fuzzer and the
// end-to-end tests all take them from. A type added here is checked by all.
#pragma once

#include <array>
#include <cstddef>
#include <ostream>

namespace qlkp::testing {

// How a terminal can show the PC's colours.
enum class ColourDepth {
    SIXTEEN,  // 16 or more colours: bright colours as colours
    EIGHT,    // 8 colours: bright foregrounds as bold
    NONE,     // no colour (or NO_COLOR): light backgrounds reversed, bright foregrounds bold
};

struct MatrixTerminal {
    const char* term;
    ColourDepth depth;
};

inline void PrintTo(const MatrixTerminal& terminal, std::ostream* out) { *out << "TERM=" << terminal.term; }

inline constexpr MatrixTerminal MATRIX_TERMINALS[] = {
    {"xterm-256color", ColourDepth::SIXTEEN},
    {"xterm", ColourDepth::EIGHT},
    {"screen", ColourDepth::EIGHT},
    {"tmux-256color", ColourDepth::SIXTEEN},
    {"linux", ColourDepth::EIGHT},
    {"rxvt-unicode", ColourDepth::SIXTEEN},
    {"vt220", ColourDepth::NONE},
    // Desktop terminals and PuTTY, by the names they give TERM.
    {"vte-256color", ColourDepth::SIXTEEN},
    {"konsole-256color", ColourDepth::SIXTEEN},
    {"putty-256color", ColourDepth::SIXTEEN},
    {"st-256color", ColourDepth::SIXTEEN},
};

// The names alone, in the same order.
inline constexpr std::array<const char*, std::size(MATRIX_TERMINALS)> MATRIX_TERMINAL_TYPES = [] {
    std::array<const char*, std::size(MATRIX_TERMINALS)> names{};
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = MATRIX_TERMINALS[i].term;
    return names;
}();

}  // namespace qlkp::testing
