// The presenter: frames, rows and runs of cells, and what the terminal shows.
#include "console/terminfo_presenter.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <utility>

#include "charset/utf8.h"
#include "console/presentation.h"
#include "console/row_diff.h"

namespace qlkp::console {

namespace {

// Marks of shown cells beyond the attributes, which use seven bits.
constexpr std::uint8_t TERMINAL_COLOURS_MARK = 0x80;
constexpr std::uint8_t UNKNOWN_MARK = 0x81;
constexpr std::size_t ROW_BYTES = SCREEN_COLUMNS * sizeof(Cell);

// The colour a blank shows: its background, or under reverse video its
// foreground, which bold brightens.
int blank_shade(const CellStyle& look)
{
    return look.reverse ? 1000 + look.foreground + (look.bold ? 100 : 0) : look.background;
}

}  // namespace

TerminfoPresenter::TerminfoPresenter(TerminalStrings strings, ColourSupport colours, bool utf8)
    : strings_(std::move(strings)), moves_(strings_), pens_(strings_), colours_(colours), utf8_(utf8)
{
    use_character_set(utf8);
    prepare_looks(false);
    term_.cells.fill(Cell{' ', UNKNOWN_MARK});
}

void TerminfoPresenter::use_character_set(bool utf8)
{
    utf8_ = utf8;
    for (int byte = 0; byte < 256; ++byte) {
        const auto i = static_cast<std::size_t>(byte);
        glyphs_[i] = glyph_for(static_cast<std::uint8_t>(byte), utf8_);
        glyph_bytes_[i].clear();
        if (utf8_)
            charset::append_utf8(glyph_bytes_[i], glyphs_[i]);
        else
            glyph_bytes_[i] = std::string(1, static_cast<char>(glyphs_[i]));
    }
}

void TerminfoPresenter::prepare_looks(bool plain_is_default)
{
    for (int attribute = 0; attribute < TERMINAL_COLOURS_MARK; ++attribute)
        looks_[static_cast<std::size_t>(attribute)] = style_for(static_cast<std::uint8_t>(attribute), colours_,
                                                                plain_is_default);
    looks_[TERMINAL_COLOURS_MARK] = CellStyle{};
    // Looks numbered by their parts: colours -1 to 15, bold, reverse.
    constexpr int COLOUR_VALUES = 18;
    std::array<int, COLOUR_VALUES * COLOUR_VALUES * 4> id_of_look{};
    id_of_look.fill(-1);
    for (std::size_t attribute = 0; attribute < looks_.size(); ++attribute) {
        const CellStyle& look = looks_[attribute];
        const auto part = [](short colour) { return std::clamp(colour + 2, 0, COLOUR_VALUES - 1); };
        const int id = ((part(look.foreground) * COLOUR_VALUES + part(look.background)) * 2 + (look.bold ? 1 : 0)) *
                           2 +
                       (look.reverse ? 1 : 0);
        const auto key = static_cast<std::size_t>(id);
        if (id_of_look[key] < 0) id_of_look[key] = static_cast<int>(attribute);
        look_ids_[attribute] = id_of_look[key];
        shades_[attribute] = blank_shade(look);
    }
    look_ids_[UNKNOWN_MARK] = -1;
    shades_[UNKNOWN_MARK] = -1;
    looks_plain_is_default_ = plain_is_default;
}

std::string TerminfoPresenter::reset_pen()
{
    term_.pen = Pen{};
    return pens_.reset_to_own_colours();
}

void TerminfoPresenter::forget_terminal()
{
    repaint_ = true;
    term_.cursor_row = 0;
    term_.cursor_column = 0;
    term_.cursor_shown = -1;
}

bool TerminfoPresenter::looks_same(const Cell& shown, const Cell& wanted) const
{
    if (shown.attribute == UNKNOWN_MARK) return false;
    const bool blank = is_blank(shown.character);
    if (blank != is_blank(wanted.character)) return false;
    if (blank) return shades_[shown.attribute] == shades_[wanted.attribute];
    return glyphs_[shown.character] == glyphs_[wanted.character] &&
           look_ids_[shown.attribute] == look_ids_[wanted.attribute];
}

// Erasing fills cells with the pen's background, or on some terminals with
// their own; reverse video it never fills in.
bool TerminfoPresenter::erasable(const CellStyle& look) const
{
    return !look.reverse && (strings_.erases_in_background || look.background == TERMINAL_DEFAULT_COLOUR);
}

const std::string& TerminfoPresenter::frame(const Screen& screen, bool plain_is_default, int columns, int rows)
{
    out_.clear();
    if (plain_is_default != looks_plain_is_default_) {
        prepare_looks(plain_is_default);
        repaint_ = true;
    }
    if (columns != columns_ || rows != rows_) repaint_ = true;
    if (!repaint_ && &screen == source_ && screen.changes() == source_changes_) return out_;
    columns_ = columns;
    rows_ = rows;
    source_ = &screen;
    source_changes_ = screen.changes();

    const bool visible = screen.cursor_shape() != CURSOR_HIDDEN;
    if (!visible && term_.cursor_shown != 0) {
        out_ += strings_.cursor_invisible;
        term_.cursor_shown = 0;
    }
    const bool fills_terminal = columns == SCREEN_COLUMNS && rows == SCREEN_ROWS;
    if (repaint_) {
        repaint_backdrop(screen, fills_terminal);
        draw(screen);
        return out_;
    }
    // A screen that changes most of what is shown may be cheaper on a
    // cleared terminal: both ways are worked out, the shorter sent.
    const bool try_clearing = clearing_may_be_cheaper(screen, fills_terminal);
    std::optional<TerminalState> before;
    if (try_clearing) before = term_;  // a copy of the whole grid, taken only when it may be needed
    const std::size_t start = out_.size();
    draw(screen);
    if (before) {
        const std::string changes = out_.substr(start);
        const TerminalState after_changes = term_;
        term_ = *before;
        out_.resize(start);
        repaint_backdrop(screen, fills_terminal);
        draw(screen);
        if (out_.size() - start >= changes.size()) {
            out_.resize(start);
            out_ += changes;
            term_ = after_changes;
        }
    }
    return out_;
}

void TerminfoPresenter::draw(const Screen& screen)
{
    for (int row = 1; row <= SCREEN_ROWS; ++row) present_row(screen, row);
    place_cursor(screen);
}

std::uint8_t TerminfoPresenter::backdrop_for(const Screen& screen, bool fills_terminal) const
{
    const std::uint8_t backdrop = commonest_blank_attribute(screen);
    return fills_terminal && erasable(looks_[backdrop]) ? backdrop : TERMINAL_COLOURS_MARK;
}

// When fewer cells differ from a cleared terminal than from what it shows,
// counted in cells, whatever bytes each takes: a guess at which way is
// shorter, both ways being worked out when it says so.
bool TerminfoPresenter::clearing_may_be_cheaper(const Screen& screen, bool fills_terminal) const
{
    if (strings_.clear_screen.empty()) return false;
    // Fewer rows changed than half the screen's: the change is the cheaper.
    int rows_changed = 0;
    int changed = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        const Cell* wanted = screen.row_cells(row).data();
        const Cell* shown = &term_.cells[static_cast<std::size_t>(row - 1) * SCREEN_COLUMNS];
        if (std::memcmp(wanted, shown, ROW_BYTES) == 0) continue;
        ++rows_changed;
        for (int i = 0; i < SCREEN_COLUMNS; ++i) changed += wanted[i] != shown[i] ? 1 : 0;
    }
    if (rows_changed * 2 < SCREEN_ROWS) return false;
    const Cell blank{' ', backdrop_for(screen, fills_terminal)};
    int on_backdrop = 0;
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (const Cell& cell : screen.row_cells(row)) on_backdrop += cell != blank ? 1 : 0;
    return on_backdrop < changed;
}

// The terminal cleared to the screen's commonest blank, or beyond a larger
// terminal's 80x25 to its own colours.
void TerminfoPresenter::repaint_backdrop(const Screen& screen, bool fills_terminal)
{
    repaint_ = false;
    if (strings_.clear_screen.empty()) {
        term_.cells.fill(Cell{' ', UNKNOWN_MARK});
        return;
    }
    const std::uint8_t backdrop = backdrop_for(screen, fills_terminal);
    // In the backdrop's own foreground too, so that the cursor standing on
    // one of its blanks later needs nothing more.
    set_pen(backdrop, false);
    out_ += strings_.clear_screen;
    term_.cells.fill(Cell{' ', backdrop});
    const CellStyle& look = looks_[backdrop];
    term_.loose.fill(term_.pen.foreground != look.foreground || term_.pen.bold != look.bold);
    term_.cursor_row = 1;
    term_.cursor_column = 1;
}

void TerminfoPresenter::present_row(const Screen& screen, int row)
{
    const Cell* wanted = screen.row_cells(row).data();
    Cell* shown = &term_.cells[static_cast<std::size_t>(row - 1) * SCREEN_COLUMNS];
    const auto row_index = static_cast<std::size_t>(row - 1) * SCREEN_COLUMNS;
    exact_index_ = screen.cursor_shape() != CURSOR_HIDDEN && screen.cursor_row() == row ? screen.cursor_column() - 1
                                                                                        : -1;
    if (std::memcmp(wanted, shown, ROW_BYTES) == 0 &&
        (exact_index_ < 0 || held_exactly(row_index + static_cast<std::size_t>(exact_index_), wanted[exact_index_])))
        return;
    RowChanges changes;
    for (int i = 0; i < SCREEN_COLUMNS; ++i) {
        bool differs = !looks_same(shown[i], wanted[i]);
        if (i == exact_index_ && !differs && is_blank(wanted[i].character))
            differs = !held_exactly(row_index + static_cast<std::size_t>(i), wanted[i]);
        if (differs) changes.mark(i);
    }
    if (changes.first < 0) {
        // The same on the terminal; blanks alike but in their foreground are loose.
        for (int i = 0; i < SCREEN_COLUMNS; ++i) {
            const std::size_t index = row_index + static_cast<std::size_t>(i);
            if (shown[i] != wanted[i] && !held_exactly(index, wanted[i])) term_.loose[index] = true;
        }
        std::memcpy(shown, wanted, ROW_BYTES);
        return;
    }
    const int erase_from = erase_start(changes, closing_blanks_of(wanted), exact_index_,
                                       strings_.clear_to_end_of_line.size());
    // Sending a cell again costs a byte at least: a gap as long as the move
    // is never cheaper to send.
    const auto resend_is_cheaper = [&](int end, int next) {
        const std::size_t move = moves_.horizontal_way(end + 2, next + 1).length;
        return static_cast<std::size_t>(next - end - 1) < move && resend_cost(wanted, end, next) <= move;
    };
    for (const Span& span : spans_to_send(changes, erase_from, resend_is_cheaper)) {
        move_to(row, span.from + 1);
        write_span(wanted, row, span.from, span.to);
        std::memcpy(shown + span.from, wanted + span.from,
                    static_cast<std::size_t>(span.to - span.from + 1) * sizeof(Cell));
    }
    if (erase_from < SCREEN_COLUMNS) {
        move_to(row, erase_from + 1);
        set_pen(wanted[erase_from].attribute, true);
        out_ += strings_.clear_to_end_of_line;
        note_pen_on(wanted, row_index, erase_from, SCREEN_COLUMNS - 1);
        std::memcpy(shown + erase_from, wanted + erase_from,
                    static_cast<std::size_t>(SCREEN_COLUMNS - erase_from) * sizeof(Cell));
    }
}

// Where the row's closing run of blanks alike starts, that an erase to the
// end of the row may write; the row's width when it cannot be erased.
int TerminfoPresenter::closing_blanks_of(const Cell* wanted) const
{
    const Cell& end_cell = wanted[SCREEN_COLUMNS - 1];
    const CellStyle& look = looks_[end_cell.attribute];
    if (strings_.clear_to_end_of_line.empty() || !is_blank(end_cell.character) || !erasable(look))
        return SCREEN_COLUMNS;
    // On a wider terminal the erase would colour the cells beyond the screen.
    if (columns_ != SCREEN_COLUMNS && look.background != TERMINAL_DEFAULT_COLOUR) return SCREEN_COLUMNS;
    int tail = SCREEN_COLUMNS - 1;
    while (tail > 0 && is_blank(wanted[tail - 1].character) &&
           shades_[wanted[tail - 1].attribute] == shades_[end_cell.attribute])
        --tail;
    return tail;
}

// The bytes of writing the unchanged cells between two spans again, pen
// changes included.
std::size_t TerminfoPresenter::resend_cost(const Cell* wanted, int from, int to) const
{
    std::size_t cost = 0;
    const Pen start_pen = looks_[wanted[from].attribute];
    Pen pen = start_pen;
    for (int i = from + 1; i <= to; ++i) {
        const Cell& cell = wanted[i];
        Pen after;
        cost += pens_.change(pen, looks_[cell.attribute], is_blank(cell.character), after).size();
        pen = after;
        if (i < to) cost += glyph_bytes_[cell.character].size();
    }
    // The change into the next span's first cell is paid after a move too.
    Pen after;
    const std::size_t direct =
        pens_.change(start_pen, looks_[wanted[to].attribute], is_blank(wanted[to].character), after).size();
    return cost > direct ? cost - direct : 0;
}

// Cells from..to of the row (indexes), the cursor at the first; runs of one
// glyph in one look are written, repeated or erased, whichever is shortest.
void TerminfoPresenter::write_span(const Cell* wanted, int row, int from, int to)
{
    for (int i = from; i <= to;) {
        int end = i;
        const bool blank = is_blank(wanted[i].character);
        while (end + 1 <= to) {
            const Cell& next = wanted[end + 1];
            const bool same = blank
                                  ? is_blank(next.character) && shades_[next.attribute] == shades_[wanted[i].attribute]
                                  : next == wanted[i] || (glyphs_[next.character] == glyphs_[wanted[i].character] &&
                                                          look_ids_[next.attribute] == look_ids_[wanted[i].attribute]);
            if (!same || end == exact_index_ || end + 1 == exact_index_) break;
            ++end;
        }
        write_run(wanted, row, i, end, end == to);
        i = end + 1;
    }
}

void TerminfoPresenter::write_run(const Cell* wanted, int row, int from, int to, bool last_of_span)
{
    const Cell& cell = wanted[from];
    const bool blank = is_blank(cell.character);
    const CellStyle& look = looks_[cell.attribute];
    const int count = to - from + 1;
    const std::string& glyph = blank ? glyph_bytes_[' '] : glyph_bytes_[cell.character];
    const char32_t code = blank ? U' ' : glyphs_[cell.character];
    // The cell under the cursor gets its own foreground, which the cursor may show in.
    const bool exact = from == exact_index_;
    set_pen(cell.attribute, blank && !exact);
    note_pen_on(wanted, static_cast<std::size_t>(row - 1) * SCREEN_COLUMNS, from, to);

    const bool reaches_last_column = to == SCREEN_COLUMNS - 1;
    const std::size_t literal = glyph.size() * static_cast<std::size_t>(count);
    // A repeat that ends next to the last column leaves some emulators
    // (libvterm's) waiting to wrap, so that the next character goes to the
    // next row: repeats stay clear of the last two columns.
    std::size_t repeat = SIZE_MAX;
    if (count >= 2 && code < 0x80 && to < SCREEN_COLUMNS - 2 && strings_.repeat_character.present())
        repeat = strings_.repeat_character.length(static_cast<int>(code), count);
    std::size_t erase = SIZE_MAX;
    if (blank && !exact && erasable(look) && strings_.erase_characters.present()) {
        erase = strings_.erase_characters.length(count);
        if (!last_of_span) erase += strings_.right_by.present() ? strings_.right_by.length(count) : SIZE_MAX / 2;
    }

    if (erase < literal && erase < repeat) {
        strings_.erase_characters.append(out_, count);
        if (!last_of_span)
            strings_.right_by.append(out_, count);
        else
            return;  // the cursor stays at the run's first cell
        term_.cursor_column = to + 2;
        return;
    }
    // A character in the bottom right corner of a terminal that wraps at
    // once would scroll it: wrapping is turned off for it, where it can be.
    const bool corner = reaches_last_column && row == rows_ && columns_ == SCREEN_COLUMNS && strings_.wraps &&
                        !strings_.wraps_late;
    if (corner) out_ += strings_.wrap_off;
    if (repeat < literal)
        strings_.repeat_character.append(out_, static_cast<int>(code), count);
    else if (glyph.size() == 1)
        out_.append(static_cast<std::size_t>(count), glyph[0]);
    else
        for (int i = 0; i < count; ++i) out_ += glyph;
    if (corner) out_ += strings_.wrap_on;
    if (reaches_last_column && columns_ == SCREEN_COLUMNS) {
        // The cursor waits in the last column, or has wrapped: known again
        // only after an absolute move or a carriage return.
        term_.cursor_column = 0;
        if (strings_.wraps && !strings_.wraps_late) term_.cursor_row = 0;
    } else {
        term_.cursor_column = to + 2;
    }
}

// Whether the terminal holds the blank at index with the wanted foreground and brightness.
bool TerminfoPresenter::held_exactly(std::size_t index, const Cell& wanted) const
{
    const CellStyle& shown = looks_[term_.cells[index].attribute];
    const CellStyle& look = looks_[wanted.attribute];
    return !term_.loose[index] && shown.foreground == look.foreground && shown.bold == look.bold;
}

// Cells from..to of the row starting at first_index, written or erased with
// the pen as it is: which of its blanks now differ from their attribute.
void TerminfoPresenter::note_pen_on(const Cell* wanted, std::size_t first_index, int from, int to)
{
    for (int i = from; i <= to; ++i) {
        const CellStyle& look = looks_[wanted[i].attribute];
        term_.loose[first_index + static_cast<std::size_t>(i)] = is_blank(wanted[i].character) &&
                                                                 (term_.pen.foreground != look.foreground ||
                                                                  term_.pen.bold != look.bold);
    }
}

void TerminfoPresenter::place_cursor(const Screen& screen)
{
    if (screen.cursor_shape() == CURSOR_HIDDEN) return;
    move_to(screen.cursor_row(), screen.cursor_column());
    if (term_.cursor_shown != 1) {
        out_ += strings_.cursor_normal;
        term_.cursor_shown = 1;
    }
}

// ---- The pen and the cursor -------------------------------------------------

void TerminfoPresenter::set_pen(std::uint8_t attribute, bool blank)
{
    Pen after;
    out_ += pens_.change(term_.pen, looks_[attribute], blank, after);
    term_.pen = after;
}

void TerminfoPresenter::move_to(int row, int column)
{
    if (row == term_.cursor_row && column == term_.cursor_column) return;
    // Some terminals cannot move in bold or reverse video.
    if (!strings_.moves_in_attributes && (term_.pen.bold || term_.pen.reverse)) {
        out_ += strings_.reset_attributes;
        term_.pen = pens_.after_reset();
    }
    moves_.append_move(out_, term_.cursor_row, term_.cursor_column, row, column);
    term_.cursor_row = row;
    term_.cursor_column = column;
}

// ---- A terminal too small -------------------------------------------------------

const std::string& TerminfoPresenter::too_small_frame(int columns, int rows)
{
    out_.clear();
    out_ += strings_.cursor_invisible;
    out_ += reset_pen();
    if (!strings_.clear_screen.empty())
        out_ += strings_.clear_screen;
    else
        strings_.cursor_address.append(out_, 0, 0);
    const std::size_t room = static_cast<std::size_t>(std::max(columns - 1, 1));
    const auto append_line = [&](std::string_view text) { out_.append(text.substr(0, std::min(room, text.size()))); };
    if (rows >= 2) {
        append_line(TOO_SMALL_MESSAGE);
        strings_.cursor_address.append(out_, 1, 0);
        append_line(TOO_SMALL_WAY_OUT);
    } else {
        append_line(std::string(TOO_SMALL_MESSAGE) + " " + std::string(TOO_SMALL_WAY_OUT));
    }
    forget_terminal();
    term_.cursor_shown = 0;
    return out_;
}

}  // namespace qlkp::console
