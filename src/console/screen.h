// Screen model. The 80x25 text screen the program draws into: cells of one
// code page 437 byte and one colour attribute, the cursor and the current
// colours. It is the single truth about what is shown; a terminal backend
// only presents it.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace qlkp::console {

inline constexpr int SCREEN_COLUMNS = 80;
inline constexpr int SCREEN_ROWS = 25;

// The PC's colour numbers.
enum Colour : int {
    BLACK = 0,
    BLUE = 1,
    GREEN = 2,
    CYAN = 3,
    RED = 4,
    MAGENTA = 5,
    BROWN = 6,
    LIGHT_GREY = 7,
    DARK_GREY = 8,
    YELLOW = 14,
    WHITE = 15,
};

inline constexpr int CURSOR_HIDDEN = 0;
inline constexpr int CURSOR_NORMAL = 2;
inline constexpr int TEXT_MODE_COLOUR_80X25 = 3;

// Colours of a screen that nobody has drawn on yet: light grey on black.
inline constexpr std::uint8_t DEFAULT_ATTRIBUTE = LIGHT_GREY;

constexpr std::uint8_t make_attribute(int foreground, int background)
{
    return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15));
}
constexpr int foreground_of(std::uint8_t attribute) { return attribute & 15; }
constexpr int background_of(std::uint8_t attribute) { return (attribute >> 4) & 7; }

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = DEFAULT_ATTRIBUTE;
    friend bool operator==(const Cell&, const Cell&) = default;
};
// Rows are compared as blocks of memory: a cell is its two bytes and nothing else.
static_assert(sizeof(Cell) == 2);

// One value for a "%d" or "%s" of write_text. Text is taken up to its first
// zero byte, as the zero-terminated buffers hold it.
class FormatValue {
public:
    FormatValue(int number) : value_(number) {}
    FormatValue(const char* text) : value_(text_up_to_zero(text)) {}
    FormatValue(std::string_view text) : value_(text) {}
    FormatValue(const std::string& text) : value_(std::string_view(text)) {}

    bool is_number() const { return std::holds_alternative<int>(value_); }
    int number() const { return std::get<int>(value_); }
    std::string_view text() const { return std::get<std::string_view>(value_); }

private:
    static std::string_view text_up_to_zero(const char* text);
    std::variant<int, std::string_view> value_;
};

class Screen {
public:
    Screen();

    // Console operations of the program.
    void set_text_mode(int mode);
    void clear_screen();
    void clear_to_end_of_line();
    void move_cursor(int column, int row);
    int cursor_column() const { return cursor_column_; }
    int cursor_row() const { return cursor_row_; }
    void set_foreground(int colour);
    void set_background(int colour);
    void set_cursor_shape(int shape);
    // "%d" and "%s" take the values in order, "%%" writes "%". Only a line
    // feed in the format itself moves the cursor; bytes of a "%s" value are
    // all written as characters, so stored text can never act as control.
    void write_text(std::string_view format, std::initializer_list<FormatValue> values = {});

    // Reading the model.
    using Row = std::span<const Cell, SCREEN_COLUMNS>;
    const Cell& cell(int column, int row) const { return cells_[index_of(column, row)]; }
    Row row_cells(int row) const { return Row(&cells_[index_of(1, row)], SCREEN_COLUMNS); }
    // Counts the operations that may have changed what the screen shows (its
    // cells, the cursor's place or shape), so that an unchanged screen need
    // not be compared with what a terminal last showed.
    std::uint64_t changes() const { return changes_; }
    std::string row_text(int row) const;  // the 80 character bytes of a row
    int cursor_shape() const { return cursor_shape_; }
    int foreground() const { return foreground_; }
    int background() const { return background_; }
    std::uint8_t current_attribute() const { return make_attribute(foreground_, background_); }

private:
    static std::size_t index_of(int column, int row)
    {
        return static_cast<std::size_t>(row - 1) * SCREEN_COLUMNS + static_cast<std::size_t>(column - 1);
    }
    void put_character(std::uint8_t character);
    void line_feed();
    void scroll_up();

    std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells_{};
    int cursor_column_ = 1;
    int cursor_row_ = 1;
    int cursor_shape_ = CURSOR_NORMAL;
    int foreground_ = LIGHT_GREY;
    int background_ = BLACK;
    std::uint64_t changes_ = 0;
};

}  // namespace qlkp::console
