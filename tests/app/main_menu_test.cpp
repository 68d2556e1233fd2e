// The main menu against the screen model: its drawing, its keys, and the
// fresh state every pass gives the screens.
#include "app/main_menu.h"

#include <gtest/gtest.h>

#include "support/screen_session.h"

namespace qlkp::app {
namespace {

using namespace console;

struct Text {
    int column;
    int row;
    std::string text;
    int foreground;
    int background;
};

const std::vector<Text> MENU_TEXTS = {
    {22, 2, std::string(30, ' '), WHITE, BLACK},
    {22, 3, " Quarrendale-Listkeeper  v1.0 ", WHITE, BLACK},
    {22, 4, std::string(30, ' '), WHITE, BLACK},
    {22, 11, " 1 ", BLACK, CYAN},
    {22, 12, " 2 ", BLACK, CYAN},
    {22, 13, " 3 ", BLACK, CYAN},
    {25, 11, " - Write to my phone book", YELLOW, BLUE},
    {25, 12, " - Read from my phone book", YELLOW, BLUE},
    {25, 13, " - Search my phone book", YELLOW, BLUE},
    {25, 23, " [ESC] - Exit program ", BLACK, LIGHT_GREY},
};

void expect_menu(const Screen& screen)
{
    std::vector<std::vector<bool>> covered(SCREEN_ROWS + 1, std::vector<bool>(SCREEN_COLUMNS + 1, false));
    for (const Text& t : MENU_TEXTS) {
        for (std::size_t i = 0; i < t.text.size(); ++i) {
            const int column = t.column + static_cast<int>(i);
            EXPECT_EQ(screen.cell(column, t.row),
                      (Cell{static_cast<std::uint8_t>(t.text[i]), make_attribute(t.foreground, t.background)}))
                << "at (" << column << "," << t.row << ")";
            covered[static_cast<std::size_t>(t.row)][static_cast<std::size_t>(column)] = true;
        }
    }
    for (int row = 1; row <= SCREEN_ROWS; ++row)
        for (int column = 1; column <= SCREEN_COLUMNS; ++column)
            if (!covered[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)]) {
                ASSERT_EQ(screen.cell(column, row).character, ' ') << "at (" << column << "," << row << ")";
            }
    EXPECT_EQ(background_of(screen.cell(1, 1).attribute), BLUE);
    EXPECT_EQ(background_of(screen.cell(80, 25).attribute), BLUE);
    EXPECT_EQ(screen.cursor_shape(), CURSOR_HIDDEN);
}

class MainMenuTest : public ::testing::Test, protected testing::ScreenSession {
protected:
    void open_with(const std::vector<testing::Entry>& entries)
    {
        ASSERT_TRUE(open_file(testing::phone_book_bytes(entries)));
    }
};

TEST_F(MainMenuTest, DrawsTheMenuAndEndsOnEsc)
{
    open_with({});
    terminal.press({key::ESC});
    run_main_menu(context);
    ASSERT_EQ(terminal.frames().size(), 1u);
    expect_menu(terminal.frame(0));
    EXPECT_EQ(terminal.keys_left(), 0u);
    EXPECT_EQ(terminal.reads_past_script(), 0);
}

TEST_F(MainMenuTest, OtherKeysChangeNothing)
{
    open_with({});
    terminal.press({'4', '0', 'a', key::ENTER, key::BACKSPACE, EXTENDED_KEY, scan::F1, 3, 255});
    terminal.press({key::ESC});
    run_main_menu(context);
    ASSERT_EQ(terminal.frames().size(), 10u);
    for (const Screen& frame : terminal.frames()) expect_menu(frame);
}

TEST_F(MainMenuTest, ReadOptionWithAnEmptyPhoneBookRedrawsTheMenu)
{
    open_with({});
    terminal.press({'2', key::ESC});
    run_main_menu(context);
    ASSERT_EQ(terminal.frames().size(), 2u);
    expect_menu(terminal.frame(1));
}

TEST_F(MainMenuTest, EveryPassResetsTheScreensWorkingState)
{
    open_with({});
    state.search_string[0] = 'x';
    state.record_number_input[0] = '7';
    state.page_start = 40;
    state.esc_flag = true;
    state.match_flag = true;
    state.current_record_number = 9;
    terminal.press({key::ESC});
    run_main_menu(context);
    EXPECT_EQ(state.search_string[0], '\0');
    EXPECT_EQ(state.record_number_input[0], '\0');
    EXPECT_EQ(state.page_start, 0);
    EXPECT_FALSE(state.esc_flag);
    EXPECT_FALSE(state.match_flag);
    EXPECT_EQ(state.current_record_number, 0);
}

// The menu takes an extended key's two codes as two ordinary ones: the 0 is
// dropped and a scan code of 27 acts as ESC.
TEST_F(MainMenuTest, ExtendedKeysScanCodeIsAnOrdinaryCode)
{
    open_with({});
    terminal.press({EXTENDED_KEY, key::ESC});
    run_main_menu(context);
    EXPECT_EQ(terminal.frames().size(), 2u);
    EXPECT_EQ(terminal.keys_left(), 0u);
    EXPECT_EQ(terminal.reads_past_script(), 0);
}

}  // namespace
}  // namespace qlkp::app
