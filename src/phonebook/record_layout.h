// The layout of the phone book's data: the 65-byte record slot, its fields
// and the in-memory buffers records are loaded into.
#pragma once

#include <array>
#include <cstdint>

namespace qlkp::phonebook {

inline constexpr const char* DATA_FILE_NAME = "QLKP10.DAT";

inline constexpr int FIRST_NAME_WIDTH = 20;
inline constexpr int LAST_NAME_WIDTH = 20;
inline constexpr int PHONE_WIDTH = 25;
inline constexpr int RECORD_SIZE = FIRST_NAME_WIDTH + LAST_NAME_WIDTH + PHONE_WIDTH;
inline constexpr int MAX_RECORD_NUMBER = 500;

// How many decimal digits n (0 or more) is written with.
constexpr int decimal_digits(int n)
{
    int digits = 1;
    for (; n >= 10; n /= 10) ++digits;
    return digits;
}
// The most digits a record number is ever written with.
inline constexpr int MAX_RECORD_NUMBER_DIGITS = decimal_digits(MAX_RECORD_NUMBER);

inline constexpr int FORM_BUFFER_SIZE = 36;
inline constexpr int FORM_FIELDS = 3;
inline constexpr int PAGE_ROWS = 20;
inline constexpr int PAGE_FIELD_SIZE = 26;

inline constexpr char FILL_BLANK = ' ';

// The bytes a field may hold: code page 437 from the blank (32) to 254,
// never a control byte nor 255; what a field takes when it is typed, searched
// for or imported.
constexpr bool is_storable_field_byte(int byte) { return byte >= 32 && byte <= 254; }

// Field i's width, the longest text its buffer may hold.
inline constexpr std::array<int, FORM_FIELDS> FIELD_WIDTHS = {FIRST_NAME_WIDTH, LAST_NAME_WIDTH, PHONE_WIDTH};
// Where field i starts inside a record slot.
inline constexpr std::array<int, FORM_FIELDS> FIELD_OFFSETS = {0, FIRST_NAME_WIDTH,
                                                               FIRST_NAME_WIDTH + LAST_NAME_WIDTH};

using RecordNumber = std::int16_t;
using RecordSlot = std::array<char, RECORD_SIZE>;

// Zero-terminated texts; the byte at a field's width is always zero, since
// nothing ever stores a character there.
using FormBuffer = std::array<char, FORM_BUFFER_SIZE>;
using FormBuffers = std::array<FormBuffer, FORM_FIELDS>;

struct PageRow {
    std::array<char, PAGE_FIELD_SIZE> first_name{};
    std::array<char, PAGE_FIELD_SIZE> last_name{};
    std::array<char, PAGE_FIELD_SIZE> phone{};
};
using PageBuffer = std::array<PageRow, PAGE_ROWS>;

constexpr long slot_offset(RecordNumber n) { return static_cast<long>(n) * RECORD_SIZE; }

}  // namespace qlkp::phonebook
