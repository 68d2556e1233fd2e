// Reading and writing the header record.
#include "phonebook/header_record.h"

#include <gtest/gtest.h>

namespace qlkp::phonebook {
namespace {

// The expected outcome shares one int with real record numbers. The table's valid results run from
// 0 to 500, so negative values are free to mark the two refusals.
constexpr int DAMAGED = -1;
constexpr int NOT_A_PHONE_BOOK = -2;

struct ReadCase {
    std::string bytes;
    int last_record_number;  // or DAMAGED, NOT_A_PHONE_BOOK
};

class HeaderParse : public ::testing::TestWithParam<ReadCase> {};

TEST_P(HeaderParse, GivesTheLastRecordNumberOrRefuses)
{
    const auto result = parse_header(GetParam().bytes);
    if (GetParam().last_record_number == NOT_A_PHONE_BOOK) {
        EXPECT_TRUE(std::holds_alternative<NotAPhoneBook>(result));
    } else if (GetParam().last_record_number == DAMAGED) {
        // ASSERT stops the case here, since std::get on a variant holding another alternative
        // throws std::bad_variant_access.
        ASSERT_TRUE(std::holds_alternative<DamagedHeader>(result));
        EXPECT_FALSE(std::get<DamagedHeader>(result).reason.empty());
    } else {
        ASSERT_TRUE(std::holds_alternative<RecordNumber>(result));
        EXPECT_EQ(std::get<RecordNumber>(result), GetParam().last_record_number);
    }
}

// The first digit says how many digits of the record number follow, and what comes after them is
// ignored: "245" and blanks gives 45, "3007" gives 7. Digits cut off by the end of the file are
// tolerated, so "2" gives 0 and "25" gives 5, but a non-digit in their place is damage, as in "1
// ". 500 is the highest number accepted; 501 is damage.
INSTANTIATE_TEST_SUITE_P(
    Headers, HeaderParse,
    ::testing::Values(ReadCase{"", 0},              // a 0-byte file
                      ReadCase{empty_header(), 0},  // as created
                      ReadCase{"17" + std::string(60, ' '), 7}, ReadCase{"245" + std::string(61, ' '), 45},
                      ReadCase{"3500" + std::string(61, ' '), 500}, ReadCase{"3007", 7}, ReadCase{"1", 0},
                      ReadCase{"2", 0}, ReadCase{"25", 5},  // shorter than the header says
                      // no header ever begins with anything but 1, 2 or 3
                      ReadCase{"0", NOT_A_PHONE_BOOK}, ReadCase{"09", NOT_A_PHONE_BOOK},
                      ReadCase{"x12", NOT_A_PHONE_BOOK}, ReadCase{" 12", NOT_A_PHONE_BOOK},
                      ReadCase{"Notes for Monday\n", NOT_A_PHONE_BOOK},
                      ReadCase{std::string(1, '\0'), NOT_A_PHONE_BOOK}, ReadCase{"4", DAMAGED},
                      ReadCase{"91234", DAMAGED},  // lengths never written
                      ReadCase{"3501", DAMAGED}, ReadCase{"3999", DAMAGED}, ReadCase{"2a5", DAMAGED},
                      ReadCase{"1 ", DAMAGED}, ReadCase{"2-5", DAMAGED}));

// The size is one length digit, the number's digits and the padding, which is 60 blanks after a
// one-digit number but 61 after two or three: 1+1+60=62, 1+2+61=64, 1+3+61=65.
TEST(HeaderBytes, GrowWithTheNumberOfDigits)
{
    EXPECT_EQ(header_bytes(1), "11" + std::string(60, ' '));
    EXPECT_EQ(header_bytes(9).size(), 62u);
    EXPECT_EQ(header_bytes(10), "210" + std::string(61, ' '));
    EXPECT_EQ(header_bytes(99).size(), 64u);
    EXPECT_EQ(header_bytes(100), "3100" + std::string(61, ' '));
    EXPECT_EQ(header_bytes(500).size(), 65u);
}

TEST(EmptyHeader, IsTenThenBlanksThenAZeroByte)
{
    const std::string header = empty_header();
    // The size must hold before the checks below, because substr throws when it starts past the
    // end and header[64] needs the 65th byte.
    ASSERT_EQ(header.size(), 65u);
    EXPECT_EQ(header.substr(0, 2), "10");
    EXPECT_EQ(header.substr(2, 62), std::string(62, ' '));
    EXPECT_EQ(header[64], '\0');
}

}  // namespace
}  // namespace qlkp::phonebook
