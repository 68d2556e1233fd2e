// Cursor moves: each form's length worked out, the shortest sent.
#include "console/cursor_moves.h"

#include <cstdlib>

namespace qlkp::console {

namespace {

// Replaces best only when length is strictly smaller, so on a tie the form offered first stays.
// SIZE_MAX is below no length, which lets it stand for a form that cannot be used.
void keep_shorter(CursorMoves::Way& best, CursorMoves::Step step, std::size_t length)
{
    if (length < best.length) best = {step, length};
}

std::size_t length_of(const ParameterString& capability, int first)
{
    return capability.present() ? capability.length(first) : SIZE_MAX;
}

}  // namespace

std::size_t CursorMoves::steps_length(const std::string& one, int times) const
{
    // An empty string would otherwise count as zero bytes and win every comparison while moving
    // nothing.
    if (one.empty() || times > MAX_SINGLE_STEPS) return SIZE_MAX;
    return one.size() * static_cast<std::size_t>(times);
}

// Rows count from 1. The candidates are single steps, one counted move and the row address; from
// row 5 to row 8 they are three cursor_down strings, down_by with 3, and row_address with 7.
CursorMoves::Way CursorMoves::vertical_way(int from_row, int row) const
{
    Way best;
    if (row == from_row) return Way{Step::STAY, 0};
    const int rows = row - from_row;
    const std::string& one = rows > 0 ? strings_.cursor_down : strings_.cursor_up;
    const ParameterString& by = rows > 0 ? strings_.down_by : strings_.up_by;
    keep_shorter(best, Step::ONE_BY_ONE, steps_length(one, std::abs(rows)));
    keep_shorter(best, Step::BY_COUNT, length_of(by, std::abs(rows)));
    keep_shorter(best, Step::ADDRESS, length_of(strings_.row_address, row - 1));
    return best;
}

// Must be given the same rows that vertical_way measured, since the direction is worked out again
// here from their difference. STAY and NONE append nothing.
void CursorMoves::append_vertical(std::string& out, Way way, int from_row, int row) const
{
    const int rows = row - from_row;
    const std::string& one = rows > 0 ? strings_.cursor_down : strings_.cursor_up;
    const ParameterString& by = rows > 0 ? strings_.down_by : strings_.up_by;
    switch (way.step) {
    case Step::ONE_BY_ONE:
        for (int i = 0; i < std::abs(rows); ++i) out += one;
        break;
    case Step::BY_COUNT: by.append(out, std::abs(rows)); break;
    case Step::ADDRESS: strings_.row_address.append(out, row - 1); break;
    default: break;
    }
}

CursorMoves::Way CursorMoves::horizontal_way(int from_column, int column) const
{
    Way best;
    if (from_column == column) return Way{Step::STAY, 0};
    // With a from_column of 0 there is no known column to count from, so only the forms that do
    // not depend on it are weighed: the column address and those starting with a carriage return.
    if (from_column > 0) {
        const int columns = column - from_column;
        const std::string& one = columns > 0 ? strings_.cursor_right : strings_.cursor_left;
        const ParameterString& by = columns > 0 ? strings_.right_by : strings_.left_by;
        keep_shorter(best, Step::ONE_BY_ONE, steps_length(one, std::abs(columns)));
        keep_shorter(best, Step::BY_COUNT, length_of(by, std::abs(columns)));
    }
    keep_shorter(best, Step::ADDRESS, length_of(strings_.column_address, column - 1));
    if (!strings_.carriage_return.empty()) {
        const std::size_t back = strings_.carriage_return.size();
        if (column == 1) keep_shorter(best, Step::RETURN, back);
        const std::size_t steps = steps_length(strings_.cursor_right, column - 1);
        // Adding to SIZE_MAX would wrap round to a tiny length, so an unusable form would look the
        // shortest.
        if (steps != SIZE_MAX) keep_shorter(best, Step::RETURN_ONE_BY_ONE, back + steps);
        const std::size_t by = length_of(strings_.right_by, column - 1);
        if (by != SIZE_MAX) keep_shorter(best, Step::RETURN_BY_COUNT, back + by);
    }
    return best;
}

void CursorMoves::append_horizontal(std::string& out, Way way, int from_column, int column) const
{
    const int columns = column - from_column;
    switch (way.step) {
    case Step::ONE_BY_ONE:
        for (int i = 0; i < std::abs(columns); ++i) out += columns > 0 ? strings_.cursor_right : strings_.cursor_left;
        break;
    case Step::BY_COUNT: (columns > 0 ? strings_.right_by : strings_.left_by).append(out, std::abs(columns)); break;
    case Step::ADDRESS: strings_.column_address.append(out, column - 1); break;
    case Step::RETURN: out += strings_.carriage_return; break;
    case Step::RETURN_ONE_BY_ONE:
        out += strings_.carriage_return;
        // The carriage return leaves the cursor in column 1, so column 5 takes four steps right.
        for (int i = 1; i < column; ++i) out += strings_.cursor_right;
        break;
    case Step::RETURN_BY_COUNT:
        out += strings_.carriage_return;
        strings_.right_by.append(out, column - 1);
        break;
    default: break;
    }
}

// Weighs a vertical move followed by a horizontal one against a single full address. A from_row of
// 0 skips the comparison and always addresses the cursor directly. The horizontal way is measured
// from from_column, so it relies on the vertical move keeping the column.
void CursorMoves::append_move(std::string& out, int from_row, int from_column, int row, int column) const
{
    const std::size_t address = strings_.cursor_address.length(row - 1, column - 1);
    if (from_row != 0) {
        const Way vertical = vertical_way(from_row, row);
        const Way horizontal = horizontal_way(from_column, column);
        // Both parts must have a usable form, and their sum must be strictly shorter; on a tie the
        // full address is sent.
        if (vertical.step != Step::NONE && horizontal.step != Step::NONE &&
            vertical.length + horizontal.length < address) {
            append_vertical(out, vertical, from_row, row);
            append_horizontal(out, horizontal, from_column, column);
            return;
        }
    }
    strings_.cursor_address.append(out, row - 1, column - 1);
}

}  // namespace qlkp::console
