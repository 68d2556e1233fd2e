// qlkp-export: the phone book's records read under a shared lock, then
// written in the chosen format.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <ostream>

#include "exchange/export_formats.h"
#include "exchange/programs.h"
#include "exchange/uid.h"
#include "exchange/vdir.h"
#include "phonebook/phone_book_file.h"

namespace qlkp::exchange {

namespace {

// Reads the wanted records into memory and turns them into cards, CSV or text for one of three
// destinations: a vdir, a named file or standard output. run_export drives it in a fixed order:
// the prefix is converted, the phone book read, then the output made. A step that fails puts one
// message on err and ends the run with status 1.
constexpr const char* PROGRAM = "qlkp-export: ";

// An empty problem means the read succeeded, even with no entries; an empty phone book is no
// failure.
struct ReadRecords {
    std::vector<ExportedEntry> entries;
    std::string problem;
};

// Every record that is not blank, in record order, and of those only the
// ones whose names begin with the prefix when one is given.
ReadRecords read_records(const std::string& path, const std::optional<std::string>& prefix)
{
    phonebook::PhoneBookFile book;
    if (const auto opened = book.open_phone_book_for_reading(path); !opened) return {{}, opened.reason()};
    ReadRecords out;
    book.read_ahead(1, book.last_record_number());
    for (phonebook::RecordNumber n = 1; n <= book.last_record_number(); ++n) {
        const phonebook::RecordSlot slot = book.slot(n);
        // The prefix is compared with the slot's stored bytes, so it must already be in code page
        // 437.
        if (prefix && !matches_prefix(slot, *prefix)) continue;
        ExportedEntry entry = exported_entry(n, slot);
        // A record with only a phone is kept. Entries keep their record numbers, so with record 2
        // of 3 blank the list holds 1 and 3.
        if (!is_blank(entry)) out.entries.push_back(std::move(entry));
    }
    return out;
}

std::string cards_of(const std::vector<ExportedEntry>& entries, const std::string& uid_prefix)
{
    std::string out;
    // The UID comes from the record number, not the place in the list, so --match does not change
    // a card's UID.
    for (const ExportedEntry& entry : entries) out += vcard_of(entry, uid_of(uid_prefix, entry.number));
    return out;
}

int write_to_vdir(const ExportOptions& options, const std::vector<ExportedEntry>& entries,
                  const std::string& uid_prefix, std::ostream& out, std::ostream& err)
{
    std::vector<VdirCard> cards;
    for (const ExportedEntry& entry : entries) {
        const std::string uid = uid_of(uid_prefix, entry.number);
        cards.push_back({uid, vcard_of(entry, uid)});
    }
    VdirSummary summary;
    // A value here means failure, unlike the outcome of opening the phone book.
    if (auto failure = write_vdir(options.vdir, cards, uid_prefix, summary)) {
        err << PROGRAM << *failure << "\n";
        return 1;
    }
    out << options.vdir << ": " << summary.written << " written, " << summary.unchanged << " unchanged, "
        << summary.removed << " removed\n";
    return 0;
}

}  // namespace

int run_export(const ExportOptions& options, const std::string& phone_book_path, std::ostream& out, std::ostream& err)
{
    std::optional<std::string> prefix;
    if (options.match) {
        prefix.emplace();
        if (!cp437_bytes_of(*options.match, *prefix)) {
            err << PROGRAM << "--match: the prefix holds a character that no name in a phone book can hold\n";
            return 1;
        }
    }
    const ReadRecords records = read_records(phone_book_path, prefix);
    if (!records.problem.empty()) {
        err << PROGRAM << records.problem << "\n";
        return 1;
    }
    // qlkp-sync derives the same prefix from the path and adopts exported cards by it, so both
    // must keep using one function.
    const std::string uid_prefix = uid_prefix_for(phone_book_path);
    // With a vdir, neither the format nor the output file is looked at.
    if (!options.vdir.empty()) return write_to_vdir(options, records.entries, uid_prefix, out, err);

    std::string text;
    switch (options.format) {
    case Format::VCARD: text = cards_of(records.entries, uid_prefix); break;
    case Format::CSV: text = csv_of(records.entries); break;
    case Format::TEXT: text = text_of(records.entries); break;
    }
    if (options.output.empty()) {
        out << text;
        // Flushing brings out a write error while the status can still be 1.
        out.flush();
        if (!out) {
            err << PROGRAM << "cannot write to standard output\n";
            return 1;
        }
        return 0;
    }
    // Opening empties an existing file, so it waits until the phone book has been read.
    std::ofstream file(options.output, std::ios::binary | std::ios::trunc);
    if (file) file << text;
    // Closing writes out what is still buffered and marks the stream on failure, so the one test
    // below covers opening, writing and closing.
    if (file) file.close();
    if (!file) {
        err << PROGRAM << "cannot write " << options.output << ": " << std::strerror(errno) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace qlkp::exchange
