// The two address books the benchmark runs on: a phone book for qlkp and the
// same people in the peer's own file format.
#pragma once

#include <string>
#include <vector>

#include "support/phone_book_fixture.h"

namespace qlkp::bench {

inline constexpr int BENCH_RECORDS = 500;

// People with names of every length the fields hold, made from a fixed seed
// so that every run shows the same book: first names of 2 to 20 letters,
// last names single or double-barrelled, phones in four formats. No name
// begins with Q.
std::vector<testing::Entry> varied_entries(int count);

// The data file beside a program in directory, holding the entries as
// records 1, 2 and on.
void write_phone_book(const std::string& directory, const std::vector<testing::Entry>& entries);

// The peer's address book with the same names and phones.
void write_peer_address_book(const std::string& path, const std::vector<testing::Entry>& entries);

}  // namespace qlkp::bench
