// Fuzzing the presentation of the screen model: any run of screen changes,
// and what the console would send the terminal for them must bring a
// terminal that showed the screen before to the screen after, cell for cell.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "console/presentation.h"
#include "console/screen.h"

namespace {

using namespace qlkp::console;

// The console's presentation, the one way this target reaches it: the cells
// to write to a terminal that shows `before` so that it shows `after`;
// without a `before`, a full repaint over the backdrop it erases to.
struct Presented {
    std::vector<CellRun> runs;
    std::optional<std::uint8_t> backdrop;
};
Presented present_changes(const Screen* before, const Screen& after)
{
    if (before != nullptr) return {changed_runs(*before, after), std::nullopt};
    const std::uint8_t backdrop = commonest_blank_attribute(after);
    return {runs_over_backdrop(after, backdrop), backdrop};
}

using Cells = std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS>;

Cells cells_of(const Screen& screen)
{
    Cells cells;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column)
            cells[static_cast<std::size_t>((row - 1) * SCREEN_COLUMNS + column - 1)] = screen.cell(column, row);
    return cells;
}

// A terminal that showed `shown` and was sent the runs of `after`.
void apply(Cells& shown, const std::vector<CellRun>& runs, const Screen& after)
{
    for (const CellRun& run : runs) {
        if (run.row < 1 || run.row > SCREEN_ROWS || run.first_column < 1 || run.length < 1 ||
            run.first_column + run.length - 1 > SCREEN_COLUMNS)
            std::abort();
        for (int column = run.first_column; column < run.first_column + run.length; ++column) {
            const Cell& cell = after.cell(column, run.row);
            if (cell.attribute != run.attribute) std::abort();
            shown[static_cast<std::size_t>((run.row - 1) * SCREEN_COLUMNS + column - 1)] = cell;
        }
    }
}

void check_presented(const Screen& before, const Screen& after)
{
    Cells shown = cells_of(before);
    apply(shown, present_changes(&before, after).runs, after);
    if (shown != cells_of(after)) std::abort();

    const Presented repaint = present_changes(nullptr, after);
    Cells erased;
    erased.fill(Cell{' ', *repaint.backdrop});
    apply(erased, repaint.runs, after);
    if (erased != cells_of(after)) std::abort();
}

// One change of the screen, as the program's screens make them.
void change(Screen& screen, std::string_view& input)
{
    const auto take = [&]() -> std::uint8_t {
        if (input.empty()) return 0;
        const auto byte = static_cast<std::uint8_t>(input.front());
        input.remove_prefix(1);
        return byte;
    };
    switch (take() % 8) {
    case 0: screen.clear_screen(); break;
    case 1: screen.clear_to_end_of_line(); break;
    case 2: {
        const int column = take() % 90;
        screen.move_cursor(column, take() % 30);
        break;
    }
    case 3: screen.set_foreground(take()); break;
    case 4: screen.set_background(take()); break;
    case 5: screen.set_cursor_shape(take() % 4); break;
    case 6: {
        const std::size_t length = std::min<std::size_t>(take() % 100, input.size());
        screen.write_text("%s", {input.substr(0, length)});
        input.remove_prefix(length);
        break;
    }
    default: {
        const std::size_t length = std::min<std::size_t>(take() % 40, input.size());
        screen.write_text(input.substr(0, length), {12345, "text"});
        input.remove_prefix(length);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    Screen screen;
    Screen before = screen;
    while (!input.empty()) {
        // A frame: a few changes, then what the terminal is sent for them.
        const int changes = static_cast<std::uint8_t>(input.front()) % 6 + 1;
        input.remove_prefix(1);
        for (int i = 0; i < changes && !input.empty(); ++i) change(screen, input);
        check_presented(before, screen);
        before = screen;
    }
    return 0;
}
