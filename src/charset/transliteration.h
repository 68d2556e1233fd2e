// The nearest code page 437 text for characters the code page lacks, and
// the composition of a letter with a following accent.
#pragma once

#include <optional>
#include <string_view>

namespace qlkp::charset {

// The replacement for c, made of characters that code page 437 holds as
// text (Ł gives "L", an ellipsis "...", a no-break space a blank, an accent
// on its own nothing, as
// any character that shows nothing); nullopt when there is none (Greek, CJK, emoji...).
std::optional<std::u32string_view> nearest_cp437_text(char32_t c);

// Whether c shows nothing of its own: a joiner, a direction mark, a
// variation selector (U+FE0F after an emoji), a tag. Transliterated as nothing.
bool shows_nothing(char32_t c);

// The one character that base followed by the combining mark stands for,
// when code page 437 has it (e and U+0301 give é); nullopt otherwise.
std::optional<char32_t> composed(char32_t base, char32_t mark);

}  // namespace qlkp::charset
