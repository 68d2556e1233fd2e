// Presenting the screen model on a terminal through its own control strings.
// Knows what the terminal shows, the pen it holds and where its cursor is,
// and writes only the cells that change, by the cheapest means the terminal
// offers: which cells, by the row diff (row_diff.h); the cursor moves
// (cursor_moves.h); the colour settings (pen_changes.h); erases and repeats.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "console/colour_map.h"
#include "console/cursor_moves.h"
#include "console/pen_changes.h"
#include "console/screen.h"
#include "console/terminal_strings.h"

namespace qlkp::console {

class TerminfoPresenter {
public:
    TerminfoPresenter(TerminalStrings strings, ColourSupport colours, bool utf8);
    // The cursor moves and pen changes refer to the strings it holds.
    TerminfoPresenter(const TerminfoPresenter&) = delete;
    TerminfoPresenter& operator=(const TerminfoPresenter&) = delete;
    ~TerminfoPresenter() = default;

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
    // The words for a terminal too small for the screen and the way out, on
    // a cleared terminal of that size, the cursor hidden: each on a line of
    // its own, or one after the other on a terminal of one row.
    const std::string& too_small_frame(int columns, int rows);

private:
    // The colours and attributes the terminal writes with.
    using Pen = PenChanges::Pen;

    void prepare_looks(bool plain_is_default);
    bool is_blank(std::uint8_t character) const { return glyphs_[character] == U' '; }
    bool looks_same(const Cell& shown, const Cell& wanted) const;
    bool erasable(const CellStyle& look) const;

    void repaint_backdrop(const Screen& screen, bool fills_terminal);
    void draw(const Screen& screen);
    bool clearing_may_be_cheaper(const Screen& screen, bool fills_terminal) const;
    std::uint8_t backdrop_for(const Screen& screen, bool fills_terminal) const;
    void present_row(const Screen& screen, int row);
    int closing_blanks_of(const Cell* wanted) const;
    std::size_t resend_cost(const Cell* wanted, int from, int to) const;
    void write_span(const Cell* wanted, int row, int from, int to);
    void write_run(const Cell* wanted, int row, int from, int to, bool last_of_span);
    bool held_exactly(std::size_t index, const Cell& wanted) const;
    void note_pen_on(const Cell* wanted, std::size_t first_index, int from, int to);
    int exact_index_ = -1;  // in the row being presented: the cell under a visible cursor
    void place_cursor(const Screen& screen);

    void set_pen(std::uint8_t attribute, bool blank);
    void move_to(int row, int column);

    TerminalStrings strings_;
    CursorMoves moves_;
    PenChanges pens_;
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
