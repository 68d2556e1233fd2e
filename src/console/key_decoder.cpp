// Key decoding: sequences by table, unknown ones swallowed by shape, aliases, typed UTF-8.
#include "console/key_decoder.h"

#include <algorithm>
#include <span>
#include <string>

#include "charset/cp437.h"
#include "charset/utf8.h"
#include "console/key_codes.h"
#include "console/key_tables.h"

namespace qlkp::console {

namespace {

constexpr char ESC_BYTE = '\033';
constexpr std::string_view TWO_ESCS = "\033\033";
// Longer than any key sends; a pending run beyond it is swallowed as it is.
constexpr std::size_t MAX_SEQUENCE_LENGTH = 64;

// Control keys that stand for extended keys, for terminals that keep the
// extended ones for themselves.
struct ControlAlias {
    unsigned char byte;
    int scan_code;
};
constexpr ControlAlias CONTROL_ALIASES[] = {
    {19, scan::F1},         // Ctrl+S: save
    {15, scan::CTRL_F10},   // Ctrl+O: the command shell
    {21, scan::PAGE_UP},    // Ctrl+U
    {4, scan::PAGE_DOWN},   // Ctrl+D
    {16, scan::UP},         // Ctrl+P
    {14, scan::DOWN},       // Ctrl+N
    {23, scan::SHIFT_TAB},  // Ctrl+W: clear the field
};

enum class Shape { INCOMPLETE, COMPLETE, BROKEN };

bool is_parameter_or_intermediate(unsigned char b) { return b >= 0x20 && b <= 0x3F; }
bool is_final(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// After ESC [ or ESC O: parameters and intermediates, then one final byte.
// Any other byte does not belong to the sequence.
Shape shape_of_body(std::string_view body)
{
    for (const char c : body) {
        const auto b = static_cast<unsigned char>(c);
        if (is_final(b)) return Shape::COMPLETE;
        if (!is_parameter_or_intermediate(b)) return Shape::BROKEN;
    }
    return Shape::INCOMPLETE;
}

// Where an escape sequence that no table knows ends. BROKEN: its last byte
// does not belong to it and starts something new.
Shape shape_of_unknown(std::string_view sequence)
{
    if (sequence.size() < 2) return Shape::INCOMPLETE;
    const char introducer = sequence[1];
    if (introducer == ESC_BYTE) {  // Alt with a key that sends a sequence
        if (sequence.size() == 2) return Shape::INCOMPLETE;
        if (sequence[2] == ESC_BYTE) return Shape::BROKEN;
        return shape_of_unknown(sequence.substr(1));
    }
    if (introducer == '[') {
        if (sequence.size() >= 3 && sequence[2] == '[') {  // the Linux console's ESC [ [ x
            if (sequence.size() == 3) return Shape::INCOMPLETE;
            return is_final(static_cast<unsigned char>(sequence[3])) ? Shape::COMPLETE : Shape::BROKEN;
        }
        return shape_of_body(sequence.substr(2));
    }
    if (introducer == 'O') return shape_of_body(sequence.substr(2));
    return Shape::COMPLETE;  // Alt with an ordinary key
}

bool is_only_escs(std::string_view bytes)
{
    return !bytes.empty() && bytes.find_first_not_of(ESC_BYTE) == std::string_view::npos;
}

void put_key(std::vector<int>& out, KeyCode key)
{
    if (key.extended) out.push_back(EXTENDED_KEY);
    out.push_back(key.code);
}

// A known sequence; the decoder keeps them sorted by their bytes.
struct KnownSequence {
    std::string text;
    KeyCode key;
    std::string_view bytes() const { return text; }
};

// A candidate for the known sequences; among equal bytes the lowest rank is kept.
struct Candidate {
    std::string_view bytes;
    KeyCode key;
    std::size_t rank;
};

bool candidate_before(const Candidate& a, const Candidate& b)
{
    return a.bytes != b.bytes ? a.bytes < b.bytes : a.rank < b.rank;
}

// Sorted by bytes, one for each; candidates are sorted as views, which is
// cheaper than moving strings about.
std::vector<KnownSequence> known_sequences(std::vector<Candidate> candidates)
{
    std::sort(candidates.begin(), candidates.end(), candidate_before);
    std::vector<KnownSequence> sequences;
    sequences.reserve(candidates.size());
    for (const Candidate& c : candidates) {
        if (sequences.empty() || sequences.back().text != c.bytes) sequences.push_back({std::string(c.bytes), c.key});
    }
    return sequences;
}

// The first built-in sequence whose bytes are not before `bytes`, found by
// their packed forms.
const BuiltinKey* first_from(std::span<const BuiltinKey> sorted, std::string_view bytes)
{
    const std::uint64_t packed = packed_bytes(bytes);
    return std::lower_bound(sorted.data(), sorted.data() + sorted.size(), bytes.size(),
                            [packed](const BuiltinKey& k, std::size_t size) {
                                return k.packed < packed || (k.packed == packed && k.size < size);
                            });
}

// The first of `sorted` whose bytes are not before `bytes`.
template <typename Sequence>
const Sequence* first_from(std::span<const Sequence> sorted, std::string_view bytes)
{
    return std::lower_bound(sorted.data(), sorted.data() + sorted.size(), bytes,
                            [](const Sequence& s, std::string_view b) { return s.bytes() < b; });
}

template <typename Sequence>
const KeyCode* known_in(std::span<const Sequence> sorted, std::string_view bytes)
{
    const Sequence* it = first_from(sorted, bytes);
    return it != sorted.data() + sorted.size() && it->bytes() == bytes ? &it->key : nullptr;
}

template <typename Sequence>
bool has_longer_in(std::span<const Sequence> sorted, std::string_view bytes)
{
    const Sequence* it = first_from(sorted, bytes);
    const Sequence* end = sorted.data() + sorted.size();
    if (it != end && it->bytes() == bytes) ++it;
    return it != end && it->bytes().starts_with(bytes);
}

}  // namespace

struct KeyDecoder::State {
    // The built-in tables, sorted when the program was compiled.
    std::span<const BuiltinKey> builtin = sorted_builtin_keys();
    // The terminal's sequences that the built-in tables lack.
    std::vector<KnownSequence> terminal_only;
    bool utf8 = false;
    Milliseconds last_byte_time = 0;
    // An escape sequence so far, from its ESC on.
    std::string sequence;
    // A UTF-8 character so far: its bits, the bytes still to come and the
    // range the next one must lie in (which rules out overlong forms,
    // surrogates and values beyond U+10FFFF).
    char32_t character = 0;
    int continuation_bytes = 0;
    unsigned char next_low = charset::UTF8_CONTINUATION_LOW, next_high = charset::UTF8_CONTINUATION_HIGH;

    bool pending() const { return !sequence.empty() || continuation_bytes > 0; }

    // The built-in tables win where both know the bytes.
    const KeyCode* known(std::string_view bytes) const
    {
        if (const KeyCode* key = known_in(builtin, bytes)) return key;
        return known_in(std::span<const KnownSequence>(terminal_only), bytes);
    }
    bool has_longer_sequence(std::string_view bytes) const
    {
        return has_longer_in(builtin, bytes) || has_longer_in(std::span<const KnownSequence>(terminal_only), bytes);
    }

    void take_byte(unsigned char b, std::vector<int>& out);
    void take_sequence_byte(unsigned char b, std::vector<int>& out);
    bool first_esc_is_a_key(unsigned char b) const;
    void take_utf8_byte(unsigned char b, std::vector<int>& out);
    void start_utf8(unsigned char b);
    void take_plain_byte(unsigned char b, std::vector<int>& out);
    void settle(std::vector<int>& out);
    void forget_pending();
};

void KeyDecoder::State::take_byte(unsigned char b, std::vector<int>& out)
{
    if (!sequence.empty()) {
        take_sequence_byte(b, out);
    } else if (continuation_bytes > 0) {
        take_utf8_byte(b, out);
    } else {
        take_plain_byte(b, out);
    }
}

void KeyDecoder::State::take_sequence_byte(unsigned char b, std::vector<int>& out)
{
    if (first_esc_is_a_key(b)) {
        out.push_back(key::ESC);
        sequence.erase(0, 1);
    }
    sequence.push_back(static_cast<char>(b));
    const KeyCode* key = known(sequence);
    if (has_longer_sequence(sequence)) return;
    if (key) {
        put_key(out, *key);
        sequence.clear();
        return;
    }
    const std::string_view before(sequence.data(), sequence.size() - 1);
    if (before.size() > 1) {
        if (const KeyCode* shorter = known(before)) {  // a known sequence, then something new
            put_key(out, *shorter);
            sequence.clear();
            take_byte(b, out);
            return;
        }
    }
    switch (shape_of_unknown(sequence)) {
    case Shape::INCOMPLETE:
        if (sequence.size() >= MAX_SEQUENCE_LENGTH) sequence.clear();
        return;
    case Shape::COMPLETE: sequence.clear(); return;
    case Shape::BROKEN:
        sequence.clear();
        take_byte(b, out);
        return;
    }
}

void KeyDecoder::State::take_plain_byte(unsigned char b, std::vector<int>& out)
{
    if (b == ESC_BYTE) {
        sequence.assign(1, ESC_BYTE);
        return;
    }
    if (b >= 0x80) {
        if (utf8) start_utf8(b);  // without UTF-8 only ASCII can be typed
        return;
    }
    for (const ControlAlias& alias : CONTROL_ALIASES) {
        if (b == alias.byte) {
            put_key(out, {true, alias.scan_code});
            return;
        }
    }
    switch (b) {
    case 0: return;  // would read as the extended-key prefix
    case 127:
    case 8: out.push_back(key::BACKSPACE); return;
    case '\r':
    case '\n': out.push_back(key::ENTER); return;
    default: out.push_back(b); return;
    }
}

void KeyDecoder::State::start_utf8(unsigned char b)
{
    // A byte that cannot start a character gives nothing.
    const charset::Utf8Lead lead = charset::utf8_lead(b);
    if (lead.continuation_bytes <= 0) return;
    character = lead.bits;
    continuation_bytes = lead.continuation_bytes;
    next_low = lead.second_low;
    next_high = lead.second_high;
}

void KeyDecoder::State::take_utf8_byte(unsigned char b, std::vector<int>& out)
{
    if (b < next_low || b > next_high) {  // the character is broken off
        continuation_bytes = 0;
        take_byte(b, out);
        return;
    }
    character = (character << 6) | (b & 0x3F);
    next_low = charset::UTF8_CONTINUATION_LOW;
    next_high = charset::UTF8_CONTINUATION_HIGH;
    if (--continuation_bytes > 0) return;
    if (const auto code = charset::unicode_to_cp437(character)) out.push_back(*code);
}

// Two ESCs followed by anything but the start of a sequence (Alt with a key
// that sends one): the first was the ESC key, and the second starts afresh.
bool KeyDecoder::State::first_esc_is_a_key(unsigned char b) const
{
    if (sequence != TWO_ESCS || b == '[' || b == 'O') return false;
    const std::string longer = sequence + static_cast<char>(b);
    return !known(longer) && !has_longer_sequence(longer);
}

void KeyDecoder::State::settle(std::vector<int>& out)
{
    if (is_only_escs(sequence)) {
        // The ESC key pressed once or twice within the wait: each an ESC.
        out.insert(out.end(), sequence.size(), key::ESC);
    } else if (const KeyCode* key = sequence.size() > 1 ? known(sequence) : nullptr) {
        put_key(out, *key);
    }
    // Anything else pending is cut short and swallowed.
    forget_pending();
}

void KeyDecoder::State::forget_pending()
{
    sequence.clear();
    continuation_bytes = 0;
}

KeyDecoder::KeyDecoder(const std::vector<KeySequence>& terminal_sequences, bool utf8)
    : state_(std::make_unique<State>())
{
    state_->utf8 = utf8;
    // The terminal's own sequences fill gaps; where they differ from the
    // built-in tables, the tables know better (terminfo numbers the shifted
    // function keys differently from terminal to terminal).
    std::vector<Candidate> candidates;
    for (const KeySequence& s : terminal_sequences) {
        if (s.bytes.size() >= 2 && s.bytes[0] == ESC_BYTE && !known_in(state_->builtin, s.bytes))
            candidates.push_back({s.bytes, s.key, candidates.size()});
    }
    state_->terminal_only = known_sequences(std::move(candidates));
}

KeyDecoder::~KeyDecoder() = default;
KeyDecoder::KeyDecoder(KeyDecoder&&) noexcept = default;
KeyDecoder& KeyDecoder::operator=(KeyDecoder&&) noexcept = default;

std::vector<int> KeyDecoder::feed(std::string_view bytes, Milliseconds now)
{
    std::vector<int> out = expire(now);
    for (const char c : bytes) state_->take_byte(static_cast<unsigned char>(c), out);
    if (!bytes.empty()) state_->last_byte_time = now;
    return out;
}

std::optional<Milliseconds> KeyDecoder::deadline() const
{
    if (!state_->pending()) return std::nullopt;
    return state_->last_byte_time + ESC_DELAY;
}

std::vector<int> KeyDecoder::expire(Milliseconds now)
{
    std::vector<int> out;
    const auto due = deadline();
    if (due && now >= *due) state_->settle(out);
    return out;
}

void KeyDecoder::drop_pending() { state_->forget_pending(); }

bool holds_esc_key(const std::deque<int>& codes)
{
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if (codes[i] == EXTENDED_KEY)
            ++i;  // its scan code
        else if (codes[i] == key::ESC)
            return true;
    }
    return false;
}

}  // namespace qlkp::console
