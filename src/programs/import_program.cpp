// qlkp-import: every input read and checked first, card by card or row by
// row as it streams in; then, only when nothing is wrong (or, with --skip,
// whatever fits), the entries appended under the phone book's lock.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <istream>
#include <limits>
#include <ostream>

#include "formats/entry_reader.h"
#include "formats/export_formats.h"
#include "formats/problem_wording.h"
#include "formats/record_conversion.h"
#include "formats/text_tools.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/phone_book_location.h"
#include "programs/input_file.h"
#include "programs/program_output.h"
#include "programs/programs.h"

namespace qlkp::exchange {

namespace {

constexpr const char* PROGRAM = "qlkp-import: ";

// The format is told from the start of an input, read up to this many bytes.
constexpr std::size_t MAX_FORMAT_LOOK = 65536;
constexpr std::string_view CARD_BEGIN = "BEGIN:VCARD";

// The most of a person's name that a message quotes.
constexpr std::size_t MAX_WHO_CHARACTERS = 40;

// What the inputs hold, as far as the phone book needs it: the slots while
// they could all fit, and where each entry that could be the first not to
// fit was read. Problems and changes are written out as they are found.
// With --skip the entries with problems, and the cards and rows that give
// none, are left out and counted instead.
struct Checked {
    std::vector<phonebook::RecordSlot> slots;
    std::vector<std::string> lines_of_entries;  // "INPUT:LINE: WHO: " of each entry
    std::size_t entries = 0;
    bool problems = false;
    int skipped = 0;
    int left_out = 0;
};

// The text after a byte order mark and blank lines.
std::string_view start_of_content(std::string_view start)
{
    const std::size_t first = without_byte_order_mark(start).find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : without_byte_order_mark(start).substr(first);
}

// Whether the start of an input shows its format already.
bool format_is_known(std::string_view start)
{
    if (start.size() < BYTE_ORDER_MARK.size() && BYTE_ORDER_MARK.starts_with(start)) return false;
    const std::string_view content = start_of_content(start);
    if (content.size() >= CARD_BEGIN.size()) return true;
    return !content.empty() && !starts_with_ignoring_case(CARD_BEGIN, content);
}

class InputCheck {
public:
    InputCheck(const ImportOptions& options, const std::string& input, Checked& checked, std::ostream& err)
        : options_(options), input_(input), checked_(checked), err_(err)
    {
    }

    void read(InputFile& file)
    {
        std::string start;
        bool ended = false;
        if (!options_.format) {
            while (!ended && start.size() < MAX_FORMAT_LOOK && !format_is_known(start)) {
                const auto block = file.read_block();
                if (!block) return refuse(block.reason());
                ended = block->empty();
                start.append(*block);
            }
        }
        const Format format = options_.format.value_or(format_of(start));
        const auto reader = format == Format::VCARD ? make_vcard_reader() : make_csv_reader();
        feed(*reader, start);
        while (!ended) {
            const auto block = file.read_block();
            if (!block) return refuse(block.reason());
            ended = block->empty();
            feed(*reader, *block);
        }
        reader->finish();
        check(reader->take());
    }

    void refuse(const std::string& reason)
    {
        say(err_, input_ + ": " + reason);
        checked_.problems = true;
    }

private:
    void feed(EntryReader& reader, std::string_view bytes)
    {
        reader.read(bytes);
        check(reader.take());
    }

    void problem(const InputProblem& found)
    {
        say(err_, problem_line(input_, found));
        checked_.problems = true;
    }

    void check(const ReadResult& read)
    {
        if (options_.skip) return check_each(read);
        for (const InputProblem& found : read.problems) problem(found);
        checked_.skipped += read.skipped;
        const Conversion conversion = convert_entries(read.entries, {options_.truncate, options_.transliterate});
        for (const InputProblem& found : conversion.problems) problem(found);
        for (const InputProblem& change : conversion.changes) say(err_, problem_line(input_, change));
        for (std::size_t i = 0; i < read.entries.size(); ++i) {
            take_place(read.entries[i]);
            if (i < conversion.slots.size()) take_slot(conversion.slots[i]);
        }
    }

    // --skip: a card or row with a problem is left out (the reader makes
    // no entry of it), counted once however many problems it has and
    // however the blocks fall, and so is each entry that has a problem; the
    // rest are taken. A problem of the whole input fails it. Messages come
    // in the order of the input.
    void check_each(const ReadResult& read)
    {
        std::size_t next_problem = 0;
        const auto report_problems_before = [&](int line) {
            for (; next_problem < read.problems.size() && read.problems[next_problem].line < line; ++next_problem)
                leave_out_entry_of(read.problems[next_problem]);
        };
        checked_.skipped += read.skipped;
        for (const ImportedEntry& entry : read.entries) {
            report_problems_before(*std::min_element(entry.lines.begin(), entry.lines.end()));
            const Conversion conversion = convert_entries({entry}, {options_.truncate, options_.transliterate});
            if (!conversion.problems.empty()) {
                for (const InputProblem& found : conversion.problems) say(err_, problem_line(input_, found));
                ++checked_.left_out;
                continue;
            }
            for (const InputProblem& change : conversion.changes) say(err_, problem_line(input_, change));
            take_place(entry);
            take_slot(conversion.slots.front());
        }
        report_problems_before(std::numeric_limits<int>::max());
    }

    void leave_out_entry_of(const InputProblem& found)
    {
        if (found.entry == WHOLE_INPUT) return problem(found);
        say(err_, problem_line(input_, found));
        if (found.entry == NO_ENTRY || found.entry != last_left_out_) ++checked_.left_out;
        last_left_out_ = found.entry;
    }

    // Where the entry was read, for the room's message.
    void take_place(const ImportedEntry& entry)
    {
        if (checked_.lines_of_entries.size() <= phonebook::MAX_RECORD_NUMBER)
            checked_.lines_of_entries.push_back(problem_line(input_, {entry.lines[FIRST_NAME], "", who_of(entry)}));
        ++checked_.entries;
    }

    void take_slot(const phonebook::RecordSlot& slot)
    {
        if (checked_.slots.size() < phonebook::MAX_RECORD_NUMBER) checked_.slots.push_back(slot);
    }

    // Who an entry is about, as its names are read.
    static std::string who_of(const ImportedEntry& entry)
    {
        const std::string& first = entry.fields[FIRST_NAME];
        const std::string& last = entry.fields[LAST_NAME];
        return cut_for_message(first.empty() || last.empty() ? first + last : first + " " + last, MAX_WHO_CHARACTERS);
    }

    const ImportOptions& options_;
    const std::string& input_;
    Checked& checked_;
    std::ostream& err_;
    int last_left_out_ = NO_ENTRY;  // the card or row last counted as left out
};

// The phone book as it stands, for the record numbers and the room: opened
// to add to it, or only read (and never made) for a dry run and for a
// check that has already failed.
Outcome open_book(phonebook::PhoneBookFile& book, const std::string& path, bool writing, bool create_directories,
                  const phonebook::SystemCalls& system)
{
    if (writing) {
        if (create_directories) {
            if (auto made = phonebook::create_private_directories_for(path, system); !made) return made;
        }
        return book.open_phone_book(path);
    }
    struct stat status {};
    if (system.stat(path.c_str(), &status) != 0 && errno == ENOENT) return {};  // an empty phone book to be
    return book.open_phone_book_for_reading(path);
}

// Whether the entries fit after the last record; the problem says how many do.
Outcome check_room(const Checked& checked, int last_record_number)
{
    const auto room = static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER - last_record_number);
    if (checked.entries <= room) return {};
    const std::size_t beyond = checked.entries - room;
    if (room == 0)
        return failure(checked.lines_of_entries.front() + "the phone book is full (it holds " +
                       std::to_string(phonebook::MAX_RECORD_NUMBER) + " records); no entry can be added");
    return failure(checked.lines_of_entries[room] + "only " + std::to_string(room) +
                   " more entries fit in the phone book (it holds " + std::to_string(last_record_number) + " of " +
                   std::to_string(phonebook::MAX_RECORD_NUMBER) + " records); this entry and the " +
                   std::to_string(beyond - 1) + " after it do not");
}

// --skip: the entries beyond the room left out (the room's message names
// the first of them).
void leave_out_beyond(int room, Checked& checked)
{
    const auto kept = static_cast<std::size_t>(std::max(room, 0));
    checked.left_out += static_cast<int>(checked.entries - kept);
    if (checked.slots.size() > kept) checked.slots.resize(kept);
    checked.entries = kept;
}

std::string records_text(int first, int last)
{
    if (first == last) return "record " + std::to_string(first);
    return "records " + std::to_string(first) + " to " + std::to_string(last);
}

// "Added 2 entries to PATH as records 9 to 10.", or what a dry run would add.
void report_added(const char* verb, int count, const std::string& phone_book_path, int last, std::ostream& out)
{
    if (count == 0)
        say(out, std::string(verb) + " no entries to " + phone_book_path + ".");
    else
        say(out, std::string(verb) + " " + std::to_string(count) + (count == 1 ? " entry" : " entries") + " to " +
                     phone_book_path + " as " + records_text(last + 1, last + count) + ".");
}

void report_skipped(int skipped, std::ostream& out)
{
    if (skipped == 0) return;
    out << "Skipped " << skipped << (skipped == 1 ? " entry" : " entries") << " with neither a name nor a phone.\n";
}

// --skip: how many were left out; each is listed on standard error.
void report_left_out(int left_out, std::ostream& out)
{
    if (left_out == 0) return;
    out << "Left out " << left_out << (left_out == 1 ? " card or row" : " cards or rows")
        << " that the phone book cannot hold, each listed with its reason.\n";
}

void report(const char* verb, const Checked& checked, const std::string& phone_book_path, int last, std::ostream& out)
{
    report_added(verb, static_cast<int>(checked.slots.size()), phone_book_path, last, out);
    report_skipped(checked.skipped, out);
    report_left_out(checked.left_out, out);
}

}  // namespace

Format format_of(std::string_view input)
{
    return starts_with_ignoring_case(start_of_content(input), CARD_BEGIN) ? Format::VCARD : Format::CSV;
}

int run_import(const ImportOptions& options, const std::string& phone_book_path, bool create_directories,
               std::istream& in, std::ostream& out, std::ostream& err, const phonebook::SystemCalls& system)
{
    Checked checked;
    for (const std::string& input : options.inputs) {
        InputCheck check(options, input, checked, err);
        auto file = InputFile::open(input, in, system);
        if (!file)
            check.refuse(file.reason());
        else
            check.read(*file);
    }

    const bool writing = !checked.problems && !options.dry_run &&
                         (options.skip || checked.entries <= phonebook::MAX_RECORD_NUMBER);
    phonebook::PhoneBookFile book(system);
    if (const auto opened = open_book(book, phone_book_path, writing, create_directories, system); !opened) {
        say(err, PROGRAM + opened.reason());
        return 1;
    }
    const int last = book.last_record_number();
    // A reader needs nothing more of the phone book: it lets go of it before
    // it writes anything, so that an output nobody reads never holds up a
    // running qlkp's save.
    if (!writing) book.close_phone_book();
    if (const auto room = check_room(checked, last); !room) {
        say(err, room.reason());
        if (options.skip)
            leave_out_beyond(phonebook::MAX_RECORD_NUMBER - last, checked);
        else
            checked.problems = true;
    }
    if (checked.problems) {
        say(err, PROGRAM + std::string("nothing was added to ") + phone_book_path);
        return 1;
    }

    if (options.dry_run) {
        for (const phonebook::RecordSlot& slot : checked.slots) out << text_line_of(exported_entry(0, slot));
        report("Would add", checked, phone_book_path, last, out);
        return 0;
    }
    if (const auto appended = book.append_records(checked.slots); !appended) {
        say(err, PROGRAM + std::string("nothing was added to ") + phone_book_path + ": " + appended.reason());
        return 1;
    }
    report("Added", checked, phone_book_path, last, out);
    return 0;
}

}  // namespace qlkp::exchange
