// The main menu as the program must show it: every text with its place and
// its PC colours, the one list the tests take the menu's texts from.
#pragma once

#include <string_view>

namespace qlkp::testing {

// PC colour numbers, as the program draws them.
enum PcColour {
    PC_BLACK = 0,
    PC_BLUE = 1,
    PC_GREEN = 2,
    PC_CYAN = 3,
    PC_LIGHT_GREY = 7,
    PC_YELLOW = 14,
    PC_WHITE = 15
};

struct MenuText {
    int column;
    int row;
    std::string_view text;
    int foreground;
    int background;
};

inline constexpr std::string_view MENU_TITLE = " Quarrendale-Listkeeper  v1.0 ";
inline constexpr std::string_view MENU_FOOTER = " [ESC] - Exit program ";
inline constexpr std::string_view MENU_TITLE_BLANK = "                              ";
// Where the title and the footer begin on the 80x25 screen.
inline constexpr int MENU_TITLE_COLUMN = 22;
inline constexpr int MENU_TITLE_ROW = 3;
inline constexpr int MENU_FOOTER_COLUMN = 25;
inline constexpr int MENU_FOOTER_ROW = 23;

// The rest of the screen is blank, yellow on blue.
inline constexpr int MENU_FOREGROUND = PC_YELLOW;
inline constexpr int MENU_BACKGROUND = PC_BLUE;

inline constexpr MenuText MENU_TEXTS[] = {
    {22, 2, MENU_TITLE_BLANK, PC_WHITE, PC_BLACK},
    {MENU_TITLE_COLUMN, MENU_TITLE_ROW, MENU_TITLE, PC_WHITE, PC_BLACK},
    {22, 4, MENU_TITLE_BLANK, PC_WHITE, PC_BLACK},
    {22, 11, " 1 ", PC_BLACK, PC_CYAN},
    {22, 12, " 2 ", PC_BLACK, PC_CYAN},
    {22, 13, " 3 ", PC_BLACK, PC_CYAN},
    {25, 11, " - Write to my phone book", PC_YELLOW, PC_BLUE},
    {25, 12, " - Read from my phone book", PC_YELLOW, PC_BLUE},
    {25, 13, " - Search my phone book", PC_YELLOW, PC_BLUE},
    {MENU_FOOTER_COLUMN, MENU_FOOTER_ROW, MENU_FOOTER, PC_BLACK, PC_LIGHT_GREY},
};

// The menu's line for the search screen, the last of its choices.
inline constexpr std::string_view MENU_SEARCH_CHOICE = MENU_TEXTS[8].text;

}  // namespace qlkp::testing
