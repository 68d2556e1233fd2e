// Key sequence tables of common terminals, and the terminfo capabilities for the rest.
#include "console/key_tables.h"

#include <algorithm>
#include <iterator>
#include <string_view>
#include <utility>

#include "console/key_codes.h"

namespace qlkp::console {

namespace {

// Turns hand-written and generated key sequences into one sorted array while the program is
// compiled, so that the decoder can search it by halving with no work at startup. LISTED_SEQUENCES
// and for_each_xterm_modified_key are the two sources, and both go through the same steps: they
// are counted to size the array, checked for length, copied into BuiltinKey entries, sorted, and
// checked for order and duplicates. A bad row therefore stops the build instead of giving a wrong
// key. Beside the array stand an unsorted list that keeps the terminals' names and a separate
// table from terminfo capabilities to keys.
constexpr KeyCode extended(int scan_code) { return {true, scan_code}; }
// The code is given as it stands, without the EXTENDED_KEY prefix: keypad 5 becomes the character
// '5', just as if it had been typed.
constexpr KeyCode ordinary(int code) { return {false, code}; }

// Source form of a listed sequence. Its views point at string literals, so a row owns nothing and
// can be built at compile time.
struct Row {
    // The length is taken up to the literal's terminating zero, so a sequence holding a zero byte
    // would be cut short here. ESC itself is written as three octal digits, which lets a digit
    // follow it without being read as part of the escape.
    std::string_view bytes;
    KeyCode key;
    // Descriptive only: builtin_key_sequences() passes it on, while the sorted table leaves it
    // out, so it has no effect on decoding.
    std::string_view terminal;
};

// Sequences written out one by one. Where two terminals send the same bytes
// for different keys, the row says which meaning is kept.
constexpr Row LISTED_SEQUENCES[] = {
    // Function keys.
    {"\033OP", extended(scan::F1), "xterm, screen, tmux"},
    {"\033OQ", extended(scan::F2), "xterm, screen, tmux"},
    {"\033OR", extended(scan::F3), "xterm, screen, tmux"},
    {"\033OS", extended(scan::F4), "xterm, screen, tmux"},
    {"\033[11~", extended(scan::F1), "rxvt, PuTTY"},
    {"\033[12~", extended(scan::F2), "rxvt, PuTTY"},
    {"\033[13~", extended(scan::F3), "rxvt, PuTTY"},
    {"\033[14~", extended(scan::F4), "rxvt, PuTTY"},
    {"\033[[A", extended(scan::F1), "linux console"},
    {"\033[[B", extended(scan::F2), "linux console"},
    {"\033[[C", extended(scan::F3), "linux console"},
    {"\033[[D", extended(scan::F4), "linux console"},
    {"\033[[E", extended(scan::F5), "linux console"},
    {"\033[15~", extended(scan::F5), "xterm, rxvt, PuTTY, screen, tmux"},
    {"\033[17~", extended(scan::F6), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    {"\033[18~", extended(scan::F7), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    {"\033[19~", extended(scan::F8), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    {"\033[20~", extended(scan::F9), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    {"\033[21~", extended(scan::F10), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    // rxvt and PuTTY send these for Shift+F1 and Shift+F2 as well.
    {"\033[23~", extended(scan::F11), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    {"\033[24~", extended(scan::F12), "xterm, rxvt, linux console, PuTTY, screen, tmux"},
    // The Linux console sends these for Shift+F1 to Shift+F8; rxvt's
    // meaning is kept.
    {"\033[25~", extended(scan::SHIFT_F1 + 2), "rxvt, PuTTY"},
    {"\033[26~", extended(scan::SHIFT_F1 + 3), "rxvt, PuTTY"},
    {"\033[28~", extended(scan::SHIFT_F1 + 4), "rxvt, PuTTY"},
    {"\033[29~", extended(scan::SHIFT_F1 + 5), "rxvt, PuTTY"},
    {"\033[31~", extended(scan::SHIFT_F1 + 6), "rxvt, PuTTY"},
    {"\033[32~", extended(scan::SHIFT_F1 + 7), "rxvt, PuTTY"},
    {"\033[33~", extended(scan::SHIFT_F1 + 8), "rxvt, PuTTY"},
    {"\033[34~", extended(scan::SHIFT_F10), "rxvt, PuTTY"},
    {"\033[23$", extended(scan::SHIFT_F11), "rxvt"},
    {"\033[24$", extended(scan::SHIFT_F12), "rxvt"},
    {"\033[11^", extended(scan::CTRL_F1), "rxvt"},
    {"\033[12^", extended(scan::CTRL_F1 + 1), "rxvt"},
    {"\033[13^", extended(scan::CTRL_F1 + 2), "rxvt"},
    {"\033[14^", extended(scan::CTRL_F1 + 3), "rxvt"},
    {"\033[15^", extended(scan::CTRL_F1 + 4), "rxvt"},
    {"\033[17^", extended(scan::CTRL_F1 + 5), "rxvt"},
    {"\033[18^", extended(scan::CTRL_F1 + 6), "rxvt"},
    {"\033[19^", extended(scan::CTRL_F1 + 7), "rxvt"},
    {"\033[20^", extended(scan::CTRL_F1 + 8), "rxvt"},
    {"\033[21^", extended(scan::CTRL_F10), "rxvt"},
    {"\033[23^", extended(scan::CTRL_F11), "rxvt"},
    {"\033[24^", extended(scan::CTRL_F12), "rxvt"},

    // Cursor keys in both modes.
    {"\033[A", extended(scan::UP), "xterm, rxvt, linux console, PuTTY, screen, tmux (normal cursor keys)"},
    {"\033[B", extended(scan::DOWN), "xterm, rxvt, linux console, PuTTY, screen, tmux (normal cursor keys)"},
    {"\033[C", extended(scan::RIGHT), "xterm, rxvt, linux console, PuTTY, screen, tmux (normal cursor keys)"},
    {"\033[D", extended(scan::LEFT), "xterm, rxvt, linux console, PuTTY, screen, tmux (normal cursor keys)"},
    {"\033OA", extended(scan::UP), "xterm, rxvt, linux console, PuTTY, screen, tmux (application cursor keys)"},
    {"\033OB", extended(scan::DOWN), "xterm, rxvt, linux console, PuTTY, screen, tmux (application cursor keys)"},
    {"\033OC", extended(scan::RIGHT), "xterm, rxvt, linux console, PuTTY, screen, tmux (application cursor keys)"},
    {"\033OD", extended(scan::LEFT), "xterm, rxvt, linux console, PuTTY, screen, tmux (application cursor keys)"},
    {"\033[a", extended(scan::UP), "rxvt (Shift)"},
    {"\033[b", extended(scan::DOWN), "rxvt (Shift)"},
    {"\033[c", extended(scan::RIGHT), "rxvt (Shift)"},
    {"\033[d", extended(scan::LEFT), "rxvt (Shift)"},
    {"\033Oa", extended(scan::CTRL_UP), "rxvt (Ctrl)"},
    {"\033Ob", extended(scan::CTRL_DOWN), "rxvt (Ctrl)"},
    {"\033Oc", extended(scan::CTRL_RIGHT), "rxvt (Ctrl)"},
    {"\033Od", extended(scan::CTRL_LEFT), "rxvt (Ctrl)"},

    // The editing keypad.
    {"\033[H", extended(scan::HOME), "xterm, st (normal cursor keys)"},
    {"\033[F", extended(scan::END), "xterm (normal cursor keys)"},
    {"\033OH", extended(scan::HOME), "xterm (application cursor keys)"},
    {"\033OF", extended(scan::END), "xterm (application cursor keys)"},
    {"\033[1~", extended(scan::HOME), "linux console, PuTTY, screen, tmux, st"},
    {"\033[4~", extended(scan::END), "linux console, PuTTY, screen, tmux, st"},
    {"\033[7~", extended(scan::HOME), "rxvt"},
    {"\033[8~", extended(scan::END), "rxvt"},
    {"\033[2~", extended(scan::INSERT), "xterm, rxvt, linux console, PuTTY, screen, tmux, st"},
    {"\033[3~", extended(scan::DELETE), "xterm, rxvt, linux console, PuTTY, screen, tmux, st"},
    {"\033[5~", extended(scan::PAGE_UP), "xterm, rxvt, linux console, PuTTY, screen, tmux, st"},
    {"\033[6~", extended(scan::PAGE_DOWN), "xterm, rxvt, linux console, PuTTY, screen, tmux, st"},
    {"\033[4h", extended(scan::INSERT), "st (numeric keypad mode)"},
    {"\033[P", extended(scan::DELETE), "st (numeric keypad mode)"},
    {"\033[2$", extended(scan::INSERT), "rxvt (Shift)"},
    {"\033[3$", extended(scan::DELETE), "rxvt (Shift)"},
    {"\033[5$", extended(scan::PAGE_UP), "rxvt (Shift)"},
    {"\033[6$", extended(scan::PAGE_DOWN), "rxvt (Shift)"},
    {"\033[7$", extended(scan::HOME), "rxvt (Shift)"},
    {"\033[8$", extended(scan::END), "rxvt (Shift)"},
    {"\033[2^", extended(scan::CTRL_INSERT), "rxvt (Ctrl)"},
    {"\033[3^", extended(scan::CTRL_DELETE), "rxvt (Ctrl)"},
    {"\033[5^", extended(scan::CTRL_PAGE_UP), "rxvt (Ctrl)"},
    {"\033[6^", extended(scan::CTRL_PAGE_DOWN), "rxvt (Ctrl)"},
    {"\033[7^", extended(scan::CTRL_HOME), "rxvt (Ctrl)"},
    {"\033[8^", extended(scan::CTRL_END), "rxvt (Ctrl)"},

    // Shift+Tab.
    {"\033[Z", extended(scan::SHIFT_TAB), "xterm, rxvt, PuTTY, screen, tmux, st"},
    {"\033\t", extended(scan::SHIFT_TAB), "linux console"},

    // The numeric keypad in application mode gives what its keys are
    // labelled with.
    {"\033OM", ordinary(key::ENTER), "xterm, rxvt, linux console, PuTTY (keypad Enter)"},
    {"\033Op", ordinary('0'), "application keypad"},
    {"\033Oq", ordinary('1'), "application keypad"},
    {"\033Or", ordinary('2'), "application keypad"},
    {"\033Os", ordinary('3'), "application keypad"},
    {"\033Ot", ordinary('4'), "application keypad"},
    {"\033Ou", ordinary('5'), "application keypad"},
    {"\033Ov", ordinary('6'), "application keypad"},
    {"\033Ow", ordinary('7'), "application keypad"},
    {"\033Ox", ordinary('8'), "application keypad"},
    {"\033Oy", ordinary('9'), "application keypad"},
    {"\033Oj", ordinary('*'), "application keypad"},
    {"\033Ok", ordinary('+'), "application keypad"},
    {"\033Ol", ordinary(','), "application keypad"},
    {"\033Om", ordinary('-'), "application keypad"},
    {"\033On", ordinary('.'), "application keypad"},
    {"\033Oo", ordinary('/'), "application keypad"},
    {"\033OX", ordinary('='), "application keypad"},
};

// A key that xterm sends with a modifier parameter: ESC [ number ; m final,
// with m 2 for Shift, 3 for Alt and 5 for Ctrl.
struct ModifiableKey {
    // Kept as text because its digits are copied into the sequence one by one: "15" gives the two
    // bytes '1' and '5'. Keys told apart by their final byte all carry "1" here.
    std::string_view number;
    // Tells apart the keys that share the number "1"; for the keys ending in '~' it is the number
    // that does so.
    char final;
    // The order matters, as the rows below are filled in by position and all three are plain ints:
    // two swapped values would still compile and give the wrong key.
    int shift, alt, ctrl;  // the PC's scan codes of the modified key
};

// Adding an offset to SHIFT_F1, ALT_F1 or CTRL_F1 works up to F10 because those codes are
// consecutive: Ctrl+F5 is 94 + 4 = 98. F11 and F12 lie outside these runs and need their own
// names. A new row here adds three sequences to the built-in table, and none of them may also
// stand in LISTED_SEQUENCES.
constexpr ModifiableKey XTERM_MODIFIABLE_KEYS[] = {
    {"1", 'P', scan::SHIFT_F1, scan::ALT_F1, scan::CTRL_F1},
    {"1", 'Q', scan::SHIFT_F1 + 1, scan::ALT_F1 + 1, scan::CTRL_F1 + 1},
    {"1", 'R', scan::SHIFT_F1 + 2, scan::ALT_F1 + 2, scan::CTRL_F1 + 2},
    {"1", 'S', scan::SHIFT_F1 + 3, scan::ALT_F1 + 3, scan::CTRL_F1 + 3},
    {"15", '~', scan::SHIFT_F1 + 4, scan::ALT_F1 + 4, scan::CTRL_F1 + 4},
    {"17", '~', scan::SHIFT_F1 + 5, scan::ALT_F1 + 5, scan::CTRL_F1 + 5},
    {"18", '~', scan::SHIFT_F1 + 6, scan::ALT_F1 + 6, scan::CTRL_F1 + 6},
    {"19", '~', scan::SHIFT_F1 + 7, scan::ALT_F1 + 7, scan::CTRL_F1 + 7},
    {"20", '~', scan::SHIFT_F1 + 8, scan::ALT_F1 + 8, scan::CTRL_F1 + 8},
    {"21", '~', scan::SHIFT_F10, scan::ALT_F10, scan::CTRL_F10},
    {"23", '~', scan::SHIFT_F11, scan::ALT_F11, scan::CTRL_F11},
    {"24", '~', scan::SHIFT_F12, scan::ALT_F12, scan::CTRL_F12},
    // Shift leaves the cursor and editing keys as they are, as on the PC.
    {"1", 'A', scan::UP, scan::ALT_UP, scan::CTRL_UP},
    {"1", 'B', scan::DOWN, scan::ALT_DOWN, scan::CTRL_DOWN},
    {"1", 'C', scan::RIGHT, scan::ALT_RIGHT, scan::CTRL_RIGHT},
    {"1", 'D', scan::LEFT, scan::ALT_LEFT, scan::CTRL_LEFT},
    {"1", 'H', scan::HOME, scan::ALT_HOME, scan::CTRL_HOME},
    {"1", 'F', scan::END, scan::ALT_END, scan::CTRL_END},
    {"2", '~', scan::INSERT, scan::ALT_INSERT, scan::CTRL_INSERT},
    {"3", '~', scan::DELETE, scan::ALT_DELETE, scan::CTRL_DELETE},
    {"5", '~', scan::PAGE_UP, scan::ALT_PAGE_UP, scan::CTRL_PAGE_UP},
    {"6", '~', scan::PAGE_DOWN, scan::ALT_PAGE_DOWN, scan::CTRL_PAGE_DOWN},
};

// Whether older xterms also send the key's modified forms after ESC O.
constexpr bool has_old_xterm_form(const ModifiableKey& k)
{
    // The final byte is what picks out F1 to F4. The cursor keys, HOME and END also have the
    // number "1", but their final bytes 'A' to 'D', 'H' and 'F' all come before 'P'.
    return k.number == "1" && k.final >= 'P' && k.final <= 'S';
}

// Calls add(bytes, key, terminal) for every modified form of the keys above.
template <typename Add>
constexpr void for_each_xterm_modified_key(Add add)
{
    // The 22 rows give 66 forms after ESC [, and the four keys F1 to F4 give 12 more after ESC O,
    // so add is called 78 times. The order is the same on each run, which lets one pass count the
    // forms and a later one store them.
    for (const ModifiableKey& k : XTERM_MODIFIABLE_KEYS) {
        // Pairs each modifier digit with the field that holds its scan code; this is the one place
        // where the two are tied together.
        const std::pair<char, int> modified[] = {{'2', k.shift}, {'3', k.alt}, {'5', k.ctrl}};
        for (const auto& [modifier, scan_code] : modified) {
            // ESC [ number ; modifier final
            std::array<char, MAX_BUILTIN_SEQUENCE_LENGTH> bytes{'\033', '['};
            // ESC and [ are already in place, so writing goes on at index 2. For Ctrl+F5 the loop
            // and the three lines after it append 1, 5, ;, 5 and ~, which makes seven bytes in
            // all.
            std::size_t size = 2;
            for (const char digit : k.number) bytes[size++] = digit;
            bytes[size++] = ';';
            bytes[size++] = modifier;
            bytes[size++] = k.final;
            // The view covers the bytes written and not the zeros behind them. It points into a
            // local array that is gone after this round of the loop, so add must copy the bytes if
            // it wants to keep them.
            add(std::string_view(bytes.data(), size), extended(scan_code), std::string_view("xterm, tmux"));
            // Older xterms put the modifier of F1 to F4 after ESC O.
            if (has_old_xterm_form(k)) {
                // A list of characters rather than a string literal, so there is no terminating
                // zero and std::size gives exactly 4. Ctrl+F1 becomes ESC O 5 P.
                const char old_form[] = {'\033', 'O', modifier, k.final};
                // Gives the same scan code as the form after ESC [, so both spellings decode to
                // one key. This view too is valid only during the call.
                add(std::string_view(old_form, std::size(old_form)), extended(scan_code),
                    std::string_view("xterm (old)"));
            }
        }
    }
}

// The number has to be known before the table can be declared, since it is part of the std::array
// type. Running the real generator keeps it right when rows are added to either source.
constexpr std::size_t count_builtin_sequences()
{
    std::size_t count = std::size(LISTED_SEQUENCES);
    // The arguments are ignored; just the number of calls matters.
    for_each_xterm_modified_key([&count](std::string_view, KeyCode, std::string_view) { ++count; });
    return count;
}

// Sizes the compiled table and also the reservation in builtin_key_sequences().
constexpr std::size_t BUILTIN_SEQUENCE_COUNT = count_builtin_sequences();

// Copies the bytes into the entry, so it does not depend on the generator's short-lived arrays. It
// does not check the length itself: every_sequence_fits() has to hold for whatever is passed in.
constexpr BuiltinKey builtin_key(std::string_view bytes, KeyCode key)
{
    BuiltinKey k;
    for (std::size_t i = 0; i < bytes.size(); ++i) k.data[i] = bytes[i];
    k.size = static_cast<std::uint8_t>(bytes.size());
    // Must come from the same packed_bytes() that the decoder applies to the bytes it looks up, as
    // its search compares these values and not the characters.
    k.packed = packed_bytes(bytes);
    k.key = key;
    return k;
}

// A sequence of exactly the maximum length still fits, because the size is stored separately and
// no terminator is needed.
constexpr bool fits_builtin_key(std::string_view bytes) { return bytes.size() <= MAX_BUILTIN_SEQUENCE_LENGTH; }

// Goes through both sources, so a long number in XTERM_MODIFIABLE_KEYS counts as much as a long
// listed row.
constexpr bool every_sequence_fits()
{
    bool fits = true;
    for (const Row& row : LISTED_SEQUENCES) fits = fits && fits_builtin_key(row.bytes);
    for_each_xterm_modified_key(
        [&fits](std::string_view bytes, KeyCode, std::string_view) { fits = fits && fits_builtin_key(bytes); });
    return fits;
}
// Stops the build on a sequence that is too long, which builtin_key() could not hold.
static_assert(every_sequence_fits());

// Fills the array in source order, then sorts it. Both sources must be the ones that
// count_builtin_sequences() counts, or entries would be left unfilled or written past the end.
constexpr std::array<BuiltinKey, BUILTIN_SEQUENCE_COUNT> sorted_builtin_table()
{
    std::array<BuiltinKey, BUILTIN_SEQUENCE_COUNT> table;
    std::size_t size = 0;
    for (const Row& row : LISTED_SEQUENCES) table[size++] = builtin_key(row.bytes, row.key);
    // Carries on at the index where the listed rows ended, hence size is captured by reference.
    for_each_xterm_modified_key([&table, &size](std::string_view bytes, KeyCode key, std::string_view) {
        table[size++] = builtin_key(bytes, key);
    });
    // Ordering by bytes puts all sequences that share a beginning next to each other, directly
    // after that beginning itself. The decoder's has_longer_in() relies on this: it looks at one
    // neighbour to learn whether more bytes could still complete a key. ESC [ 1 1 ~ comes before
    // ESC [ 1 ~, since '1' is less than '~'.
    std::sort(table.begin(), table.end(),
              [](const BuiltinKey& a, const BuiltinKey& b) { return a.bytes() < b.bytes(); });
    return table;
}

// Being constexpr at namespace scope, it exists for the whole run, so spans over it do not go
// stale.
constexpr std::array<BuiltinKey, BUILTIN_SEQUENCE_COUNT> SORTED_BUILTIN_KEYS = sorted_builtin_table();

// Each bytes once (two rows with the same bytes would leave it to chance
// which key they give), in the order of their packed forms too.
constexpr bool strictly_ascending()
{
    // Comparing neighbours is enough, since both orders carry over from pair to pair. Starting at
    // 1 keeps i - 1 in range.
    for (std::size_t i = 1; i < SORTED_BUILTIN_KEYS.size(); ++i) {
        const BuiltinKey& a = SORTED_BUILTIN_KEYS[i - 1];
        const BuiltinKey& b = SORTED_BUILTIN_KEYS[i];
        // Written as "not less" so that equal bytes fail as well as wrongly ordered ones. A second
        // row for ESC [ 2 5 ~ with another key would be caught here.
        if (!(a.bytes() < b.bytes())) return false;
        // The same comparison as in the decoder's first_from() for built-in keys: packed value
        // first, then size on a tie. If the two orders differed, its binary search could miss
        // entries that are present.
        if (!(a.packed < b.packed || (a.packed == b.packed && a.size < b.size))) return false;
    }
    return true;
}
// When this fails after a row was added, look first for the same bytes in LISTED_SEQUENCES and
// among the generated xterm forms.
static_assert(strictly_ascending());

// Capability names as xterm's terminfo numbers them: kf13 to kf24 are
// Shift+F1 to F12, kf25 to kf36 Ctrl+F1 to F12, kf49 to kf60 Alt+F1 to F12.
constexpr TerminfoKey TERMINFO_KEYS[] = {
    {"kf1", extended(scan::F1)},
    {"kf2", extended(scan::F2)},
    {"kf3", extended(scan::F3)},
    {"kf4", extended(scan::F4)},
    {"kf5", extended(scan::F5)},
    {"kf6", extended(scan::F6)},
    {"kf7", extended(scan::F7)},
    {"kf8", extended(scan::F8)},
    {"kf9", extended(scan::F9)},
    {"kf10", extended(scan::F10)},
    {"kf11", extended(scan::F11)},
    {"kf12", extended(scan::F12)},
    {"kf13", extended(scan::SHIFT_F1)},
    {"kf14", extended(scan::SHIFT_F1 + 1)},
    {"kf15", extended(scan::SHIFT_F1 + 2)},
    {"kf16", extended(scan::SHIFT_F1 + 3)},
    {"kf17", extended(scan::SHIFT_F1 + 4)},
    {"kf18", extended(scan::SHIFT_F1 + 5)},
    {"kf19", extended(scan::SHIFT_F1 + 6)},
    {"kf20", extended(scan::SHIFT_F1 + 7)},
    {"kf21", extended(scan::SHIFT_F1 + 8)},
    {"kf22", extended(scan::SHIFT_F10)},
    {"kf23", extended(scan::SHIFT_F11)},
    {"kf24", extended(scan::SHIFT_F12)},
    {"kf25", extended(scan::CTRL_F1)},
    {"kf26", extended(scan::CTRL_F1 + 1)},
    {"kf27", extended(scan::CTRL_F1 + 2)},
    {"kf28", extended(scan::CTRL_F1 + 3)},
    {"kf29", extended(scan::CTRL_F1 + 4)},
    {"kf30", extended(scan::CTRL_F1 + 5)},
    {"kf31", extended(scan::CTRL_F1 + 6)},
    {"kf32", extended(scan::CTRL_F1 + 7)},
    {"kf33", extended(scan::CTRL_F1 + 8)},
    {"kf34", extended(scan::CTRL_F10)},
    {"kf35", extended(scan::CTRL_F11)},
    {"kf36", extended(scan::CTRL_F12)},
    {"kf49", extended(scan::ALT_F1)},
    {"kf50", extended(scan::ALT_F1 + 1)},
    {"kf51", extended(scan::ALT_F1 + 2)},
    {"kf52", extended(scan::ALT_F1 + 3)},
    {"kf53", extended(scan::ALT_F1 + 4)},
    {"kf54", extended(scan::ALT_F1 + 5)},
    {"kf55", extended(scan::ALT_F1 + 6)},
    {"kf56", extended(scan::ALT_F1 + 7)},
    {"kf57", extended(scan::ALT_F1 + 8)},
    {"kf58", extended(scan::ALT_F10)},
    {"kf59", extended(scan::ALT_F11)},
    {"kf60", extended(scan::ALT_F12)},
    {"kcbt", extended(scan::SHIFT_TAB)},
    {"kcuu1", extended(scan::UP)},
    {"kcud1", extended(scan::DOWN)},
    {"kcub1", extended(scan::LEFT)},
    {"kcuf1", extended(scan::RIGHT)},
    {"kpp", extended(scan::PAGE_UP)},
    {"knp", extended(scan::PAGE_DOWN)},
    {"khome", extended(scan::HOME)},
    {"kend", extended(scan::END)},
    {"kich1", extended(scan::INSERT)},
    {"kdch1", extended(scan::DELETE)},
    {"ka1", extended(scan::HOME)},
    {"ka3", extended(scan::PAGE_UP)},
    {"kc1", extended(scan::END)},
    {"kc3", extended(scan::PAGE_DOWN)},
    {"kent", ordinary(key::ENTER)},
    // Shifted editing keys act as the plain ones, as on the PC.
    {"kUP", extended(scan::UP)},
    {"kDN", extended(scan::DOWN)},
    {"kLFT", extended(scan::LEFT)},
    {"kRIT", extended(scan::RIGHT)},
    {"kHOM", extended(scan::HOME)},
    {"kEND", extended(scan::END)},
    {"kPRV", extended(scan::PAGE_UP)},
    {"kNXT", extended(scan::PAGE_DOWN)},
    {"kIC", extended(scan::INSERT)},
    {"kDC", extended(scan::DELETE)},
    {"kUP5", extended(scan::CTRL_UP)},
    {"kDN5", extended(scan::CTRL_DOWN)},
    {"kLFT5", extended(scan::CTRL_LEFT)},
    {"kRIT5", extended(scan::CTRL_RIGHT)},
    {"kHOM5", extended(scan::CTRL_HOME)},
    {"kEND5", extended(scan::CTRL_END)},
    {"kPRV5", extended(scan::CTRL_PAGE_UP)},
    {"kNXT5", extended(scan::CTRL_PAGE_DOWN)},
    {"kIC5", extended(scan::CTRL_INSERT)},
    {"kDC5", extended(scan::CTRL_DELETE)},
    {"kUP3", extended(scan::ALT_UP)},
    {"kDN3", extended(scan::ALT_DOWN)},
    {"kLFT3", extended(scan::ALT_LEFT)},
    {"kRIT3", extended(scan::ALT_RIGHT)},
    {"kHOM3", extended(scan::ALT_HOME)},
    {"kEND3", extended(scan::ALT_END)},
    {"kPRV3", extended(scan::ALT_PAGE_UP)},
    {"kNXT3", extended(scan::ALT_PAGE_DOWN)},
    {"kIC3", extended(scan::ALT_INSERT)},
    {"kDC3", extended(scan::ALT_DELETE)},
};

}  // namespace

// Builds a new list on each call, in source order and with the terminals' names, which the sorted
// table does not have. The caller owns the strings.
std::vector<KeySequence> builtin_key_sequences()
{
    std::vector<KeySequence> sequences;
    // The exact final size, so the vector does not grow while it is filled.
    sequences.reserve(BUILTIN_SEQUENCE_COUNT);
    for (const Row& row : LISTED_SEQUENCES)
        sequences.push_back({std::string(row.bytes), row.key, std::string(row.terminal)});
    for_each_xterm_modified_key([&sequences](std::string_view bytes, KeyCode key, std::string_view terminal) {
        // The bytes have to become a std::string here, because the view ends with the generator's
        // call.
        sequences.push_back({std::string(bytes), key, std::string(terminal)});
    });
    return sequences;
}

// Hands out a view of the compiled array without copying. The order is part of what callers get:
// KeyDecoder searches the span by halving.
std::span<const BuiltinKey> sorted_builtin_keys() { return SORTED_BUILTIN_KEYS; }

// The span takes its length from the array, so a new capability needs just a new row. Unlike the
// sequences above, these rows are in no sorted order and nothing checks them for duplicates.
std::span<const TerminfoKey> terminfo_keys() { return TERMINFO_KEYS; }

}  // namespace qlkp::console
