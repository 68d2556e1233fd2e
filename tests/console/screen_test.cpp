#include <gtest/gtest.h>
#include "console/screen.h"
TEST(Screen, Placeholder) { qlkp::console::Screen s; EXPECT_EQ(s.cursor_row(), 1); }
