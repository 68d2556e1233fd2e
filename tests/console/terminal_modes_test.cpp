// The terminal's modes: the raw mode, the bytes that leave the program's
// modes, and the crash restore armed before the first byte of them goes out.
#include "console/terminal_modes.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "console/crash_restore.h"
#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

// Covers how the program takes over a terminal and gives it back: the raw settings derived from
// the user's, the leaving bytes for several terminal types, and the life of ProgramModes from
// enter through send to leave. ProgramModes writes through a recorder that notes, beside the
// bytes, which crash reset was armed at that moment, and this is how the order is proved. Entry
// bytes wait for the first send and go out in the same write.
TEST(TerminalModes, RawModeLetsEveryByteOfAKeyThroughAndLeavesTheRest)
{
    struct termios user {};
    user.c_iflag = ICRNL | IXON | ISTRIP | BRKINT | IUTF8;
    user.c_oflag = OPOST | ONLCR;
    user.c_lflag = ICANON | ECHO | ECHOE | ISIG | IEXTEN;
    user.c_cflag = CS7 | PARENB | CREAD;
    const struct termios raw = raw_mode_of(user);
    struct Flag {
        const char* name;
        // A pointer to member lets one loop test bits from the input, output, local and control
        // words.
        tcflag_t termios::*field;
        tcflag_t bit;
        bool kept;
    };
    // ICRNL would turn a carriage return into a line feed, IXON would swallow Ctrl+S and Ctrl+Q,
    // and ISTRIP would cut off the eighth bit. Those marked true must come through as the user had
    // them.
    const Flag flags[] = {
        {"ICRNL", &termios::c_iflag, ICRNL, false},   {"IXON", &termios::c_iflag, IXON, false},
        {"ISTRIP", &termios::c_iflag, ISTRIP, false}, {"BRKINT", &termios::c_iflag, BRKINT, false},
        {"IUTF8", &termios::c_iflag, IUTF8, true},    {"ONLCR", &termios::c_oflag, ONLCR, false},
        {"OPOST", &termios::c_oflag, OPOST, true},    {"ICANON", &termios::c_lflag, ICANON, false},
        {"ECHO", &termios::c_lflag, ECHO, false},     {"ISIG", &termios::c_lflag, ISIG, false},
        {"IEXTEN", &termios::c_lflag, IEXTEN, false}, {"PARENB", &termios::c_cflag, PARENB, false},
        {"CREAD", &termios::c_cflag, CREAD, true},
    };
    for (const Flag& flag : flags) EXPECT_EQ((raw.*flag.field & flag.bit) != 0, flag.kept) << flag.name;
    // The character size is a field of several bits, so it is compared as a value: the user's CS7
    // has to become CS8.
    EXPECT_EQ(raw.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    // One byte and no timer: a read waits until something arrives and returns without waiting for
    // more.
    EXPECT_EQ(raw.c_cc[VMIN], 1);
    EXPECT_EQ(raw.c_cc[VTIME], 0);
}

struct Leaving {
    const char* term;
    // Shows in the bytes only where no alternate screen is left: linux with 30 rows ends in
    // ESC[30;1H, while the xterm-256color and screen rows do not contain it.
    int rows;
    std::string bytes;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.term; }

class LeavingBytes : public ::testing::TestWithParam<Leaving> {};

TEST_P(LeavingBytes, ResetThePenShowTheCursorAndLeaveTheAlternateScreenOrGoToTheLastRow)
{
    const std::optional<TerminalStrings> strings = qlkp::testing::terminal_strings_of(GetParam().term);
    ASSERT_TRUE(strings);
    EXPECT_EQ(leaving_bytes(*strings, GetParam().rows), GetParam().bytes);
}

std::string term_name(const ::testing::TestParamInfo<Leaving>& param)
{
    std::string name = param.param.term;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// In each row the pen is reset first, then the cursor is shown, and the move off the program's
// screen follows.
INSTANTIATE_TEST_SUITE_P(Table, LeavingBytes,
                         ::testing::Values(Leaving{"xterm-256color", 25,
                                                   "\033(B\033[m\033[39;49m\033[?12l\033[?25h\033[?1049l\033[23;0;0t"},
                                           Leaving{"screen", 25, "\033[m\017\033[39;49m\033[34h\033[?25h\033[?1049l"},
                                           Leaving{"vt220", 25, "\033[m\033(B\033[?25h\033[25;1H"},
                                           Leaving{"linux", 30, "\033[m\017\033[39;49m\033[?25h\033[?0c\033[30;1H"}),
                         term_name);

// What the terminal was sent, and what a crash would have written at each write.
struct Writes {
    // The two vectors run in step: crash_reset[i] is what was armed while bytes[i] was being
    // written.
    std::vector<std::string> bytes;
    std::vector<std::optional<std::string>> crash_reset;
};

// The returned function keeps a reference, so the Writes must outlive the ProgramModes, whose
// destructor may still write. The tests declare it first for that reason.
ProgramModes::Write recorder(Writes& writes)
{
    return [&writes](std::string_view bytes) {
        writes.bytes.emplace_back(bytes);
        writes.crash_reset.push_back(armed_crash_reset());
    };
}

const std::string ENTRY = "<enter modes>";
const std::string LEAVING = "<leave modes>";

TEST(ProgramModes, CrashRestoreIsArmedBeforeTheFirstByteOfTheModesGoesOut)
{
    Writes writes;
    {
        ProgramModes modes(termios{}, recorder(writes));
        EXPECT_EQ(armed_crash_reset(), std::nullopt);
        modes.enter(ENTRY, LEAVING);
        // Nothing has been written yet, and the reset is armed already; a crash in the middle of
        // the first write is thus covered.
        EXPECT_EQ(armed_crash_reset(), LEAVING);
        modes.send("<first frame>");
        modes.send("<second frame>");
        modes.leave();
        EXPECT_EQ(armed_crash_reset(), std::nullopt);
    }
    EXPECT_EQ(writes.bytes, (std::vector<std::string>{ENTRY + "<first frame>", "<second frame>", LEAVING}));
    // The entry bytes and both frames went out armed; the leaving bytes, once
    // written, need no crash to write them again.
    ASSERT_EQ(writes.crash_reset.size(), 3u);
    EXPECT_EQ(writes.crash_reset[0], LEAVING);
    EXPECT_EQ(writes.crash_reset[1], LEAVING);
    // The reset is disarmed by the time the recorder sees the leaving bytes, so they are not
    // written twice.
    EXPECT_EQ(writes.crash_reset[2], std::nullopt);
}

TEST(ProgramModes, ANewSizeRearmsWithItsLeavingBytes)
{
    Writes writes;
    ProgramModes modes(termios{}, recorder(writes));
    // Before enter there is nothing to undo, so new leaving bytes arm no reset.
    modes.change_leaving("<not entered>");
    EXPECT_EQ(armed_crash_reset(), std::nullopt);
    modes.enter(ENTRY, LEAVING);
    modes.send("<frame>");
    // Once entered, the change replaces both the armed reset and the bytes that leave will write.
    modes.change_leaving("<leave at the new size>");
    EXPECT_EQ(armed_crash_reset(), "<leave at the new size>");
    modes.leave();
    EXPECT_EQ(writes.bytes.back(), "<leave at the new size>");
}

TEST(ProgramModes, ModesThatNeverReachedTheTerminalNeedNoUndoing)
{
    Writes writes;
    {
        ProgramModes modes(termios{}, recorder(writes));
        modes.enter(ENTRY, LEAVING);
        // The entry bytes were still waiting for a send, so leaving drops them and writes nothing.
        // The modes can be entered again afterwards.
        modes.leave();
        EXPECT_FALSE(modes.entered());
        modes.enter(ENTRY, LEAVING);
        modes.send("<frame>");
    }  // left when destroyed
    // Two writes in total: none from the first round, and the destructor supplied the second
    // round's leaving bytes.
    EXPECT_EQ(writes.bytes, (std::vector<std::string>{ENTRY + "<frame>", LEAVING}));
    EXPECT_EQ(armed_crash_reset(), std::nullopt);
}

}  // namespace
}  // namespace qlkp::console
