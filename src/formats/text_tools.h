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

// The byte order mark of UTF-8, which some programs write at a file's start.
inline constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

std::string_view without_byte_order_mark(std::string_view input);

// The byte order mark taken off the start of an input that comes in
// blocks: the first bytes are held back until they show whether they are
// one.
class ByteOrderMarkFilter {
public:
    template <typename Consume>
    void read(std::string_view bytes, Consume&& consume)
    {
        if (decided_) {
            consume(bytes);
            return;
        }
        held_.append(bytes);
        if (held_.size() < BYTE_ORDER_MARK.size() && BYTE_ORDER_MARK.starts_with(held_)) return;
        decided_ = true;
        const std::string held = std::move(held_);
        held_ = {};
        consume(without_byte_order_mark(held));
    }

    template <typename Consume>
    void finish(Consume&& consume)
    {
        if (decided_) return;
        decided_ = true;
        consume(std::string_view(held_));
    }

private:
    bool decided_ = false;
    std::string held_;
};

// At most the first max_characters characters of a UTF-8 text, with "..."
// where it was cut: what a message quotes of a value.
std::string cut_for_message(std::string_view text, std::size_t max_characters = 32);
std::string_view trimmed(std::string_view text);                  // blanks and tabs at both ends
std::string_view without_trailing_blanks(std::string_view text);  // blanks only, at the end
std::string upper_case(std::string_view text);                    // ASCII letters only
std::string lower_case(std::string_view text);
std::vector<std::string> split(std::string_view text, char separator);
bool contains_ignoring_case(std::string_view text, std::string_view part);
bool starts_with_ignoring_case(std::string_view text, std::string_view start);

}  // namespace qlkp::exchange
