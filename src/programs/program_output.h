// The lines the exchange programs write about their work: every text from
// outside (paths, input values) shown with its control characters visible.
#pragma once

#include <ostream>
#include <string_view>

#include "charset/visible_text.h"

namespace qlkp::exchange {

// One line on stream, made visible, with its line end.
inline void say(std::ostream& stream, std::string_view line) { stream << charset::visible_text(line) << '\n'; }

}  // namespace qlkp::exchange
