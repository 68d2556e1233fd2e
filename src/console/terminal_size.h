// The terminal's size: what it reports, or else what its description says.
#pragma once

namespace qlkp::console {

struct TerminalSize {
    int columns;
    int rows;
    friend bool operator==(const TerminalSize&, const TerminalSize&) = default;
};

// reported: the window size the terminal gives (0 where it gives none);
// described: its description's lines and columns (0 or less where it has none).
// Never less than one row and one column.
TerminalSize terminal_size_from(TerminalSize reported, TerminalSize described);

// The size of the terminal on standard output now.
TerminalSize current_terminal_size();

}  // namespace qlkp::console
