// The floor for start-up: the least an ncurses program does to show the main
// menu's screen (same size, texts and colours) and wait for a key.
#include <curses.h>

#include <clocale>

namespace {

enum Pair : short { TITLE = 1, DIGIT, OPTION, FOOTER, BACKDROP };

void put(int column, int row, short pair, const char* text, attr_t extra = A_NORMAL)
{
    attrset(static_cast<int>(COLOR_PAIR(pair) | extra));
    mvaddstr(row - 1, column - 1, text);
}

}  // namespace

int main()
{
    std::setlocale(LC_ALL, "");
    initscr();
    raw();
    noecho();
    start_color();
    init_pair(TITLE, COLOR_WHITE, COLOR_BLACK);
    init_pair(DIGIT, COLOR_BLACK, COLOR_CYAN);
    init_pair(OPTION, COLOR_YELLOW, COLOR_BLUE);
    init_pair(FOOTER, COLOR_BLACK, COLOR_WHITE);
    init_pair(BACKDROP, COLOR_WHITE, COLOR_BLUE);
    curs_set(0);
    bkgd(COLOR_PAIR(BACKDROP));
    erase();

    put(22, 2, TITLE, "                              ", A_BOLD);
    put(22, 3, TITLE, " Quarrendale-Listkeeper  v1.0 ", A_BOLD);
    put(22, 4, TITLE, "                              ", A_BOLD);
    put(22, 11, DIGIT, " 1 ");
    put(22, 12, DIGIT, " 2 ");
    put(22, 13, DIGIT, " 3 ");
    put(25, 11, OPTION, " - Write to my phone book", A_BOLD);
    put(25, 12, OPTION, " - Read from my phone book", A_BOLD);
    put(25, 13, OPTION, " - Search my phone book", A_BOLD);
    put(25, 23, FOOTER, " [ESC] - Exit program ");
    refresh();

    getch();
    endwin();
    return 0;
}
