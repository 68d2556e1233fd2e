// The hand-made sample inputs of the exchange tests, read by name.
#pragma once

#include <string>

#include "support/phone_book_fixture.h"

namespace qlkp::testing {

inline std::string sample_path(const std::string& name) { return std::string(QLKP_EXCHANGE_SAMPLES) + "/" + name; }
inline std::string sample(const std::string& name) { return read_bytes(sample_path(name)); }

}  // namespace qlkp::testing
