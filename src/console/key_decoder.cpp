// Decoding of key bytes into key codes.
#include "console/key_decoder.h"

namespace qlkp::console {

struct KeyDecoder::State {};

std::span<const TerminfoKey> terminfo_keys() { return {}; }

KeyDecoder::KeyDecoder(std::vector<KeySequence>, bool) : state_(std::make_unique<State>()) {}
KeyDecoder::~KeyDecoder() = default;
KeyDecoder::KeyDecoder(KeyDecoder&&) noexcept = default;
KeyDecoder& KeyDecoder::operator=(KeyDecoder&&) noexcept = default;

std::vector<int> KeyDecoder::feed(std::string_view, Milliseconds) { return {}; }
std::optional<Milliseconds> KeyDecoder::deadline() const { return std::nullopt; }
std::vector<int> KeyDecoder::expire(Milliseconds) { return {}; }

}  // namespace qlkp::console
