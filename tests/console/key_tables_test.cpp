// Tests of the key tables: every built-in sequence one key, the compiled
// table in order, and each terminal's own bytes for the program's keys.
#include "console/key_tables.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <map>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "console/key_codes.h"
#include "console/key_decoder.h"
#include "console/terminal_setup.h"
#include "console/terminfo.h"
#include "support/terminal_types.h"

namespace qlkp::console {
namespace {

using Codes = std::vector<int>;

Codes ext(int scan_code) { return {EXTENDED_KEY, scan_code}; }

// All the codes the bytes give with the terminal's own sequences, arriving
// at once, with whatever is pending settled afterwards.
Codes decode(std::string_view bytes, const std::vector<KeySequence>& terminal_sequences)
{
    KeyDecoder decoder(terminal_sequences, true);
    Codes codes = decoder.feed(bytes, 1000);
    const Codes settled = decoder.expire(1000 + ESC_DELAY);
    codes.insert(codes.end(), settled.begin(), settled.end());
    return codes;
}

TEST(KeyTables, EveryBuiltInSequenceIsOneKeyAndNoBytesAreListedTwice)
{
    std::set<std::string> seen;
    for (const KeySequence& s : builtin_key_sequences()) {
        SCOPED_TRACE(s.terminal + " " + s.bytes.substr(1));
        EXPECT_TRUE(seen.insert(s.bytes).second);
        Codes expected = s.key.extended ? ext(s.key.code) : Codes{s.key.code};
        KeyDecoder decoder({}, true);
        // Complete as soon as its last byte arrives, with nothing left pending.
        EXPECT_EQ(decoder.feed(s.bytes, 0), expected);
        EXPECT_EQ(decoder.deadline(), std::nullopt);
    }
}

TEST(KeyTables, CompiledTableHoldsEveryBuiltInSequenceInOrder)
{
    std::map<std::string, KeyCode> listed;
    for (const KeySequence& s : builtin_key_sequences()) listed.emplace(s.bytes, s.key);
    const std::span<const BuiltinKey> compiled = sorted_builtin_keys();
    ASSERT_EQ(compiled.size(), listed.size());
    auto it = listed.begin();
    for (const BuiltinKey& k : compiled) {
        SCOPED_TRACE(it->first.substr(1));
        EXPECT_EQ(k.bytes(), it->first);
        EXPECT_EQ(k.key, it->second);
        ++it;
    }
}

TEST(KeyTables, PackedBytesOrderAsTheBytesAgainstAnyShortSequence)
{
    using namespace std::string_literals;
    const std::string samples[] = {""s,          "\033"s,       "\033["s,        "\033[A"s,      "\033[A\0"s,
                                   "\033[1;5P"s, "\033[21;5~"s, "\033[21;5~\0"s, "\033[21;5~x"s, "\033[21;5~\0\0x"s,
                                   "\xff\xff"s,  "\033O"s};
    for (const std::string& a : samples) {
        if (a.size() > MAX_BUILTIN_SEQUENCE_LENGTH) continue;
        for (const std::string& b : samples) {
            SCOPED_TRACE(::testing::PrintToString(a) + " against " + ::testing::PrintToString(b));
            const auto packed_a = std::pair(packed_bytes(a), a.size());
            const auto packed_b = std::pair(packed_bytes(b), b.size());
            EXPECT_EQ(packed_a < packed_b, a < b);
            EXPECT_EQ(packed_a == packed_b, a == b);
        }
    }
}

// On every terminal type of the matrix, the bytes its description names for
// the keys the screens act on decode, with its own sequences, to those keys.
TEST(KeyTables, EveryTerminalsOwnBytesForTheProgramsKeysGiveThoseKeys)
{
    const std::pair<const char*, Codes> keys[] = {
        {"kf1", ext(scan::F1)},        {"kcbt", ext(scan::SHIFT_TAB)}, {"kcuu1", ext(scan::UP)},
        {"kcud1", ext(scan::DOWN)},    {"kpp", ext(scan::PAGE_UP)},    {"knp", ext(scan::PAGE_DOWN)},
        {"kf34", ext(scan::CTRL_F10)}, {"kbs", Codes{key::BACKSPACE}}, {"kent", Codes{key::ENTER}},
    };
    for (const char* term : qlkp::testing::MATRIX_TERMINAL_TYPES) {
        ASSERT_TRUE(terminfo::load(term, STDOUT_FILENO)) << term;
        const std::vector<KeySequence> sequences = terminfo_key_sequences();
        int found = 0;
        for (const auto& [capability, codes] : keys) {
            const char* bytes = terminfo::string(capability);
            if (bytes == nullptr) continue;
            ++found;
            SCOPED_TRACE(std::string(term) + " " + capability);
            EXPECT_EQ(decode(bytes, sequences), codes);
        }
        terminfo::release();
        EXPECT_GE(found, 6) << term;
    }
}

}  // namespace
}  // namespace qlkp::console
