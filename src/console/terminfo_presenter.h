// Presenting the screen model on a terminal through its own control strings.
// Knows what the terminal shows, the pen it holds and where its cursor is,
// and writes only the cells that change, by the cheapest means the terminal
// offers: cursor moves, combined colour settings, erases and repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "console/colour_map.h"
#include "console/screen.h"
#include "console/terminal_strings.h"

namespace qlkp::console {

class TerminfoPresenter {
public:
    TerminfoPresenter(TerminalStrings strings, ColourSupport colours, bool utf8);

    // The character set the terminal takes. Printable ASCII shows the same
    // in either, so a screen of nothing else can be presented before it is
    // known; it is changed only while the terminal shows nothing but that.
    void use_character_set(bool utf8);

    // The bytes that bring the terminal (columns x rows, at least 80x25) from
    // what it shows to the screen; empty when it shows it already.
    // plain_is_default: light grey on black as the terminal's own colours.
    const std::string& frame(const Screen& screen, bool plain_is_default, int columns, int rows);

    // Bytes that put the pen in a known state: sent when the terminal is taken over.
    std::string reset_pen();
    // What the terminal shows is no longer known (resized, given to a shell):
    // the next frame repaints it all.
    void forget_terminal();
    // The words for a terminal too small for the screen, on a cleared terminal
    // of that width, the cursor hidden.
    const std::string& too_small_frame(int columns);

    // A way of moving the cursor, and its bytes' length; NONE when there is none.
    enum class Step { NONE, STAY, ONE_BY_ONE, BY_COUNT, ADDRESS, RETURN_ONE_BY_ONE, RETURN_BY_COUNT, RETURN };
    struct Way {
        Step step = Step::NONE;
        std::size_t length = SIZE_MAX;
    };

private:
    // The colours and attributes the terminal writes with.
    using Pen = CellStyle;

    void prepare_looks(bool plain_is_default);
    bool is_blank(std::uint8_t character) const { return glyphs_[character] == U' '; }
    bool looks_same(const Cell& shown, const Cell& wanted) const;
    bool erasable(const CellStyle& look) const;
    static bool pen_shows(const Pen& pen, const CellStyle& look, bool blank);

    void repaint_backdrop(const Screen& screen, bool fills_terminal);
    void draw(const Screen& screen);
    bool clearing_may_be_cheaper(const Screen& screen, bool fills_terminal) const;
    std::uint8_t backdrop_for(const Screen& screen, bool fills_terminal) const;
    void present_row(const Screen& screen, int row);
    int erase_tail_from(const Cell* wanted, const bool* differs, int first, int last) const;
    std::size_t resend_cost(const Cell* wanted, int from, int to) const;
    void write_span(const Cell* wanted, int row, int from, int to);
    void write_run(const Cell* wanted, int row, int from, int to, bool last_of_span);
    bool held_exactly(std::size_t index, const Cell& wanted) const;
    void note_pen_on(const Cell* wanted, std::size_t first_index, int from, int to);
    int exact_index_ = -1;  // in the row being presented: the cell under a visible cursor
    void place_cursor(const Screen& screen);

    // Pen changes: the combined setting from this pen, or from a reset.
    const std::string& pen_change(const Pen& from, std::uint8_t attribute, bool blank, Pen& after) const;
    std::string worked_out_pen_change(const Pen& from, const CellStyle& wanted, bool blank, Pen& after) const;
    bool change_from(const Pen& from, const CellStyle& wanted, bool blank, bool reset, std::string& bytes,
                     Pen& after) const;
    void set_pen(std::uint8_t attribute, bool blank);
    // What the terminal writes with after the attributes are reset.
    Pen pen_after_reset() const;

    // Cursor moves: the shortest of absolute, relative, and carriage return
    // with line feeds.
    void move_to(int row, int column);
    Way vertical_way(int row) const;
    Way horizontal_way(int from_column, int column) const;
    void append_vertical(Way way, int row);
    void append_horizontal(Way way, int from_column, int column);
    std::size_t steps_length(const std::string& one, int times) const;

    TerminalStrings strings_;
    bool reset_gives_own_colours_;  // resetting the attributes also gives the terminal's own colours
    ColourSupport colours_;
    bool utf8_;
    int columns_ = SCREEN_COLUMNS;
    int rows_ = SCREEN_ROWS;

    std::array<char32_t, 256> glyphs_{};
    std::array<std::string, 256> glyph_bytes_;
    std::array<CellStyle, 256> looks_{};  // of each attribute, and of the two marks below
    std::array<int, 256> look_ids_{};     // attributes that look alike share one
    std::array<int, 256> shades_{};       // the colour a blank of each attribute shows
    bool looks_plain_is_default_ = false;
    // Pen changes worked out, by pen, look and blankness.
    struct PenChange {
        std::string bytes;
        Pen after;
    };
    mutable std::unordered_map<std::uint32_t, PenChange> pen_changes_;
    struct ColourSettings {
        std::array<std::string, 16> bytes;
        std::array<bool, 16> expanded{};
    };
    mutable ColourSettings foreground_settings_, background_settings_;
    const std::string& colour_setting(ColourSettings& settings, const ParameterString& capability, short colour) const;

    // What the terminal shows, in the model's cells; two marks beyond the
    // attributes stand for a blank in the terminal's own colours and for a
    // cell not known. With the pen it holds and its cursor.
    struct TerminalState {
        std::array<Cell, SCREEN_COLUMNS * SCREEN_ROWS> cells{};
        // Blanks whose foreground on the terminal may not be their
        // attribute's: it does not show, but for the cursor standing on one.
        std::array<bool, SCREEN_COLUMNS * SCREEN_ROWS> loose{};
        Pen pen;
        int cursor_row = 0;  // 0: not known
        int cursor_column = 0;
        int cursor_shown = -1;  // 1 visible, 0 hidden, -1 not known
    };
    TerminalState term_;
    bool repaint_ = true;
    const Screen* source_ = nullptr;
    std::uint64_t source_changes_ = 0;

    std::string out_;
};

}  // namespace qlkp::console
