// A terminal emulator (libvterm) fed the presenter's bytes, and the first
// way what it shows differs from the screen model's cells, colours and cursor.
#pragma once

#include <vterm.h>

#include <optional>
#include <string>

#include "console/colour_map.h"
#include "console/screen.h"
#include "console/terminal_strings.h"
#include "support/terminal_types.h"

namespace qlkp::testing {

// The strings of a terminal type's description; none when it is not installed.
std::optional<console::TerminalStrings> terminal_strings_of(const char* term);

// libvterm in place of the terminal, with the cursor's visibility it was told.
class Emulator {
public:
    Emulator(int columns, int rows);
    ~Emulator() { vterm_free(vterm_); }
    Emulator(const Emulator&) = delete;
    Emulator& operator=(const Emulator&) = delete;

    void feed(const std::string& bytes) { vterm_input_write(vterm_, bytes.data(), bytes.size()); }
    void resize(int columns, int rows);
    VTermScreenCell cell(int column, int row) const;
    VTermPos cursor() const;
    bool cursor_visible() const { return cursor_visible_; }
    int columns() const { return columns_; }
    int rows() const { return rows_; }

private:
    int columns_;
    int rows_;
    VTerm* vterm_ = nullptr;
    VTermScreen* screen_ = nullptr;
    VTermScreenCallbacks callbacks_{};
    bool cursor_visible_ = true;
};

// The first fault after a frame, with where it is; empty when the emulator
// shows exactly the screen, and blanks in the terminal's own colours beyond it.
std::string screen_fault(const Emulator& emulator, const console::Screen& screen, console::ColourSupport colours,
                         bool utf8, bool plain_is_default);

}  // namespace qlkp::testing
