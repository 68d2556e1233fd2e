// Small text helpers the readers share: lines with their numbers, case,
// blanks and the byte order mark.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qlkp::exchange {

struct PhysicalLine {
    std::string_view text;  // without its line end
    int number;             // from 1
};

// Lines ended by CRLF, LF or a lone CR; a last line without an end counts.
std::vector<PhysicalLine> physical_lines(std::string_view input);

std::string_view without_byte_order_mark(std::string_view input);
std::string_view trimmed(std::string_view text);                  // blanks and tabs at both ends
std::string_view without_trailing_blanks(std::string_view text);  // blanks only, at the end
std::string upper_case(std::string_view text);                    // ASCII letters only
std::string lower_case(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
bool contains_ignoring_case(std::string_view text, std::string_view part);
bool starts_with_ignoring_case(std::string_view text, std::string_view start);

}  // namespace qlkp::exchange
