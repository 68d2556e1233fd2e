// Text from outside the program (input values, paths, file names) made safe
// to show on a terminal: every control character written as a visible escape.
#pragma once

#include <string>
#include <string_view>

namespace qlkp::charset {

// The text with each control character as an escape a reader can see, so
// that nothing it holds can move the cursor, set a title or ring the bell:
// C0 controls as \a \b \t \n \v \f \r \e or \xNN, DEL as \x7f, the C1
// controls U+0080 to U+009F as \x80 to \x9f, the characters that reorder
// or break lines (U+2028, U+2029, the bidirectional marks, embeddings,
// overrides and isolates) as \uNNNN, and each byte that is not part of
// well-formed UTF-8 as \xNN. Everything else, backslashes included, stays
// as it is, so that a text already made visible stays the same.
std::string visible_text(std::string_view text);

}  // namespace qlkp::charset
