// Writes the benchmark's address books from the numbered test entries.
#include "data_files.h"

#include <fstream>

#include "phonebook/record_layout.h"
#include "support/phone_book_fixture.h"

namespace qlkp::bench {

void write_phone_book(const std::string& directory, int count)
{
    testing::write_bytes(directory + "/" + phonebook::DATA_FILE_NAME, testing::phone_book_bytes(testing::numbered_entries(count)));
}

void write_peer_address_book(const std::string& path, int count)
{
    std::ofstream out(path, std::ios::trunc);
    out << "# abook addressbook file\n\n[format]\nprogram=abook\nversion=0.6.1\n\n";
    int index = 0;
    for (const testing::Entry& entry : testing::numbered_entries(count)) {
        out << '[' << index++ << "]\n"
            << "name=" << entry.first_name << ' ' << entry.last_name << '\n'
            << "phone=" << entry.phone << "\n\n";
    }
}

}  // namespace qlkp::bench
