// A qlkp run for end-to-end tests: its own directory with the program linked
// in as "qlkp" (so the data file lands there), its terminal session, and the
// main menu as the screen should show it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "harness/pty_session.h"
#include "support/menu_texts.h"
#include "support/phone_book_fixture.h"
#include "support/terminal_types.h"

namespace qlkp::e2e {

using harness::Cell;
using harness::ExitStatus;
using harness::LaunchOptions;
using harness::PtySession;
using Environment = std::vector<std::pair<std::string, std::string>>;

inline const std::string EMPTY_HEADER = std::string("10") + std::string(62, ' ') + std::string(1, '\0');

using testing::MENU_TEXTS;
using testing::MENU_TITLE;
using testing::MenuText;
using enum testing::PcColour;

using testing::ColourDepth;

// The terminal's palette number for a PC colour: the same colour by name.
inline int terminal_colour(int pc)
{
    static constexpr int BY_NAME[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    return BY_NAME[pc & 7] + (pc & 8);
}

inline std::string describe(const harness::Colour& colour)
{
    if (colour.is_default) return "default";
    if (colour.indexed) return std::to_string(colour.index);
    return "rgb(" + std::to_string(colour.red) + "," + std::to_string(colour.green) + "," +
           std::to_string(colour.blue) + ")";
}

inline std::string describe(const Cell& cell)
{
    return "'" + cell.text + "' fg " + describe(cell.foreground) + " bg " + describe(cell.background) +
           (cell.bold ? " bold" : "") + (cell.reverse ? " reverse" : "");
}

inline bool is_index(const harness::Colour& colour, int index)
{
    return !colour.is_default && colour.indexed && colour.index == index;
}

// What is wrong with a cell drawn in PC colours fg on bg, or "" when it is
// right. The foreground and boldness are only judged on visible characters.
inline std::string cell_fault(const Cell& cell, int fg, int bg, ColourDepth depth)
{
    const bool visible = cell.text != " ";
    std::string fault;
    switch (depth) {
    case ColourDepth::SIXTEEN:
        if (!is_index(cell.background, terminal_colour(bg)))
            fault += " background not " + std::to_string(terminal_colour(bg));
        if (visible && !is_index(cell.foreground, terminal_colour(fg)))
            fault += " foreground not " + std::to_string(terminal_colour(fg));
        if (cell.reverse) fault += " reversed";
        break;
    case ColourDepth::EIGHT:
        if (!is_index(cell.background, terminal_colour(bg)))
            fault += " background not " + std::to_string(terminal_colour(bg));
        if (visible && !is_index(cell.foreground, terminal_colour(fg & 7)))
            fault += " foreground not " + std::to_string(terminal_colour(fg & 7));
        if (visible && cell.bold != (fg >= 8)) fault += cell.bold ? " bold" : " not bold";
        if (cell.reverse) fault += " reversed";
        break;
    case ColourDepth::NONE: {
        const bool light_background = bg == PC_GREEN || bg == PC_CYAN || bg == PC_LIGHT_GREY;
        if (!cell.foreground.is_default || !cell.background.is_default) fault += " coloured";
        if (cell.reverse != light_background) fault += light_background ? " not reversed" : " reversed";
        if (visible && cell.bold != (fg >= 8)) fault += cell.bold ? " bold" : " not bold";
        break;
    }
    }
    return fault;
}

// Checks the whole menu: every text at its place in its colours, the rest of
// the 80x25 screen blank on blue, the cursor hidden. origin_column/row give
// where the screen's (1, 1) stands on the terminal.
inline ::testing::AssertionResult menu_shown(const PtySession& session, ColourDepth depth, int origin_column = 1,
                                             int origin_row = 1)
{
    std::string faults;
    int fault_count = 0;
    auto note = [&](int column, int row, const Cell& cell, const std::string& fault) {
        if (++fault_count <= 12)
            faults += "  (" + std::to_string(column) + ", " + std::to_string(row) + ") " + describe(cell) + ":" +
                      fault + "\n";
    };
    // Indexed from 0: row - 1, column - 1.
    std::vector<std::string> expected(25, std::string(80, ' '));
    std::vector<std::vector<std::pair<int, int>>> colours(
        25, std::vector<std::pair<int, int>>(80, {testing::MENU_FOREGROUND, testing::MENU_BACKGROUND}));
    for (const MenuText& item : MENU_TEXTS) {
        const auto row = static_cast<std::size_t>(item.row - 1);
        const auto column = static_cast<std::size_t>(item.column - 1);
        for (std::size_t i = 0; i < item.text.size(); ++i) {
            expected[row][column + i] = item.text[i];
            colours[row][column + i] = {item.foreground, item.background};
        }
    }
    for (std::size_t row = 0; row < 25; ++row) {
        for (std::size_t column = 0; column < 80; ++column) {
            const Cell cell = session.cell(origin_column + static_cast<int>(column),
                                           origin_row + static_cast<int>(row));
            const std::string wanted(1, expected[row][column]);
            std::string fault;
            if (cell.text != wanted) fault += " character not '" + wanted + "'";
            const auto [fg, bg] = colours[row][column];
            fault += cell_fault(cell, fg, bg, depth);
            if (!fault.empty()) note(static_cast<int>(column) + 1, static_cast<int>(row) + 1, cell, fault);
        }
    }
    if (session.cursor_visible()) {
        ++fault_count;
        faults += "  cursor visible\n";
    }
    if (fault_count == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << fault_count << " faults in the menu:\n" << faults << session.dump();
}

// The menu's title at its place: the sign that the menu has been drawn.
inline bool menu_title_shown(const PtySession& session, int origin_column = 1, int origin_row = 1)
{
    return harness::text_at(session, origin_column + testing::MENU_TITLE_COLUMN - 1,
                            origin_row + testing::MENU_TITLE_ROW - 1, MENU_TITLE) &&
           harness::text_at(session, origin_column + testing::MENU_FOOTER_COLUMN - 1,
                            origin_row + testing::MENU_FOOTER_ROW - 1, testing::MENU_FOOTER);
}

// Waits until the check holds on the screen, then until the output pauses,
// and gives the check's verdict on the screen then: it came to what the
// check wants and stayed so. The check may return a bool or an
// AssertionResult.
template <typename Check>
::testing::AssertionResult settles_to(PtySession& session, const Check& check)
{
    session.wait_for([&](const PtySession& s) { return static_cast<bool>(check(s)); });
    if (!session.wait_until_quiet())
        return ::testing::AssertionFailure() << "the output did not pause\n" << session.dump();
    if constexpr (std::is_same_v<decltype(check(session)), ::testing::AssertionResult>) {
        return check(session);
    } else {
        if (check(session)) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "the screen did not come to it\n" << session.dump();
    }
}

class QlkpRun {
public:
    QlkpRun() { std::filesystem::create_symlink(QLKP_BINARY, program_path()); }

    std::string program_path() const { return dir_.file("qlkp"); }
    std::string data_file() const { return dir_.file("QLKP10.DAT"); }
    std::string error_file() const { return dir_.file("stderr.txt"); }
    const testing::TempDir& dir() const { return dir_; }
    PtySession& session() { return session_; }

    LaunchOptions options(const Environment& environment = {}, int columns = 80, int rows = 25) const
    {
        LaunchOptions launch;
        launch.program = program_path();
        launch.arguments = {program_path()};
        launch.environment = environment;
        launch.working_directory = dir_.path().string();
        launch.standard_error_file = error_file();
        launch.columns = columns;
        launch.rows = rows;
        return launch;
    }

    ::testing::AssertionResult start(const Environment& environment = {}, int columns = 80, int rows = 25)
    {
        std::string error;
        if (!session_.start(options(environment, columns, rows), &error))
            return ::testing::AssertionFailure() << "cannot start qlkp: " << error;
        return ::testing::AssertionSuccess();
    }

    ::testing::AssertionResult wait_for_menu()
    {
        if (session_.wait_for([](const PtySession& s) { return menu_title_shown(s) && !s.cursor_visible(); }))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure()
               << "the menu did not appear (" << how_it_stands() << "); standard error: '" << standard_error() << "'\n"
               << session_.dump();
    }

    ::testing::AssertionResult start_at_menu(const Environment& environment = {})
    {
        auto started = start(environment);
        return started ? wait_for_menu() : started;
    }

    std::string standard_error() const { return testing::read_bytes(error_file()); }

    // "running", or how the program ended.
    std::string how_it_stands()
    {
        if (session_.running()) return "running";
        const auto status = session_.wait_exit(harness::Milliseconds{0});
        if (!status) return "ended";
        if (status->exited) return "exited with status " + std::to_string(status->code);
        return std::string("killed by ") + strsignal(status->signal);
    }

    // ESC at the menu: the program must end with status 0.
    ::testing::AssertionResult exit_with_escape()
    {
        session_.send("\x1b");
        return ended_with_status(0);
    }

    ::testing::AssertionResult ended_with_status(int code)
    {
        const auto status = session_.wait_exit();
        if (!status) return ::testing::AssertionFailure() << "still running\n" << session_.dump();
        if (!status->exited || status->code != code)
            return ::testing::AssertionFailure() << "ended with " << (status->exited ? "status " : "signal ")
                                                 << (status->exited ? status->code : status->signal) << ", not status "
                                                 << code << "; standard error: '" << standard_error() << "'\n"
                                                 << session_.dump();
        return ::testing::AssertionSuccess();
    }

private:
    testing::TempDir dir_;
    PtySession session_;
};

// Every cell with its colours and attributes, and the cursor.
struct ScreenSnapshot {
    std::vector<std::string> cells;  // row by row
    std::string cursor;
};

inline ScreenSnapshot screen_snapshot(const PtySession& session)
{
    ScreenSnapshot snapshot;
    for (int row = 1; row <= session.rows(); ++row)
        for (int column = 1; column <= session.columns(); ++column)
            snapshot.cells.push_back(describe(session.cell(column, row)));
    snapshot.cursor = "(" + std::to_string(session.cursor_column()) + ", " + std::to_string(session.cursor_row()) +
                      ") " + (session.cursor_visible() ? "visible" : "hidden");
    return snapshot;
}

// Success when the screen shows exactly what the snapshot holds; otherwise
// the first cells that differ.
inline ::testing::AssertionResult screen_unchanged(const ScreenSnapshot& before, const PtySession& session)
{
    const ScreenSnapshot now = screen_snapshot(session);
    std::string changes;
    int changed = 0;
    if (now.cursor != before.cursor) changes += "  cursor " + before.cursor + " now " + now.cursor + "\n";
    for (std::size_t i = 0; i < now.cells.size() && i < before.cells.size(); ++i) {
        if (now.cells[i] == before.cells[i]) continue;
        if (++changed <= 10) {
            const int column = static_cast<int>(i) % session.columns() + 1;
            const int row = static_cast<int>(i) / session.columns() + 1;
            changes += "  (" + std::to_string(column) + ", " + std::to_string(row) + ") " + before.cells[i] + " now " +
                       now.cells[i] + "\n";
        }
    }
    if (now.cells.size() != before.cells.size()) changes += "  the screen's size changed\n";
    if (changes.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << changed << " cells changed:\n" << changes << session.dump();
}

// What differs between the terminal's input and output modes now and before
// the program started, or "" when it left them as it found them.
inline std::string modes_changed(const PtySession& session)
{
    const auto now = session.terminal_modes();
    if (!now) return "  the terminal's modes cannot be read\n";
    const termios& before = session.initial_modes();
    struct Flag {
        const char* name;
        tcflag_t termios::*field;
        tcflag_t bit;
    };
    static constexpr Flag FLAGS[] = {
        {"ICANON", &termios::c_lflag, ICANON}, {"ECHO", &termios::c_lflag, ECHO},   {"ISIG", &termios::c_lflag, ISIG},
        {"IEXTEN", &termios::c_lflag, IEXTEN}, {"ICRNL", &termios::c_iflag, ICRNL}, {"IXON", &termios::c_iflag, IXON},
        {"OPOST", &termios::c_oflag, OPOST},   {"ONLCR", &termios::c_oflag, ONLCR},
    };
    std::string changed;
    for (const Flag& flag : FLAGS)
        if (((*now).*flag.field & flag.bit) != (before.*flag.field & flag.bit))
            changed += std::string("  ") + flag.name + ((*now).*flag.field & flag.bit ? " set" : " cleared") +
                       " and left so\n";
    return changed;
}

// The terminal as the program must leave it: input and output in their
// normal modes, cursor visible, the alternate screen left, normal attributes,
// the whole screen blank in default colours.
inline ::testing::AssertionResult terminal_restored(const PtySession& session)
{
    std::string faults = modes_changed(session);
    if (!session.cursor_visible()) faults += "  cursor hidden\n";
    if (session.alternate_screen()) faults += "  still on the alternate screen\n";
    const Cell pen = session.pen();
    if (!pen.foreground.is_default || !pen.background.is_default || pen.bold || pen.reverse || pen.underline ||
        pen.blink)
        faults += "  attributes left set: " + describe(pen) + "\n";
    int coloured = 0;
    for (int row = 1; row <= session.rows(); ++row)
        for (int column = 1; column <= session.columns(); ++column) {
            const Cell cell = session.cell(column, row);
            if (!cell.background.is_default || cell.reverse || cell.text != " ") {
                if (++coloured == 1)
                    faults += "  (" + std::to_string(column) + ", " + std::to_string(row) + ") left as " +
                              describe(cell) + "\n";
            }
        }
    if (coloured > 0) faults += "  " + std::to_string(coloured) + " cells not blank in default colours\n";
    if (faults.empty()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "terminal not restored:\n" << faults << session.dump();
}

}  // namespace qlkp::e2e
