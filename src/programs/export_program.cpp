// qlkp-export: the phone book's records read under a shared lock, then
// written in the chosen format: to standard output, to a file replaced
// whole, or to a vdir.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <ostream>

#include "formats/export_formats.h"
#include "phonebook/disk_io.h"
#include "phonebook/file_replacement.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/save_journal.h"
#include "programs/entry_find.h"
#include "programs/program_output.h"
#include "programs/programs.h"
#include "sync/held_signals.h"
#include "sync/uid.h"
#include "sync/vdir.h"

namespace qlkp::exchange {

namespace {

constexpr const char* PROGRAM = "qlkp-export: ";

// Every record that is not blank, in record order, and of those only the
// ones whose names begin with the prefix when one is given. A record that
// cannot be read fails the whole export. The phone book is closed again
// before anything is written, so that an output nobody reads never holds
// up a running qlkp's save.
Result<std::vector<ExportedEntry>> read_records(const std::string& path, const std::optional<std::string>& prefix,
                                                const phonebook::SystemCalls& system)
{
    phonebook::PhoneBookFile book(system);
    if (const auto opened = book.open_phone_book_for_reading(path); !opened) return opened.failure();
    const auto slots = book.read_all_records();
    if (!slots) return failure(slots.reason() + "; nothing was written");
    std::vector<ExportedEntry> entries;
    for (std::size_t i = 0; i < slots->size(); ++i) {
        const phonebook::RecordSlot& slot = (*slots)[i];
        if (prefix && !matches_prefix(slot, *prefix)) continue;
        ExportedEntry entry = exported_entry(static_cast<phonebook::RecordNumber>(i + 1), slot);
        if (!is_blank(entry)) entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries that hold the text --find names.
std::vector<ExportedEntry> found_entries(std::vector<ExportedEntry> entries, const std::string& text)
{
    std::erase_if(entries, [&text](const ExportedEntry& entry) { return !entry_holds(entry, text); });
    return entries;
}

std::string cards_of(const std::vector<ExportedEntry>& entries, const std::string& uid_prefix)
{
    std::string out;
    for (const ExportedEntry& entry : entries) out += vcard_of(entry, uid_of(uid_prefix, entry.number));
    return out;
}

int write_to_vdir(const ExportOptions& options, const std::vector<ExportedEntry>& entries,
                  const std::string& uid_prefix, const phonebook::SystemCalls& system, std::ostream& out,
                  std::ostream& err)
{
    std::vector<VdirCard> cards;
    for (const ExportedEntry& entry : entries) {
        const std::string uid = uid_of(uid_prefix, entry.number);
        cards.push_back({uid, vcard_of(entry, uid)});
    }
    // With --match or --find the cards of the records left out stay as they are.
    const bool remove_stale = (!options.match || options.match->empty()) && !options.find;
    const auto summary = write_vdir(system, options.vdir, cards, uid_prefix, remove_stale);
    if (!summary) {
        say(err, PROGRAM + summary.reason());
        return 1;
    }
    say(out, options.vdir + ": " + std::to_string(summary->written) + " written, " +
                 std::to_string(summary->unchanged) + " unchanged, " + std::to_string(summary->removed) + " removed");
    return 0;
}

std::string resolved(const std::string& path)
{
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (error) return path;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(absolute, error);
    return error ? absolute.string() : canonical.string();
}

bool is_same_file(const phonebook::SystemCalls& system, const struct stat& output, const std::string& path)
{
    struct stat status {};
    return system.stat(path.c_str(), &status) == 0 && status.st_dev == output.st_dev && status.st_ino == output.st_ino;
}

// An output that is the phone book or its journal, by any name or link, or
// that is not a regular file (a directory, a pipe, a device), is refused.
Outcome check_output(const phonebook::SystemCalls& system, const std::string& output,
                     const std::string& phone_book_path)
{
    const std::string book = resolved(phone_book_path);
    const std::string guarded[] = {book, phonebook::journal_path_for(book),
                                   phonebook::journal_path_for(phone_book_path)};
    const std::string target = resolved(output);
    struct stat status {};
    const bool exists = system.stat(output.c_str(), &status) == 0;
    // Taken now: the comparisons below make system calls of their own.
    const int stat_error = exists ? 0 : errno;
    for (std::size_t i = 0; i < std::size(guarded); ++i) {
        if (target == resolved(guarded[i]) || (exists && is_same_file(system, status, guarded[i])))
            return failure(output + ": that is the phone book" + (i == 0 ? "" : "'s save journal") +
                           " itself; nothing was written");
    }
    if (!exists) {
        if (stat_error == ENOENT) return {};
        return failure(output + ": " + phonebook::system_reason(stat_error));
    }
    if (!S_ISREG(status.st_mode))
        return failure(output + ": not a regular file (without --output the text goes to standard output)");
    return {};
}

int write_to_file(const std::string& output, const std::string& phone_book_path, std::string_view text,
                  const phonebook::SystemCalls& system, std::ostream& err)
{
    if (const auto checked = check_output(system, output, phone_book_path); !checked) {
        say(err, PROGRAM + checked.reason());
        return 1;
    }
    const HeldSignals held;
    if (const auto replaced = phonebook::replace_file(system, output, text); !replaced) {
        say(err, PROGRAM + std::string("cannot write ") + replaced.reason());
        return 1;
    }
    return 0;
}

}  // namespace

int run_export(const ExportOptions& options, const std::string& phone_book_path, std::ostream& out, std::ostream& err,
               const phonebook::SystemCalls& system)
{
    std::optional<std::string> prefix;
    if (options.match) {
        prefix = cp437_bytes_of(*options.match);
        if (!prefix) {
            say(err,
                PROGRAM + std::string("--match: the prefix holds a character that no name in a phone book can hold"));
            return 1;
        }
    }
    const auto records = read_records(phone_book_path, prefix, system);
    if (!records) {
        say(err, PROGRAM + records.reason());
        return 1;
    }
    const std::vector<ExportedEntry> entries = options.find ? found_entries(*records, *options.find) : *records;
    // As grep: a lookup that finds nothing ends with status 1.
    const int status = options.find && entries.empty() ? 1 : 0;
    const std::string uid_prefix = uid_prefix_for(phone_book_path);
    if (!options.vdir.empty()) return std::max(status, write_to_vdir(options, entries, uid_prefix, system, out, err));

    std::string text;
    switch (options.format) {
    case Format::VCARD: text = cards_of(entries, uid_prefix); break;
    case Format::CSV: text = csv_of(entries); break;
    case Format::TEXT: text = text_of(entries); break;
    case Format::TSV: text = tsv_of(entries); break;
    }
    if (!options.output.empty())
        return std::max(status, write_to_file(options.output, phone_book_path, text, system, err));
    out << text;
    out.flush();
    if (!out) {
        say(err, PROGRAM + std::string("cannot write to standard output"));
        return 1;
    }
    return status;
}

}  // namespace qlkp::exchange
