// What every screen works with: the console it draws on, the phone book and
// the screens' working state.
#pragma once

#include "console/console.h"
#include "phonebook/phone_book_file.h"
#include "screens/working_state.h"

namespace qlkp::screens {

struct ScreenContext {
    console::Console& console;
    phonebook::PhoneBookFile& phone_book;
    WorkingState& state;
};

}  // namespace qlkp::screens
