// qlkp-import: every input read and checked first; then, only when nothing
// is wrong, the entries appended under the phone book's lock.
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <istream>
#include <iterator>
#include <ostream>

#include "exchange/csv_reader.h"
#include "exchange/export_formats.h"
#include "exchange/programs.h"
#include "exchange/record_conversion.h"
#include "exchange/text_tools.h"
#include "exchange/vcard_reader.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::exchange {

namespace {

constexpr const char* PROGRAM = "qlkp-import: ";

struct Located {
    std::string input;
    InputProblem problem;
};

struct Checked {
    std::vector<phonebook::RecordSlot> slots;
    std::vector<std::string> lines_of_entries;  // "INPUT:LINE" of each slot, for the room check
    std::vector<std::string> problems;          // whole messages
    std::vector<std::string> changes;
    int skipped = 0;
};

std::string at(const std::string& input, int line) { return input + ":" + std::to_string(line) + ": "; }

std::optional<std::string> contents_of(const std::string& input, std::istream& in)
{
    if (input == "-") return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::ifstream file(input, std::ios::binary);
    if (!file) return std::nullopt;
    std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return text;
}

void check_input(const ImportOptions& options, const std::string& input, std::string_view text, Checked& out)
{
    const Format format = options.format.value_or(format_of(text));
    const ReadResult read = format == Format::VCARD ? read_vcards(text) : read_csv(text);
    for (const InputProblem& problem : read.problems)
        out.problems.push_back(at(input, problem.line) + problem.message);
    out.skipped += read.skipped;
    const Conversion conversion = convert_entries(read.entries, {options.truncate, options.transliterate});
    for (const InputProblem& problem : conversion.problems)
        out.problems.push_back(at(input, problem.line) + problem.message);
    for (const InputProblem& change : conversion.changes)
        out.changes.push_back(at(input, change.line) + change.message);
    for (std::size_t i = 0; i < conversion.slots.size(); ++i) {
        out.slots.push_back(conversion.slots[i]);
        out.lines_of_entries.push_back(at(input, read.entries[i].lines[FIRST_NAME]));
    }
}

// The phone book as it stands, for the record numbers and the room: opened
// to add to it, or only read (and never made) for a dry run and for a
// check that has already failed.
std::optional<std::string> open_book(phonebook::PhoneBookFile& book, const std::string& path, bool writing,
                                     bool create_directories)
{
    if (writing) {
        if (create_directories) {
            if (const auto made = phonebook::create_private_directories_for(path); !made) return made.reason();
        }
        if (const auto opened = book.open_phone_book(path); !opened) return opened.reason();
        return std::nullopt;
    }
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return std::nullopt;  // an empty phone book to be
    if (const auto opened = book.open_phone_book_for_reading(path); !opened) return opened.reason();
    return std::nullopt;
}

void check_room(const Checked& checked, int last_record_number, std::vector<std::string>& problems)
{
    const int room = phonebook::MAX_RECORD_NUMBER - last_record_number;
    if (static_cast<int>(checked.slots.size()) <= room) return;
    const auto beyond = checked.slots.size() - static_cast<std::size_t>(room);
    if (room == 0) {
        problems.push_back(checked.lines_of_entries.front() + "the phone book is full (it holds " +
                           std::to_string(phonebook::MAX_RECORD_NUMBER) + " records); no entry can be added");
        return;
    }
    problems.push_back(checked.lines_of_entries[static_cast<std::size_t>(room)] + "only " + std::to_string(room) +
                       " more entries fit in the phone book (it holds " + std::to_string(last_record_number) + " of " +
                       std::to_string(phonebook::MAX_RECORD_NUMBER) + " records); this entry and the " +
                       std::to_string(beyond - 1) + " after it do not");
}

std::string records_text(int first, int last)
{
    if (first == last) return "record " + std::to_string(first);
    return "records " + std::to_string(first) + " to " + std::to_string(last);
}

// "Added 2 entries to PATH as records 9 to 10.", or what a dry run would add.
void report_added(const char* verb, int count, const std::string& phone_book_path, int last, std::ostream& out)
{
    out << verb;
    if (count == 0)
        out << " no entries to " << phone_book_path << ".\n";
    else
        out << " " << count << (count == 1 ? " entry" : " entries") << " to " << phone_book_path << " as "
            << records_text(last + 1, last + count) << ".\n";
}

void report_skipped(int skipped, std::ostream& out)
{
    if (skipped == 0) return;
    out << "Skipped " << skipped << (skipped == 1 ? " entry" : " entries") << " with neither a name nor a phone.\n";
}

}  // namespace

Format format_of(std::string_view input)
{
    std::string_view text = without_byte_order_mark(input);
    const std::size_t start = text.find_first_not_of(" \t\r\n");
    if (start == std::string_view::npos) return Format::CSV;
    return starts_with_ignoring_case(text.substr(start), "BEGIN:VCARD") ? Format::VCARD : Format::CSV;
}

int run_import(const ImportOptions& options, const std::string& phone_book_path, bool create_directories,
               std::istream& in, std::ostream& out, std::ostream& err)
{
    Checked checked;
    for (const std::string& input : options.inputs) {
        const auto text = contents_of(input, in);
        if (!text) {
            checked.problems.push_back(input + ": cannot be read: " + std::strerror(errno));
            continue;
        }
        check_input(options, input, *text, checked);
    }
    for (const std::string& change : checked.changes) err << change << "\n";

    const bool writing = checked.problems.empty() && !options.dry_run &&
                         static_cast<int>(checked.slots.size()) <= phonebook::MAX_RECORD_NUMBER;
    phonebook::PhoneBookFile book;
    if (auto failure = open_book(book, phone_book_path, writing, create_directories)) {
        for (const std::string& problem : checked.problems) err << problem << "\n";
        err << PROGRAM << *failure << "\n";
        return 1;
    }
    const int last = book.last_record_number();
    check_room(checked, last, checked.problems);
    if (!checked.problems.empty()) {
        for (const std::string& problem : checked.problems) err << problem << "\n";
        err << PROGRAM << "nothing was added to " << phone_book_path << "\n";
        return 1;
    }

    const int count = static_cast<int>(checked.slots.size());
    if (options.dry_run) {
        for (const phonebook::RecordSlot& slot : checked.slots) out << text_line_of(exported_entry(0, slot));
        report_added("Would add", count, phone_book_path, last, out);
        report_skipped(checked.skipped, out);
        return 0;
    }
    if (const auto appended = book.append_records(checked.slots); !appended) {
        err << PROGRAM << "nothing was added to " << phone_book_path << ": " << appended.reason() << "\n";
        return 1;
    }
    report_added("Added", count, phone_book_path, last, out);
    report_skipped(checked.skipped, out);
    return 0;
}

}  // namespace qlkp::exchange
