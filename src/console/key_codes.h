// The key codes the console gives: ordinary keys and the PC scan codes of
// extended keys, which come after EXTENDED_KEY.
#pragma once

namespace qlkp::console {

// Extended keys give EXTENDED_KEY and then one of these scan codes.
inline constexpr int EXTENDED_KEY = 0;

namespace key {
inline constexpr int CTRL_C = 3;
inline constexpr int BACKSPACE = 8;
inline constexpr int TAB = 9;
inline constexpr int ENTER = 13;
inline constexpr int ESC = 27;
}  // namespace key

// Not a key: the terminal asks the program to end as ESC at the menu ends
// it, saving nothing (ESC typed while the terminal is too small to show the
// screen). The console gives it again at every read after it, so each screen
// in turn goes back as on its own ESC.
inline constexpr int LEAVE_PROGRAM = 256;

namespace scan {
inline constexpr int SHIFT_TAB = 15;
inline constexpr int F1 = 59;
inline constexpr int F2 = 60;
inline constexpr int F3 = 61;
inline constexpr int F4 = 62;
inline constexpr int F5 = 63;
inline constexpr int F6 = 64;
inline constexpr int F7 = 65;
inline constexpr int F8 = 66;
inline constexpr int F9 = 67;
inline constexpr int F10 = 68;
inline constexpr int HOME = 71;
inline constexpr int UP = 72;
inline constexpr int PAGE_UP = 73;
inline constexpr int LEFT = 75;
inline constexpr int RIGHT = 77;
inline constexpr int END = 79;
inline constexpr int DOWN = 80;
inline constexpr int PAGE_DOWN = 81;
inline constexpr int INSERT = 82;
inline constexpr int DELETE = 83;
inline constexpr int SHIFT_F1 = 84;  // Shift+F1 to Shift+F10: 84 to 93
inline constexpr int SHIFT_F10 = 93;
inline constexpr int CTRL_F1 = 94;  // Ctrl+F1 to Ctrl+F10: 94 to 103
inline constexpr int CTRL_F10 = 103;
inline constexpr int F11 = 133;
inline constexpr int F12 = 134;
inline constexpr int SHIFT_F11 = 135;
inline constexpr int SHIFT_F12 = 136;
inline constexpr int CTRL_F11 = 137;
inline constexpr int CTRL_F12 = 138;
inline constexpr int ALT_F1 = 104;  // Alt+F1 to Alt+F10: 104 to 113
inline constexpr int ALT_F10 = 113;
inline constexpr int ALT_F11 = 139;
inline constexpr int ALT_F12 = 140;
inline constexpr int CTRL_LEFT = 115;
inline constexpr int CTRL_RIGHT = 116;
inline constexpr int CTRL_END = 117;
inline constexpr int CTRL_PAGE_DOWN = 118;
inline constexpr int CTRL_HOME = 119;
inline constexpr int CTRL_PAGE_UP = 132;
inline constexpr int CTRL_UP = 141;
inline constexpr int CTRL_DOWN = 145;
inline constexpr int CTRL_INSERT = 146;
inline constexpr int CTRL_DELETE = 147;
inline constexpr int ALT_HOME = 151;
inline constexpr int ALT_UP = 152;
inline constexpr int ALT_PAGE_UP = 153;
inline constexpr int ALT_LEFT = 155;
inline constexpr int ALT_RIGHT = 157;
inline constexpr int ALT_END = 159;
inline constexpr int ALT_DOWN = 160;
inline constexpr int ALT_PAGE_DOWN = 161;
inline constexpr int ALT_INSERT = 162;
inline constexpr int ALT_DELETE = 163;
}  // namespace scan

}  // namespace qlkp::console
