// The header record: reading and writing the last record number.
#include "phonebook/header_record.h"

namespace qlkp::phonebook {

namespace {
bool is_digit(char c) { return c >= '0' && c <= '9'; }
constexpr int MAX_COUNT_DIGITS = MAX_RECORD_NUMBER_DIGITS;
}  // namespace

std::variant<RecordNumber, DamagedHeader, NotAPhoneBook> parse_header(std::string_view bytes)
{
    if (bytes.empty()) return RecordNumber{0};
    if (!is_digit(bytes[0]) || bytes[0] == '0') return NotAPhoneBook{};
    const int digits = bytes[0] - '0';
    if (digits > MAX_COUNT_DIGITS)
        return DamagedHeader{"its length digit is " + std::string(1, bytes[0]) + ", not 1, 2 or 3"};

    // A file shorter than its header gives the digits it holds.
    const std::string_view count = bytes.substr(1, static_cast<std::size_t>(digits));
    int value = 0;
    for (char c : count) {
        if (!is_digit(c)) return DamagedHeader{"its record count holds a character that is not a digit"};
        value = value * 10 + (c - '0');
    }
    if (value > MAX_RECORD_NUMBER)
        return DamagedHeader{"its record count " + std::to_string(value) + " is above " +
                             std::to_string(MAX_RECORD_NUMBER)};
    return static_cast<RecordNumber>(value);
}

std::string header_bytes(RecordNumber n)
{
    const std::string count = std::to_string(n);
    // One blank fewer for one digit, so that the header of a single-digit
    // count leaves the end bytes of the empty header as they were.
    const std::size_t blanks = count.size() == 1 ? 60 : 61;
    return std::to_string(count.size()) + count + std::string(blanks, FILL_BLANK);
}

std::string empty_header()
{
    std::string header = "10" + std::string(62, FILL_BLANK);
    header.push_back('\0');
    return header;
}

}  // namespace qlkp::phonebook
