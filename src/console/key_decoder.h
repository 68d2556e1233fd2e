// The key decoder: terminal bytes and their arrival times in, the console's key codes out.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qlkp::console {

using Milliseconds = std::int64_t;  // any monotonic origin

// A lone ESC is the ESC key once this long has passed without a next byte.
inline constexpr Milliseconds ESC_DELAY = 30;

// extended: EXTENDED_KEY and then the scan code `code`; otherwise the
// ordinary code `code`.
struct KeyCode {
    bool extended;
    int code;
    friend bool operator==(const KeyCode&, const KeyCode&) = default;
};

// One sequence that a terminal sends for a key; `terminal` says which
// terminal sends it ("xterm", "rxvt", "linux console", "terminfo", ...).
struct KeySequence {
    std::string bytes;
    KeyCode key;
    std::string terminal;
};

// A terminfo capability name with the key it stands for.
struct TerminfoKey {
    const char* capability;
    KeyCode key;
};

// The capabilities the backend looks up for the current terminal.
std::span<const TerminfoKey> terminfo_keys();

// Whether key codes as the decoder gives them, from a key's first code on,
// hold the ESC key itself; a scan code of 27 after EXTENDED_KEY is no ESC.
bool holds_esc_key(const std::deque<int>& codes);

class KeyDecoder {
public:
    // terminal_sequences: those of the current terminal's terminfo, decoded
    // besides the built-in tables. utf8: whether the locale's character set
    // is UTF-8.
    KeyDecoder(const std::vector<KeySequence>& terminal_sequences, bool utf8);
    ~KeyDecoder();
    KeyDecoder(const KeyDecoder&) = delete;
    KeyDecoder& operator=(const KeyDecoder&) = delete;
    KeyDecoder(KeyDecoder&&) noexcept;
    KeyDecoder& operator=(KeyDecoder&&) noexcept;

    // Bytes that arrived at `now`. Gives the key codes now complete, in
    // order; an extended key as two codes, EXTENDED_KEY and its scan code.
    std::vector<int> feed(std::string_view bytes, Milliseconds now);

    // While bytes are pending (a lone ESC, part of a sequence or of a UTF-8
    // character): the time at which expire() is due. nullopt otherwise.
    std::optional<Milliseconds> deadline() const;

    // Settles what is pending once its deadline has come.
    std::vector<int> expire(Milliseconds now);

    // Forgets what is pending, a lone ESC held for the wait included: it
    // gives no key, and the bytes that come next are read afresh.
    void drop_pending();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace qlkp::console
