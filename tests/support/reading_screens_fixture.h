// A phone book on disk with a console that plays a key script, for running
// the browse and search screens in-process and reading back their frames.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/screen_session.h"

namespace qlkp::testing {

struct ScreenRun : ScreenSession {
    explicit ScreenRun(const std::string& bytes)
    {
        const auto opened = open_file(bytes);
        EXPECT_TRUE(opened) << opened.reason();
    }
    explicit ScreenRun(const std::vector<Entry>& entries) : ScreenRun(phone_book_bytes(entries)) {}

    // The screen as it stood at the last key wait.
    const console::Screen& last_frame() const { return terminal.frames().back(); }
};

inline std::uint8_t attribute_at(const console::Screen& screen, int column, int row)
{
    return screen.cell(column, row).attribute;
}

// Cells and cursor alike.
inline bool same_screen(const console::Screen& a, const console::Screen& b)
{
    for (int row = 1; row <= console::SCREEN_ROWS; ++row)
        for (int column = 1; column <= console::SCREEN_COLUMNS; ++column)
            if (!(a.cell(column, row) == b.cell(column, row))) return false;
    return a.cursor_column() == b.cursor_column() && a.cursor_row() == b.cursor_row() &&
           a.cursor_shape() == b.cursor_shape();
}

}  // namespace qlkp::testing
