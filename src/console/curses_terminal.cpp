// A first, plain terminal backend: every cell handed to ncurses on each key
// wait, keys through ncurses' own keypad decoding.
#include "console/curses_terminal.h"

#include <curses.h>
#include <unistd.h>

#include <clocale>

#include "console/console.h"

namespace qlkp::console {

struct CursesTerminal::State {
    SCREEN* screen = nullptr;
    int pending_scan_code = -1;
    bool open = false;
};

namespace {
constexpr short CURSES_COLOUR[8] = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                    COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

int pair_for(std::uint8_t attribute)
{
    const int fg = foreground_of(attribute) & 7;
    const int bg = background_of(attribute);
    return alloc_pair(CURSES_COLOUR[fg], CURSES_COLOUR[bg]);
}

void present(const Screen& screen)
{
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            const Cell& cell = screen.cell(column, row);
            attr_t attrs = foreground_of(cell.attribute) >= 8 ? A_BOLD : A_NORMAL;
            const char c = (cell.character >= 32 && cell.character < 127) ? static_cast<char>(cell.character) : '?';
            mvaddch(row - 1, column - 1, static_cast<chtype>(static_cast<unsigned char>(c)) | attrs | COLOR_PAIR(pair_for(cell.attribute)));
        }
    }
    curs_set(screen.cursor_shape() == CURSOR_HIDDEN ? 0 : 1);
    move(screen.cursor_row() - 1, screen.cursor_column() - 1);
    refresh();
}
}  // namespace

std::unique_ptr<CursesTerminal> CursesTerminal::open(std::string& error)
{
    if (!::isatty(STDIN_FILENO) || !::isatty(STDOUT_FILENO)) {
        error = "standard input and output must be a terminal";
        return nullptr;
    }
    std::setlocale(LC_ALL, "");
    std::unique_ptr<CursesTerminal> terminal(new CursesTerminal());
    terminal->state_ = std::make_unique<State>();
    terminal->state_->screen = newterm(nullptr, stdout, stdin);
    if (terminal->state_->screen == nullptr) {
        error = "cannot drive this terminal";
        return nullptr;
    }
    terminal->state_->open = true;
    raw();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    set_escdelay(25);
    if (has_colors()) start_color();
    return terminal;
}

CursesTerminal::~CursesTerminal()
{
    if (state_ && state_->open) endwin();
}

int CursesTerminal::read_key(const Screen& screen)
{
    if (state_->pending_scan_code >= 0) {
        const int scan = state_->pending_scan_code;
        state_->pending_scan_code = -1;
        return scan;
    }
    present(screen);
    for (;;) {
        const int key = getch();
        switch (key) {
        case KEY_UP: state_->pending_scan_code = scan::UP; return EXTENDED_KEY;
        case KEY_DOWN: state_->pending_scan_code = scan::DOWN; return EXTENDED_KEY;
        case KEY_PPAGE: state_->pending_scan_code = scan::PAGE_UP; return EXTENDED_KEY;
        case KEY_NPAGE: state_->pending_scan_code = scan::PAGE_DOWN; return EXTENDED_KEY;
        case KEY_F(1): state_->pending_scan_code = scan::F1; return EXTENDED_KEY;
        case KEY_BTAB: state_->pending_scan_code = scan::SHIFT_TAB; return EXTENDED_KEY;
        case KEY_BACKSPACE: case 127: return key::BACKSPACE;
        case KEY_ENTER: case '\n': return key::ENTER;
        default:
            if (key >= 0 && key < 256) return key;
        }
    }
}

bool CursesTerminal::run_command_shell(const Screen& screen)
{
    present(screen);
    return false;
}

void CursesTerminal::close(const Screen& screen)
{
    present(screen);
    endwin();
    state_->open = false;
}

}  // namespace qlkp::console
