// The screens' working state, owned by the application and reset by the
// main menu on every pass, so every screen is entered in the same state.
#pragma once

#include <array>

#include "phonebook/record_layout.h"

namespace qlkp::screens {

inline constexpr int SEARCH_MAX = 20;
inline constexpr int RECORD_NUMBER_DIGITS = 3;

struct WorkingState {
    std::array<char, SEARCH_MAX + 1> search_string{};
    std::array<char, RECORD_NUMBER_DIGITS + 1> record_number_input{};
    phonebook::RecordNumber page_start = 0;
    phonebook::RecordNumber current_record_number = 0;

    void reset() { *this = WorkingState{}; }
};

}  // namespace qlkp::screens
