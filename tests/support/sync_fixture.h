// A phone book and a vdir in a fresh directory, and qlkp-sync run between
// them in-process, for the sync's tests.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "formats/export_formats.h"
#include "phonebook/phone_book_file.h"
#include "programs/sync_program.h"
#include "support/phone_book_fixture.h"

namespace qlkp::testing {

// Runs syncs between a phone book file and a directory of cards, both inside one temporary
// directory that lasts as long as the test. A test plants records with write_book and cards with
// write_card, calls sync, then reads both sides back from disk through records, cards and state.
// Nothing is reset between calls, so a second sync in the same test meets what the first one left.
inline phonebook::RecordSlot record_slot_of(const Entry& entry)
{
    const std::string bytes = slot_bytes(entry);
    phonebook::RecordSlot slot{};
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    return slot;
}

// A vCard 3.0 card as another address book might write it.
inline std::string card_of(const Entry& entry, const std::string& uid, const std::string& more = "")
{
    // N puts the last name first, FN the first name. The text in more lands between TEL and UID,
    // so it must be whole lines, each ending in \r\n.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nN:" + entry.last_name + ";" + entry.first_name +
           ";;;\r\nFN:" + entry.first_name + " " + entry.last_name + "\r\nTEL;TYPE=CELL:" + entry.phone + "\r\n" +
           more + "UID:" + uid + "\r\nEND:VCARD\r\n";
}

struct SyncOutcome {
    int status;
    std::string out;
    std::string err;
};

class SyncFixture : public ::testing::Test {
protected:
    // Must stay declared before book and vdir, whose initializers call dir.file().
    TempDir dir;
    std::string book = dir.file("QLKP10.DAT");
    std::string vdir = dir.file("contacts");

    SyncFixture() { ::mkdir(vdir.c_str(), 0700); }

    SyncOutcome sync(exchange::SyncOptions options = {},
                     const phonebook::SystemCalls& system = phonebook::real_system_calls())
    {
        // Replaces any directory the caller set in its options.
        options.dir = vdir;
        std::ostringstream out, err;
        const int status = exchange::run_sync(options, book, false, system, out, err);
        return {status, out.str(), err.str()};
    }
    SyncOutcome sync_preferring(exchange::Preference preference)
    {
        exchange::SyncOptions options;
        options.preference = preference;
        return sync(options);
    }

    std::string summary(int from_book, int from_vdir, int removed, int conflicts, int left_out = 0) const
    {
        // With counts 2, 0, 0, 1 the line ends "0 removed, 1 conflict" and a newline; the left-out
        // part appears only above zero.
        return std::to_string(from_book) + " from the phone book, " + std::to_string(from_vdir) + " from " + vdir +
               ", " + std::to_string(removed) + " removed, " + std::to_string(conflicts) +
               (conflicts == 1 ? " conflict" : " conflicts") +
               (left_out > 0 ? ", " + std::to_string(left_out) + " left out\n" : "\n");
    }

    void write_book(const std::vector<Entry>& entries) const { write_bytes(book, phone_book_bytes(entries)); }

    // The records as stored, less the blanks that fill the fields.
    std::vector<Entry> records() const
    {
        phonebook::PhoneBookFile file;
        EXPECT_TRUE(file.open_phone_book_for_reading(book));
        std::vector<Entry> entries;
        // Record numbers start at 1, so the last one is included.
        for (phonebook::RecordNumber n = 1; n <= file.last_record_number(); ++n) {
            const exchange::ExportedEntry entry = exchange::exported_entry(n, file.slot(n));
            entries.push_back({entry.fields[0], entry.fields[1], entry.fields[2]});
        }
        return entries;
    }

    std::string card_path(const std::string& name) const { return vdir + "/" + name; }
    void write_card(const std::string& name, const std::string& content) const
    {
        write_bytes(card_path(name), content);
    }
    // The .vcf files of the vdir by name.
    std::map<std::string, std::string> cards() const
    {
        std::map<std::string, std::string> found;
        for (const auto& item : std::filesystem::directory_iterator(vdir)) {
            const std::string name = item.path().filename().string();
            // Other files, such as the sync state, are passed over.
            if (name.ends_with(".vcf")) found[name] = read_bytes(item.path().string());
        }
        return found;
    }
    // An absent state file reads as an empty string.
    std::string state() const { return read_bytes(card_path(".qlkp-sync-state")); }
};

}  // namespace qlkp::testing

namespace qlkp::testing {
// Kept in Entry's own namespace so that GoogleTest's comparisons, also of whole vectors, find it
// by argument-dependent lookup.
inline bool operator==(const Entry& a, const Entry& b)
{
    return a.first_name == b.first_name && a.last_name == b.last_name && a.phone == b.phone;
}
// GoogleTest calls this to show an entry in a failure message, as in {First1|Last1|555-1001}.
inline void PrintTo(const Entry& entry, std::ostream* out)
{
    *out << "{" << entry.first_name << "|" << entry.last_name << "|" << entry.phone << "}";
}
}  // namespace qlkp::testing
