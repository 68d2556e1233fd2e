// Tests of the key decoder: every common terminal's bytes, with their timing, as key codes.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "console/key_codes.h"

namespace qlkp::console {
namespace {

using Codes = std::vector<int>;

// An extended key is a pair of codes, the marker 0 and then the scan code, so ext(59) is {0, 59}.
Codes ext(int scan_code) { return {EXTENDED_KEY, scan_code}; }

void append(Codes& to, const Codes& more) { to.insert(to.end(), more.begin(), more.end()); }

// All the codes the bytes give, arriving at once, with whatever is pending
// settled afterwards.
Codes decode(std::string_view bytes, bool utf8 = true, const std::vector<KeySequence>& terminal_sequences = {})
{
    // A new decoder for each call, so no bytes held back by one case reach the next.
    KeyDecoder decoder(terminal_sequences, utf8);
    // The clock is whatever the caller passes in, so the tests need no sleeping and 1000 is just a
    // starting point.
    Codes codes = decoder.feed(bytes, 1000);
    // The bytes came at 1000, so this is exactly their deadline: a lone ESC comes out now, and an
    // unfinished sequence is discarded.
    append(codes, decoder.expire(1000 + ESC_DELAY));
    // A deadline exists just while bytes are held, so none may be left after the expiry.
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    return codes;
}

struct KeyCase {
    const char* terminal;
    const char* key;
    // A std::string, not a C string, because the Ctrl+Space case is a single NUL byte.
    std::string bytes;
    Codes codes;
};

// GoogleTest finds this function through the namespace of KeyCase and names a failing case with
// it; otherwise it would print the object's raw bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.terminal << " " << c.key; }

class TerminalKeys : public ::testing::TestWithParam<KeyCase> {};

// No terminal sequences are passed to decode, so the decoder's own tables must know all these keys
// whatever the terminal.
TEST_P(TerminalKeys, DecodeToThePcCodes) { EXPECT_EQ(decode(GetParam().bytes), GetParam().codes); }

// One key gives one code whichever terminal sent it: F1 is 59 from ESC O P, ESC [11~ and ESC [[A.
// In xterm's form the number after the semicolon is the modifier, 2 for Shift, 3 for Alt and 5 for
// Ctrl, so ESC [1;5P is Ctrl+F1, 94. Shift+Up has no code of its own and gives Up's 72. The alias
// rows are control bytes that stand for other keys, while Ctrl+A and Ctrl+C keep their own values.
// A NUL byte gives nothing, since a code of 0 would read as the marker of an extended key.
INSTANTIATE_TEST_SUITE_P(
    EveryTerminal, TerminalKeys,
    ::testing::Values(
        KeyCase{"xterm", "F1", "\033OP", ext(59)}, KeyCase{"xterm", "F2", "\033OQ", ext(60)},
        KeyCase{"xterm", "F5", "\033[15~", ext(63)}, KeyCase{"xterm", "F10", "\033[21~", ext(68)},
        KeyCase{"xterm", "F11", "\033[23~", ext(133)}, KeyCase{"xterm", "F12", "\033[24~", ext(134)},
        KeyCase{"xterm", "Shift+F1", "\033[1;2P", ext(84)}, KeyCase{"xterm", "Shift+F10", "\033[21;2~", ext(93)},
        KeyCase{"xterm", "Shift+F11", "\033[23;2~", ext(135)}, KeyCase{"xterm", "Shift+F12", "\033[24;2~", ext(136)},
        KeyCase{"xterm", "Ctrl+F1", "\033[1;5P", ext(94)}, KeyCase{"xterm", "Ctrl+F4", "\033[1;5S", ext(97)},
        KeyCase{"xterm", "Ctrl+F10", "\033[21;5~", ext(103)}, KeyCase{"xterm", "Ctrl+F11", "\033[23;5~", ext(137)},
        KeyCase{"xterm", "Ctrl+F12", "\033[24;5~", ext(138)}, KeyCase{"xterm", "Alt+F1", "\033[1;3P", ext(104)},
        KeyCase{"xterm (old)", "Shift+F1", "\033O2P", ext(84)}, KeyCase{"xterm", "Shift+Tab", "\033[Z", ext(15)},
        KeyCase{"xterm normal", "Up", "\033[A", ext(72)}, KeyCase{"xterm normal", "Down", "\033[B", ext(80)},
        KeyCase{"xterm normal", "Right", "\033[C", ext(77)}, KeyCase{"xterm normal", "Left", "\033[D", ext(75)},
        KeyCase{"xterm normal", "Home", "\033[H", ext(71)}, KeyCase{"xterm normal", "End", "\033[F", ext(79)},
        KeyCase{"xterm application", "Up", "\033OA", ext(72)}, KeyCase{"xterm application", "Down", "\033OB", ext(80)},
        KeyCase{"xterm application", "Right", "\033OC", ext(77)},
        KeyCase{"xterm application", "Left", "\033OD", ext(75)},
        KeyCase{"xterm application", "Home", "\033OH", ext(71)},
        KeyCase{"xterm application", "End", "\033OF", ext(79)}, KeyCase{"xterm", "PageUp", "\033[5~", ext(73)},
        KeyCase{"xterm", "PageDown", "\033[6~", ext(81)}, KeyCase{"xterm", "Insert", "\033[2~", ext(82)},
        KeyCase{"xterm", "Delete", "\033[3~", ext(83)}, KeyCase{"xterm", "Shift+Up", "\033[1;2A", ext(72)},
        KeyCase{"xterm", "Ctrl+Up", "\033[1;5A", ext(141)}, KeyCase{"xterm", "Ctrl+PageDown", "\033[6;5~", ext(118)},
        KeyCase{"xterm", "Alt+Left", "\033[1;3D", ext(155)}, KeyCase{"xterm", "keypad Enter", "\033OM", Codes{13}},
        KeyCase{"xterm", "keypad 7", "\033Ow", Codes{'7'}}, KeyCase{"rxvt", "F1", "\033[11~", ext(59)},
        KeyCase{"rxvt", "F4", "\033[14~", ext(62)}, KeyCase{"rxvt", "Shift+F3", "\033[25~", ext(86)},
        KeyCase{"rxvt", "Shift+F10", "\033[34~", ext(93)}, KeyCase{"rxvt", "Shift+F11", "\033[23$", ext(135)},
        KeyCase{"rxvt", "Shift+F12", "\033[24$", ext(136)}, KeyCase{"rxvt", "Ctrl+F1", "\033[11^", ext(94)},
        KeyCase{"rxvt", "Ctrl+F10", "\033[21^", ext(103)}, KeyCase{"rxvt", "Ctrl+F12", "\033[24^", ext(138)},
        KeyCase{"rxvt", "Home", "\033[7~", ext(71)}, KeyCase{"rxvt", "End", "\033[8~", ext(79)},
        KeyCase{"rxvt", "Shift+Up", "\033[a", ext(72)}, KeyCase{"rxvt", "Ctrl+Down", "\033Ob", ext(145)},
        KeyCase{"rxvt", "Ctrl+Home", "\033[7^", ext(119)}, KeyCase{"rxvt", "Shift+PageDown", "\033[6$", ext(81)},
        KeyCase{"linux console", "F1", "\033[[A", ext(59)}, KeyCase{"linux console", "F5", "\033[[E", ext(63)},
        KeyCase{"linux console", "Shift+Tab", "\033\t", ext(15)}, KeyCase{"linux console", "Home", "\033[1~", ext(71)},
        KeyCase{"linux console", "End", "\033[4~", ext(79)}, KeyCase{"PuTTY", "F3", "\033[13~", ext(61)},
        KeyCase{"PuTTY", "keypad 5", "\033Ou", Codes{'5'}}, KeyCase{"screen", "F1", "\033OP", ext(59)},
        KeyCase{"screen", "Home", "\033[1~", ext(71)}, KeyCase{"tmux", "Ctrl+F10", "\033[21;5~", ext(103)},
        KeyCase{"st", "Delete", "\033[P", ext(83)}, KeyCase{"st", "Insert", "\033[4h", ext(82)},
        KeyCase{"any", "Backspace (DEL)", "\x7f", Codes{8}}, KeyCase{"any", "Backspace (BS)", "\b", Codes{8}},
        KeyCase{"any", "Enter (CR)", "\r", Codes{13}}, KeyCase{"any", "Enter (LF)", "\n", Codes{13}},
        KeyCase{"any", "Tab", "\t", Codes{9}}, KeyCase{"any", "Ctrl+C", "\x03", Codes{3}},
        KeyCase{"any", "Ctrl+A", "\x01", Codes{1}}, KeyCase{"any", "Ctrl+Space (NUL)", std::string(1, '\0'), Codes{}},
        KeyCase{"any", "letters and digits", "aZ 1~", Codes{'a', 'Z', ' ', '1', '~'}},
        KeyCase{"alias", "Ctrl+S for F1", "\x13", ext(59)}, KeyCase{"alias", "Ctrl+O for Ctrl+F10", "\x0f", ext(103)},
        KeyCase{"alias", "Ctrl+U for PageUp", "\x15", ext(73)},
        KeyCase{"alias", "Ctrl+D for PageDown", "\x04", ext(81)}, KeyCase{"alias", "Ctrl+P for Up", "\x10", ext(72)},
        KeyCase{"alias", "Ctrl+N for Down", "\x0e", ext(80)},
        KeyCase{"alias", "Ctrl+W for Shift+Tab", "\x17", ext(15)}));

TEST(KeyDecoder, SequenceSplitAcrossTwoReadsIsOneKey)
{
    for (const std::string bytes : {"\033[21;5~", "\033OP", "\033[[A", "\033[21^"}) {
        // Each cut leaves at least one byte on both sides: ESC O P is cut after ESC and after O.
        for (std::size_t cut = 1; cut < bytes.size(); ++cut) {
            // The ESC is left out of the trace so that a failure does not send a real escape
            // sequence to the terminal.
            SCOPED_TRACE(bytes.substr(1) + " cut at " + std::to_string(cut));
            KeyDecoder decoder({}, true);
            EXPECT_EQ(decoder.feed(bytes.substr(0, cut), 1000), Codes{});
            EXPECT_EQ(decoder.deadline(), 1000 + ESC_DELAY);
            // One millisecond before the deadline is the last moment at which the rest still joins
            // the bytes held.
            Codes codes = decoder.feed(bytes.substr(cut), 1000 + ESC_DELAY - 1);
            EXPECT_FALSE(codes.empty());
            EXPECT_EQ(codes[0], EXTENDED_KEY);
            // The two parts together give one pair of codes. A sequence broken at the cut would
            // give 27 or its later characters as typed text.
            EXPECT_EQ(codes.size(), 2u);
            EXPECT_EQ(decoder.deadline(), std::nullopt);
        }
    }
}

TEST(KeyDecoder, LoneEscIsEscOnceTheDelayHasPassed)
{
    KeyDecoder decoder({}, true);
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    EXPECT_EQ(decoder.feed("\033", 1000), Codes{});
    EXPECT_EQ(decoder.deadline(), 1000 + ESC_DELAY);
    // The limit itself counts as passed: nothing comes one millisecond earlier, and ESC comes at
    // exactly 1000 + ESC_DELAY.
    EXPECT_EQ(decoder.expire(1000 + ESC_DELAY - 1), Codes{});
    EXPECT_EQ(decoder.expire(1000 + ESC_DELAY), Codes{27});
    EXPECT_EQ(decoder.deadline(), std::nullopt);
    // The ESC was given once and is forgotten, so a later expiry has nothing to repeat.
    EXPECT_EQ(decoder.expire(5000), Codes{});
}

TEST(KeyDecoder, EscFollowedAfterTheDelayByBracketIsEscThenBracket)
{
    KeyDecoder decoder({}, true);
    EXPECT_EQ(decoder.feed("\033", 1000), Codes{});
    // The caller did not call expire in time: the next read settles it first.
    EXPECT_EQ(decoder.feed("[", 1000 + ESC_DELAY + 20), (Codes{27, '['}));
    // ESC and the bracket have already come out as keys, so this A is a typed letter and no longer
    // the end of the Up sequence.
    EXPECT_EQ(decoder.feed("A", 1000 + ESC_DELAY + 25), Codes{'A'});
    EXPECT_EQ(decoder.deadline(), std::nullopt);
}

TEST(KeyDecoder, EscFollowedWithinTheDelayIsNeverEsc)
{
    KeyDecoder decoder({}, true);
    EXPECT_EQ(decoder.feed("\033", 1000), Codes{});
    EXPECT_EQ(decoder.feed("[", 1000 + ESC_DELAY - 1), Codes{});
    // The deadline runs from the latest byte.
    EXPECT_EQ(decoder.deadline(), 1000 + 2 * ESC_DELAY - 1);
    // The B comes almost two delays after the ESC but less than one after the bracket, so it still
    // completes Down, 80.
    EXPECT_EQ(decoder.feed("B", 1000 + 2 * ESC_DELAY - 2), ext(80));
}

TEST(KeyDecoder, TwoEscPressesAreTwoEscs)
{
    KeyDecoder decoder({}, true);
    decoder.feed("\033", 1000);
    // The first ESC comes out with this read, while the second is held and waits for a deadline of
    // its own, counted from 1200.
    EXPECT_EQ(decoder.feed("\033", 1200), Codes{27});
    EXPECT_EQ(decoder.expire(1200 + ESC_DELAY), Codes{27});
}

// A held ESC key repeats faster than the wait for a lone ESC: each press is
// an ESC, whether the presses come in one read or one after another within
// the wait.
TEST(KeyDecoder, EscPressesWithinTheWaitAreEachAnEsc)
{
    struct Case {
        const char* what;
        std::vector<std::string> reads;  // each ESC_DELAY / 3 after the one before
        Codes codes;
    };
    // What follows a run of ESCs decides how many of them are keys. A letter or a tab takes just
    // the last one, so two ESCs and x leave one 27. A sequence opened by O or a bracket takes its
    // own ESC and also the one before it, as Alt, so three ESCs and OP leave one 27 as well. If
    // nothing follows, each of them is a key in the end.
    const Case cases[] = {
        {"two in one read", {"\033\033"}, {27, 27}},
        {"three in one read", {"\033\033\033"}, {27, 27, 27}},
        {"five in one read", {"\033\033\033\033\033"}, {27, 27, 27, 27, 27}},
        {"two reads within the wait", {"\033", "\033"}, {27, 27}},
        {"three reads within the wait", {"\033", "\033", "\033"}, {27, 27, 27}},
        {"two, then one within the wait", {"\033\033", "\033"}, {27, 27, 27}},
        {"two, then a letter", {"\033\033x"}, {27}},  // ESC, then Alt+x
        {"two, then Alt+F1", {"\033\033", "\033OP"}, {27}},
        {"two, then Shift+Tab of the Linux console", {"\033\033\t"}, {27, EXTENDED_KEY, scan::SHIFT_TAB}},
        {"one after a key", {"\033[A\033"}, {EXTENDED_KEY, scan::UP, 27}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder({}, true);
        Codes codes;
        Milliseconds now = 1000;
        for (const std::string& bytes : c.reads) {
            append(codes, decoder.feed(bytes, now));
            // A third of the delay between reads keeps each one ahead of the deadline set by the
            // read before it.
            now += ESC_DELAY / 3;
        }
        // The loop has already moved now beyond the last read, so this is past the last deadline
        // and settles whatever is held.
        append(codes, decoder.expire(now + ESC_DELAY));
        EXPECT_EQ(codes, c.codes);
        EXPECT_EQ(decoder.deadline(), std::nullopt);
    }
}

// ESC before the bytes of a sequence is Alt with that key, and stays one
// key however many ESCs came before it.
// What the decoder holds when it is dropped gives no key, neither at once
// nor at its deadline, and the bytes after it are read afresh: an ESC
// dropped does not make the next key an Alt one.
TEST(KeyDecoder, DroppedPendingBytesGiveNoKey)
{
    struct Case {
        const char* what;
        std::string held;
        std::string after;
        Codes codes;
    };
    // Held bytes that survived the drop would change each result: the 1 after an ESC would be
    // swallowed as Alt+1, and \x94 would complete a character. On its own \x94 is a stray
    // continuation byte and gives nothing, so just the z is left.
    const Case cases[] = {
        {"a lone ESC", "\033", "1", {'1'}},
        {"ESC pressed twice", "\033\033", "1", {'1'}},
        {"ESC then an introducer", "\033[", "1", {'1'}},
        {"part of a sequence", "\033[1;5", "z", {'z'}},
        {"Alt with a sequence under way", "\033\033O", "z", {'z'}},
        {"part of a UTF-8 character", "\xe2\x95", "\x94z", {'z'}},
        {"nothing", "", "\033[A", ext(scan::UP)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KeyDecoder decoder({}, true);
        // Two ESCs give no code yet either, because they may still turn out to be Alt with a
        // sequence.
        EXPECT_EQ(decoder.feed(c.held, 1000), Codes{});
        decoder.drop_pending();
        EXPECT_EQ(decoder.deadline(), std::nullopt);
        // This is the time at which the held bytes would have been settled had they not been
        // dropped.
        EXPECT_EQ(decoder.expire(1000 + ESC_DELAY), Codes{});
        // Still within the first wait, when an ESC not dropped would have joined these bytes.
        Codes codes = decoder.feed(c.after, 1000 + ESC_DELAY / 3);
        // The latest deadline possible here is one and a third delays after 1000, so at two delays
        // everything is settled.
        append(codes, decoder.expire(1000 + 2 * ESC_DELAY));
        EXPECT_EQ(codes, c.codes);
    }
}

TEST(KeyDecoder, AltWithASequenceAfterEscPressesIsSwallowedWhole)
{
    // The first ESC is Alt and the second belongs to the Up sequence. No code is given for Alt+Up
    // in this form, and no ESC either.
    EXPECT_EQ(decode("\033\033[A"), Codes{});
    EXPECT_EQ(decode("\033\033OP"), Codes{});
    // The last two ESCs go with the sequence as above, so just the first is a key.
    EXPECT_EQ(decode("\033\033\033[A"), Codes{27});
    // Of four ESCs two are keys and two go with OP. The x shows that the swallowing ends with the
    // sequence.
    EXPECT_EQ(decode("\033\033\033\033OPx"), (Codes{27, 27, 'x'}));
}

TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole)
{
    // Each followed by "x" in the same read: only the "x" comes out.
    const std::pair<const char*, std::string> cases[] = {
        {"CSI with parameters and an intermediate", "\033[12;34 q"},
        {"CSI with a private parameter", "\033[?25h"},
        {"CSI of a key with unknown modifiers", "\033[1;6A"},
        {"CSI u", "\033[97;5u"},
        {"CSI with a long parameter", "\033[200~"},
        {"SS3", "\033OE"},
        {"SS3 with a parameter", "\033O5E"},
        {"Linux console form", "\033[[Z"},
        {"Alt+letter", "\033a"},
        {"Alt+digit", "\0331"},
        {"Alt+Enter", "\033\r"},
        {"Alt+Backspace", "\033\x7f"},
        {"Alt with a sequence", "\033\033[A"},
        {"Alt+ü", "\033\xc3\xbc"},
    };
    for (const auto& [shape, bytes] : cases) {
        SCOPED_TRACE(shape);
        // The x is the check on both sides: a sequence given up too early would let its tail
        // through as typed text, such as the u of ESC [97;5u, and one read too far would take the
        // x with it.
        EXPECT_EQ(decode(bytes + "x"), Codes{'x'});
    }
}

TEST(KeyDecoder, TruncatedSequenceAtTheEndIsSwallowedOnExpiry)
{
    // Each of these stops at a different place inside a sequence, before its final byte.
    for (const std::string bytes :
         {"\033[", "\033[1;5", "\033[21", "\033O", "\033O5", "\033[[", "\033\033[", "\033\033O5", "\033[12;34 "}) {
        SCOPED_TRACE(bytes.substr(1));
        KeyDecoder decoder({}, true);
        EXPECT_EQ(decoder.feed(bytes, 1000), Codes{});
        EXPECT_EQ(decoder.deadline(), 1000 + ESC_DELAY);
        // Once a byte has followed the ESC, expiry gives neither the ESC nor that byte, unlike a
        // lone ESC, which comes out as 27.
        EXPECT_EQ(decoder.expire(1000 + ESC_DELAY), Codes{});
        EXPECT_EQ(decoder.deadline(), std::nullopt);
        // The decoder is back at its start, so the z is a letter and not the end of the old
        // sequence.
        EXPECT_EQ(decoder.feed("z", 2000), Codes{'z'});
    }
}

TEST(KeyDecoder, ByteThatCannotContinueASequenceStartsAfresh)
{
    // A control byte has no place inside a sequence. The part before it is discarded, and the byte
    // counts as the key it is, Ctrl+C.
    EXPECT_EQ(decode("\033[1\x03"), Codes{3});
    // An ESC after an introducer begins a new sequence, so this is plain Up. It is not the Alt
    // form, in which the two ESCs stand side by side.
    EXPECT_EQ(decode("\033[\033[A"), ext(72));
    EXPECT_EQ(decode("\033O\033OP"), ext(59));
    // The first byte of ü cannot belong to the sequence and starts a character instead, which
    // gives 129.
    EXPECT_EQ(decode("\033[1;5\xc3\xbc"), Codes{129});
}

TEST(KeyDecoder, KeysInOneReadComeOutInOrder)
{
    Codes expected = ext(72);
    append(expected, ext(80));
    append(expected, {'q'});
    append(expected, ext(59));
    append(expected, {13});
    // The bytes divide into Up in its normal form, Down in its application form, q, Ctrl+S as the
    // alias of F1, and Enter: five keys, eight codes.
    EXPECT_EQ(decode("\033[A\033OBq\x13\r"), expected);
}

TEST(KeyDecoder, TypedUtf8GivesCodePage437Codes)
{
    // A typed character and a control byte of the same value are different things: the character ⌂
    // gives 127, while the byte \x7f is Backspace and gives 8.
    const std::pair<const char*, Codes> cases[] = {
        {"ü", {129}},
        {"é", {130}},
        {"Ñ", {165}},
        {"ß", {225}},
        {"╔", {201}},
        {"\u00A0", {255}},
        {"⌂", {127}},
        // Glyphs of the low bytes give those codes, never the control-key aliases.
        {"☺", {1}},
        {"☼", {15}},
        {"‼", {19}},
        {"◘", {8}},
        {"aüb", {'a', 129, 'b'}},
        // Characters code page 437 lacks give nothing.
        {"€", {}},
        {"À", {}},
        {"\U0001F600", {}},
    };
    for (const auto& [text, codes] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(decode(text), codes);
    }
}

TEST(KeyDecoder, InvalidUtf8GivesNothing)
{
    // Each is followed by an x below, which must come out by itself: the bad bytes give no code
    // and do not take the next key with them.
    const std::pair<const char*, std::string> cases[] = {
        {"lone continuation byte", "\x80"},       {"overlong slash", "\xc0\xaf"},
        {"overlong three bytes", "\xe0\x80\xaf"}, {"surrogate", "\xed\xa0\x80"},
        {"beyond U+10FFFF", "\xf4\x90\x80\x80"},  {"byte never in UTF-8", "\xff"},
    };
    for (const auto& [what, bytes] : cases) {
        SCOPED_TRACE(what);
        EXPECT_EQ(decode(bytes + "x"), Codes{'x'});
    }
    // A character broken off by another key leaves that key intact.
    EXPECT_EQ(decode("\xc3"
                     "a"),
              Codes{'a'});
    // The ESC ends the unfinished character and still opens its own sequence, so F1 arrives whole.
    EXPECT_EQ(decode("\xe2\x98\033OP"), ext(59));
}

TEST(KeyDecoder, Utf8CharacterSplitAcrossReads)
{
    KeyDecoder decoder({}, true);
    EXPECT_EQ(decoder.feed("\xe2", 1000), Codes{});
    // An unfinished character is held under the same delay as an unfinished escape sequence.
    EXPECT_EQ(decoder.deadline(), 1000 + ESC_DELAY);
    EXPECT_EQ(decoder.feed("\x95", 1005), Codes{});
    // The three bytes e2 95 94 are ╔, which is 201 in code page 437.
    EXPECT_EQ(decoder.feed("\x94", 1010), Codes{201});
    EXPECT_EQ(decoder.deadline(), std::nullopt);

    EXPECT_EQ(decoder.feed("\xc3", 2000), Codes{});
    // A character left unfinished is dropped at its deadline without giving a code.
    EXPECT_EQ(decoder.expire(2000 + ESC_DELAY), Codes{});
    // The two bytes would have been ü, but the first is gone, so the second is a stray
    // continuation byte and gives nothing.
    EXPECT_EQ(decoder.feed("\xbc", 3000), Codes{});
}

TEST(KeyDecoder, WithoutUtf8OnlyAsciiCanBeTyped)
{
    // The byte \x81 is ü in code page 437, yet it gives nothing: bytes above ASCII are not taken
    // for code page codes. The literal is split before the b because a \x escape takes in all
    // hexadecimal digits after it.
    EXPECT_EQ(decode("a\xc3\xbc"
                     "b\x81\xff",
                     false),
              (Codes{'a', 'b'}));
    // Turning UTF-8 off affects just the bytes above ASCII; escape sequences and Backspace work as
    // before.
    EXPECT_EQ(decode("\033OP\x7f", false), (Codes{0, 59, 8}));
}

TEST(KeyDecoder, TerminalSequencesFillGapsButDoNotOverrideTheTables)
{
    const std::vector<KeySequence> terminfo = {
        {"\033A", {true, scan::UP}, "terminfo"},           // a VT52-style Up
        {"\033[24^", {true, scan::CTRL_F10}, "terminfo"},  // rxvt's Ctrl+F12 numbered as kf34
        {"\x7f", {true, scan::DELETE}, "terminfo"},        // single bytes keep their meaning
    };
    // Without the terminal's own entry these two bytes would be Alt+A and would be swallowed.
    EXPECT_EQ(decode("\033A", true, terminfo), ext(scan::UP));
    // The built-in table already has this sequence as Ctrl+F12, and it wins over the terminal's
    // Ctrl+F10.
    EXPECT_EQ(decode("\033[24^", true, terminfo), ext(scan::CTRL_F12));
    EXPECT_EQ(decode("\x7f", true, terminfo), Codes{8});
}

TEST(KeyDecoder, TerminalSequenceThatIsAPrefixOfAnotherWaitsForTheDelay)
{
    const std::vector<KeySequence> terminfo = {
        {"\033[9", {true, scan::F9}, "terminfo"},
        {"\033[9X", {true, scan::F10}, "terminfo"},
    };
    KeyDecoder decoder(terminfo, true);
    // The bytes already match F9 in full, but an X could still make them F10, so nothing is given
    // yet.
    EXPECT_EQ(decoder.feed("\033[9", 1000), Codes{});
    // At the deadline the shorter match counts as the key, where an unfinished sequence without a
    // match would be swallowed.
    EXPECT_EQ(decoder.expire(1000 + ESC_DELAY), ext(scan::F9));
    // Nothing longer begins with this sequence, so F10 comes out at once, without waiting for the
    // delay.
    EXPECT_EQ(decoder.feed("\033[9X", 2000), ext(scan::F10));
    // The q fits neither entry, so the decoder falls back on the F9 it had matched and reads the q
    // as a new key. With no such entry the whole would be swallowed as an unknown sequence.
    EXPECT_EQ(decoder.feed("\033[9q", 3000), (Codes{0, scan::F9, 'q'}));
}

TEST(KeyDecoder, TerminalSequenceLongerThanTheTablesAfterABuiltInOne)
{
    // The first six bytes are the built-in Ctrl+F1 and the entry is twelve long, so the decoder
    // must look past a complete built-in match to find it.
    const std::vector<KeySequence> terminfo = {{"\033[1;5Pxyz123", {true, scan::F9}, "terminfo"}};
    EXPECT_EQ(decode("\033[1;5Pxyz123", true, terminfo), ext(scan::F9));
    // Without the tail the same beginning is still Ctrl+F1: the longer entry does not hide the
    // built-in one.
    EXPECT_EQ(decode("\033[1;5P", true, terminfo), ext(scan::CTRL_F1));
}

TEST(KeyDecoder, EscKeyIsFoundAmongCodesButNotAsAScanCode)
{
    // The code after EXTENDED_KEY is a scan code whatever its value, so codes have to be read in
    // pairs there. In {0, 27} the 27 belongs to the pair and there is no ESC; in {0, 27, 27} the
    // second 27 stands alone and is one.
    const std::pair<Codes, bool> cases[] = {
        {{}, false},
        {{key::ESC}, true},
        {{'q', key::CTRL_C, key::ESC}, true},
        {{EXTENDED_KEY, key::ESC}, false},  // a scan code of 27
        {{EXTENDED_KEY, key::ESC, key::ESC}, true},
        {{'q', key::CTRL_C, EXTENDED_KEY, scan::F1}, false},
    };
    for (const auto& [codes, esc] : cases)
        EXPECT_EQ(holds_esc_key(std::deque<int>(codes.begin(), codes.end())), esc) << ::testing::PrintToString(codes);
}

}  // namespace
}  // namespace qlkp::console
