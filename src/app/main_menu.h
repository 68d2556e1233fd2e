// The main menu: the loop every screen returns to, until ESC.
#pragma once

#include "screens/screen_context.h"

namespace qlkp::app {

inline constexpr int MENU_KEY_WRITE = '1';
inline constexpr int MENU_KEY_READ = '2';
inline constexpr int MENU_KEY_SEARCH = '3';

void draw_main_menu(console::Console& console);

// Runs menu passes until ESC is pressed at the menu.
void run_main_menu(screens::ScreenContext& context);

}  // namespace qlkp::app
