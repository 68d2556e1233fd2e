// A phone book in a temporary directory with a scripted console around it,
// for driving the prompt and the entry form, and readers for their frames.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/screen_session.h"

namespace qlkp::testing {

struct EditingFixture : ScreenSession {
    void open(const std::vector<Entry>& entries)
    {
        const auto opened = open_file(phone_book_bytes(entries));
        ASSERT_TRUE(opened) << opened.reason();
    }

    std::string form_text(int field) const
    {
        return phone_book.form_buffers()[static_cast<std::size_t>(field)].data();
    }
};

inline std::string text_at(const console::Screen& screen, int column, int row, int length)
{
    return screen.row_text(row).substr(static_cast<std::size_t>(column - 1), static_cast<std::size_t>(length));
}

// True when every cell of the run has the attribute.
inline bool run_has_colours(const console::Screen& screen, int column, int row, int length, int foreground,
                            int background)
{
    for (int c = column; c < column + length; ++c)
        if (screen.cell(c, row).attribute != console::make_attribute(foreground, background)) return false;
    return true;
}

inline std::pair<int, int> cursor_of(const console::Screen& screen)
{
    return {screen.cursor_column(), screen.cursor_row()};
}

}  // namespace qlkp::testing
