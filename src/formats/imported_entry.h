// An entry as an input file gives it, in UTF-8, with the lines it came from,
// and the problems a reader finds, with the person and the card or row each
// is about; equal when every field, line, message, person and number is.
#pragma once

#include <array>
#include <string>
#include <vector>

namespace qlkp::exchange {

enum Field { FIRST_NAME = 0, LAST_NAME = 1, PHONE = 2 };

struct ImportedEntry {
    std::array<std::string, 3> fields;  // first name, last name, home phone
    std::array<int, 3> lines{};         // where each field was read

    friend bool operator==(const ImportedEntry&, const ImportedEntry&) = default;
};

// Which card or row of an input a problem belongs to, beside their numbers
// (counted from 1 in the input).
inline constexpr int NO_ENTRY = 0;      // text that belongs to no card or row
inline constexpr int WHOLE_INPUT = -1;  // nothing of the input can be read

struct InputProblem {
    int line;
    std::string message;
    std::string who = {};  // the person as the card or row names them, as read; empty when it names none
    int entry = NO_ENTRY;  // the card or row it belongs to; a reader makes no entry of one with a problem

    friend bool operator==(const InputProblem&, const InputProblem&) = default;
};

struct ReadResult {
    std::vector<ImportedEntry> entries;
    std::vector<InputProblem> problems;
    int skipped = 0;  // cards or rows with neither a name nor a phone

    friend bool operator==(const ReadResult&, const ReadResult&) = default;
};

}  // namespace qlkp::exchange
