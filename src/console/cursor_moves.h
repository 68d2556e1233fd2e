// Cursor moves: the shortest bytes from one cell of the terminal to another.
// Which form each move takes, and why:
// - Whatever is shortest in bytes wins: a frame's cost on a slow line is its
//   length, and every form is known exactly before it is sent.
// - On a tie the absolute address wins over a relative move, since it does
//   not rest on where the terminal's cursor is thought to be; among relative
//   forms the single steps win over a counted move (no parameter for the
//   terminal to parse), and a move from the cursor's column over a carriage
//   return.
// - Single steps are repeated at most MAX_SINGLE_STEPS times: beyond that a
//   counted move or an address is always shorter on the terminals known.
// - Where the cursor's row is not known (0) only an address reaches a row;
//   where its column is not known (0) only a column address or a carriage
//   return reaches a column.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "console/terminal_strings.h"

namespace qlkp::console {

inline constexpr int MAX_SINGLE_STEPS = 4;

class CursorMoves {
public:
    // The strings must outlive the moves.
    explicit CursorMoves(const TerminalStrings& strings) : strings_(strings) {}

    // A way of moving the cursor, and its bytes' length; NONE when there is none.
    enum class Step { NONE, STAY, ONE_BY_ONE, BY_COUNT, ADDRESS, RETURN_ONE_BY_ONE, RETURN_BY_COUNT, RETURN };
    struct Way {
        Step step = Step::NONE;
        std::size_t length = SIZE_MAX;
    };

    // To the row from from_row, the column left as it is; rows and columns count from 1.
    Way vertical_way(int from_row, int row) const;
    // To the column on the cursor's row, from from_column (0: not known).
    Way horizontal_way(int from_column, int column) const;
    void append_vertical(std::string& out, Way way, int from_row, int row) const;
    void append_horizontal(std::string& out, Way way, int from_column, int column) const;

    // The shortest move from (from_row, from_column) to (row, column): the
    // cursor address, or a vertical and a horizontal move that are shorter
    // together. from_row 0: where the cursor is, is not known.
    void append_move(std::string& out, int from_row, int from_column, int row, int column) const;

private:
    std::size_t steps_length(const std::string& one, int times) const;

    const TerminalStrings& strings_;
};

}  // namespace qlkp::console
