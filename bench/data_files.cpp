// Writes the benchmark's address books from names made from a fixed seed.
#include "data_files.h"

#include <cstdint>
#include <fstream>

#include "phonebook/record_layout.h"

namespace qlkp::bench {

namespace {

// Must not be zero, because the shifts and XORs in Draw would then give zero for ever. Another
// value changes every name and phone in both books.
constexpr std::uint64_t NAME_SEED = 0x51b4'2c1d'7e0f'9a37;
constexpr std::size_t FIRST_NAME_MIN = 2;
constexpr std::size_t FIRST_NAME_MAX = 20;
constexpr std::size_t LAST_NAME_MAX = 20;
constexpr std::size_t PART_MIN = 3;
constexpr std::size_t PART_MAX = 9;

// A small generator of its own, so that the book is the same with every
// standard library: the distributions of <random> are not.
class Draw {
public:
    explicit Draw(std::uint64_t seed) : state_(seed) {}
    // Each call advances the state, so the results depend on the order and number of all draws
    // before it. bound must be above 0, as it is the divisor.
    std::size_t below(std::size_t bound)
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return static_cast<std::size_t>(state_ % bound);
    }
    // Both ends are included: between(3, 9) is 3 + below(7), so 3 to 9. low must not exceed high.
    std::size_t between(std::size_t low, std::size_t high) { return low + below(high - low + 1); }
    char digit() { return static_cast<char>('0' + below(10)); }

private:
    std::uint64_t state_;
};

constexpr const char* ONSETS[] = {"b", "br", "c", "ch", "d", "dr", "f",  "g", "gr", "h", "j", "k", "l",
                                  "m", "n",  "p", "r",  "s", "sh", "st", "t", "th", "v", "w", "z"};
constexpr const char* VOWELS[] = {"a", "e", "i", "o", "u", "ai", "ea", "ie", "ou", "y"};
constexpr const char* CODAS[] = {"", "", "n", "r", "l", "s", "th", "rd", "nd", "m", "x", "tt"};

// N is deduced from the array itself, so the index stays in range when a table grows or shrinks.
template <typename T, std::size_t N>
const char* pick(Draw& draw, const T (&choices)[N])
{
    return choices[draw.below(N)];
}

// A pronounceable word of length letters, capitalised.
std::string word(Draw& draw, std::size_t length)
{
    std::string text;
    // Whole syllables are added until the text is long enough, then the surplus is cut: for length
    // 5, "br" + "ai" + "nd" becomes "brain". length must be at least 1, since the first letter is
    // capitalised below.
    while (text.size() < length) {
        text += pick(draw, ONSETS);
        text += pick(draw, VOWELS);
        text += pick(draw, CODAS);
    }
    text.resize(length);
    text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

std::string last_name(Draw& draw)
{
    // About three in four names are single, with 3 to 13 letters; the rest are double-barrelled.
    if (draw.below(4) != 0) return word(draw, draw.between(PART_MIN, PART_MAX + 4));
    const std::size_t first = draw.between(PART_MIN, PART_MAX);
    // The 1 is for the hyphen, so the whole never passes LAST_NAME_MAX: a first part of 9 leaves
    // at most 10, and 9 + 1 + 10 = 20.
    const std::size_t second = draw.between(PART_MIN, LAST_NAME_MAX - 1 - first);
    return word(draw, first) + "-" + word(draw, second);
}

std::string digits(Draw& draw, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i) text += draw.digit();
    return text;
}

std::string phone(Draw& draw)
{
    // The four formats are about equally likely; the longest, the +44 one, takes 16 characters.
    switch (draw.below(4)) {
    case 0: return digits(draw, 3) + "-" + digits(draw, 4);
    case 1: return "(" + digits(draw, 3) + ") " + digits(draw, 3) + "-" + digits(draw, 4);
    case 2: return "+44 " + digits(draw, 2) + " " + digits(draw, 4) + " " + digits(draw, 4);
    default: return digits(draw, 3) + "." + digits(draw, 3) + "." + digits(draw, 4);
    }
}

}  // namespace

std::vector<testing::Entry> varied_entries(int count)
{
    // A fresh generator for each call makes a shorter book the beginning of a longer one.
    Draw draw(NAME_SEED);
    std::vector<testing::Entry> entries;
    while (static_cast<int>(entries.size()) < count) {
        // Braces evaluate their items from left to right, which fixes the order of the draws:
        // first name, last name, phone.
        testing::Entry entry{word(draw, draw.between(FIRST_NAME_MIN, FIRST_NAME_MAX)), last_name(draw), phone(draw)};
        if (entry.first_name[0] == 'Q' || entry.last_name[0] == 'Q') continue;
        entries.push_back(entry);
    }
    return entries;
}

void write_phone_book(const std::string& directory, const std::vector<testing::Entry>& entries)
{
    testing::write_bytes(directory + "/" + phonebook::DATA_FILE_NAME, testing::phone_book_bytes(entries));
}

void write_peer_address_book(const std::string& path, const std::vector<testing::Entry>& entries)
{
    std::ofstream out(path, std::ios::trunc);
    out << "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
    // Sections here count from 0, while the phone book numbers its records from 1.
    int index = 0;
    for (const testing::Entry& entry : entries) {
        out << '[' << index++ << "]\n"
            << "name=" << entry.first_name << ' ' << entry.last_name << '\n'
            << "phone=" << entry.phone << "\n\n";
    }
}

}  // namespace qlkp::bench
