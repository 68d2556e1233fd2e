// The two address books the benchmark runs on: a phone book for qlkp and the
// same people in the peer's own file format.
#pragma once

#include <string>

namespace qlkp::bench {

inline constexpr int BENCH_RECORDS = 500;

// The data file beside a program in directory, with records 1 to count
// named First1 Last1 555-1001 and on.
void write_phone_book(const std::string& directory, int count);

// The peer's address book with the same names and phones.
void write_peer_address_book(const std::string& path, int count);

}  // namespace qlkp::bench
