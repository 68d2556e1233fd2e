// Parameter strings formatted without the terminfo interpreter: the plain
// forms read from the capability must expand as the interpreter does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "console/terminal_strings.h"
#include "console/terminfo.h"
#include "support/emulated_terminal.h"

namespace qlkp::console {
namespace {

// These values lie on both sides of each change in digit count, also once %i has added one: 9 then
// prints as 10 and 99 as 100.
constexpr int VALUES[] = {0, 1, 7, 9, 10, 23, 24, 79, 99, 100, 123, 255};

std::string interpreted(const std::string& capability, int first, int second)
{
    // Padding such as $<5> is a delay and not output. It is taken out after the expansion, so that
    // a mark the expansion itself puts together goes too.
    return without_padding(terminfo::expanded(capability, first, second));
}

std::string formatted(const std::string& capability, int first, int second)
{
    std::string out;
    ParameterString(capability).append(out, first, second);
    return out;
}

struct Written {
    const char* capability;
    bool plain;
};

// GoogleTest finds this by argument-dependent lookup. PrintToString escapes the control bytes, so
// a failure report does not send the sequence itself to the terminal.
void PrintTo(const Written& written, std::ostream* out) { *out << ::testing::PrintToString(written.capability); }

class PlainParameterForm : public ::testing::TestWithParam<Written> {};

// Read plainly or not, every string expands as the interpreter expands it.
TEST_P(PlainParameterForm, IsReadOnlyFromPlainStringsAndExpandsAsTheInterpreterDoes)
{
    const std::string capability = GetParam().capability;
    EXPECT_EQ(plain_parameter_form(capability).has_value(), GetParam().plain);
    for (int first : VALUES)
        for (int second : VALUES) {
            ASSERT_EQ(formatted(capability, first, second), interpreted(capability, first, second))
                << first << ", " << second;
            // The length must match the expansion byte for byte, for strings without a plain form
            // too.
            ASSERT_EQ(ParameterString(capability).length(first, second),
                      interpreted(capability, first, second).size());
        }
}

// %i raises both parameters from where it stands: 9 and 9 give 9;10 in the third string, and the
// doubled %i turns 9 into 11. In the last string %i expands to nothing, which joins $ and <1> into
// a padding mark, so it must not count as plain.
INSTANTIATE_TEST_SUITE_P(
    Capabilities, PlainParameterForm,
    ::testing::Values(Written{"\033[%i%p1%d;%p2%dH", true}, Written{"\033[%p2%d;%p1%dH", true},
                      Written{"\033[%p1%d;%i%p2%dH", true}, Written{"\033[%i%i%p1%dG", true},
                      Written{"\033[%p1%dX", true}, Written{"100%% %p1%d", true}, Written{"\033[A", true},
                      Written{"\033[%p1%d;%p1%d;%p2%dt", false}, Written{"\033[%p1%02dG", false},
                      Written{"\033Y%p1%' '%+%c%p2%' '%+%c", false}, Written{"\033[%p1%{1}%-%dA", false},
                      Written{"\033[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m", false}, Written{"%p1%c", false},
                      Written{"$<>\033[%p1%dA", false}, Written{"\033[$%i<1>%p1%dA", false}));

// Every parameter capability of every terminal type of the matrix.
TEST(PlainParameterForm, ExpandsEveryMatrixTerminalsCapabilitiesAsTheInterpreterDoes)
{
    for (const char* term : qlkp::testing::MATRIX_TERMINAL_TYPES) {
        ASSERT_TRUE(terminfo::load(term, STDOUT_FILENO)) << term;
        for (const char* name : {"cup", "hpa", "vpa", "cuu", "cud", "cub", "cuf", "ech", "setaf", "setab"}) {
            const char* value = terminfo::string(name);
            if (value == nullptr) continue;
            // Delays go first, because a string with a padding mark has no plain form, as the $<>
            // case above shows.
            const std::string capability = without_padding(value);
            for (int first : VALUES)
                for (int second : VALUES)
                    ASSERT_EQ(formatted(capability, first, second), interpreted(capability, first, second))
                        << term << " " << name << " " << first << ", " << second;
        }
        terminfo::release();
    }
}

}  // namespace
}  // namespace qlkp::console
