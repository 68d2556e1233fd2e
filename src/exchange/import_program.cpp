// qlkp-import: every input read and checked first, card by card or row by
// row as it streams in; then, only when nothing is wrong, the entries
// appended under the phone book's lock.
#include <filesystem>
#include <istream>
#include <ostream>

#include "exchange/entry_reader.h"
#include "exchange/export_formats.h"
#include "exchange/input_file.h"
#include "exchange/problem_wording.h"
#include "exchange/program_output.h"
#include "exchange/programs.h"
#include "exchange/record_conversion.h"
#include "exchange/text_tools.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/phone_book_location.h"

namespace qlkp::exchange {

namespace {

constexpr const char* PROGRAM = "qlkp-import: ";

// The format is told from the start of an input, read up to this many bytes.
constexpr std::size_t MAX_FORMAT_LOOK = 65536;
constexpr std::string_view CARD_BEGIN = "BEGIN:VCARD";

// What the inputs hold, as far as the phone book needs it: the slots while
// they could all fit, and where each entry that could be the first not to
// fit was read. Problems and changes are written out as they are found.
struct Checked {
    std::vector<phonebook::RecordSlot> slots;
    std::vector<std::string> lines_of_entries;  // "INPUT:LINE: " of each entry
    std::size_t entries = 0;
    bool problems = false;
    int skipped = 0;
};

std::string at(const std::string& input, int line) { return input + ":" + std::to_string(line) + ": "; }

// The text after a byte order mark and blank lines.
std::string_view start_of_content(std::string_view start)
{
    const std::size_t first = without_byte_order_mark(start).find_first_not_of(" \t\r\n");
    return first == std::string_view::npos ? std::string_view() : without_byte_order_mark(start).substr(first);
}

// Whether the start of an input shows its format already.
bool format_is_known(std::string_view start)
{
    if (start.size() < ByteOrderMarkFilter::BYTE_ORDER_MARK.size() &&
        ByteOrderMarkFilter::BYTE_ORDER_MARK.starts_with(start))
        return false;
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
        reader->read(start);
        check(reader->take());
        while (!ended) {
            const auto block = file.read_block();
            if (!block) return refuse(block.reason());
            ended = block->empty();
            reader->read(*block);
            check(reader->take());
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
    void problem(const InputProblem& found)
    {
        say(err_, problem_line(input_, found));
        checked_.problems = true;
    }

    void check(const ReadResult& read)
    {
        for (const InputProblem& found : read.problems) problem(found);
        checked_.skipped += read.skipped;
        const Conversion conversion = convert_entries(read.entries, {options_.truncate, options_.transliterate});
        for (const InputProblem& found : conversion.problems) problem(found);
        for (const InputProblem& change : conversion.changes) say(err_, problem_line(input_, change));
        for (std::size_t i = 0; i < read.entries.size(); ++i) {
            if (checked_.lines_of_entries.size() <= phonebook::MAX_RECORD_NUMBER)
                checked_.lines_of_entries.push_back(at(input_, read.entries[i].lines[FIRST_NAME]));
            if (i < conversion.slots.size() && checked_.slots.size() < phonebook::MAX_RECORD_NUMBER)
                checked_.slots.push_back(conversion.slots[i]);
            ++checked_.entries;
        }
    }

    const ImportOptions& options_;
    const std::string& input_;
    Checked& checked_;
    std::ostream& err_;
};

// The phone book as it stands, for the record numbers and the room: opened
// to add to it, or only read (and never made) for a dry run and for a
// check that has already failed.
phonebook::Outcome open_book(phonebook::PhoneBookFile& book, const std::string& path, bool writing,
                             bool create_directories)
{
    if (writing) {
        if (create_directories) {
            if (auto made = phonebook::create_private_directories_for(path); !made) return made;
        }
        return book.open_phone_book(path);
    }
    std::error_code ignored;
    if (!std::filesystem::exists(path, ignored)) return {};  // an empty phone book to be
    return book.open_phone_book_for_reading(path);
}

// Whether the entries fit after the last record; the problem says how many do.
phonebook::Outcome check_room(const Checked& checked, int last_record_number)
{
    const auto room = static_cast<std::size_t>(phonebook::MAX_RECORD_NUMBER - last_record_number);
    if (checked.entries <= room) return {};
    const std::size_t beyond = checked.entries - room;
    if (room == 0)
        return phonebook::failure(checked.lines_of_entries.front() + "the phone book is full (it holds " +
                                  std::to_string(phonebook::MAX_RECORD_NUMBER) + " records); no entry can be added");
    return phonebook::failure(checked.lines_of_entries[room] + "only " + std::to_string(room) +
                              " more entries fit in the phone book (it holds " + std::to_string(last_record_number) +
                              " of " + std::to_string(phonebook::MAX_RECORD_NUMBER) +
                              " records); this entry and the " + std::to_string(beyond - 1) + " after it do not");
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

}  // namespace

Format format_of(std::string_view input)
{
    return starts_with_ignoring_case(start_of_content(input), CARD_BEGIN) ? Format::VCARD : Format::CSV;
}

int run_import(const ImportOptions& options, const std::string& phone_book_path, bool create_directories,
               std::istream& in, std::ostream& out, std::ostream& err)
{
    Checked checked;
    for (const std::string& input : options.inputs) {
        InputCheck check(options, input, checked, err);
        auto file = InputFile::open(input, in);
        if (!file)
            check.refuse(file.reason());
        else
            check.read(*file);
    }

    const bool writing = !checked.problems && !options.dry_run && checked.entries <= phonebook::MAX_RECORD_NUMBER;
    phonebook::PhoneBookFile book;
    if (const auto opened = open_book(book, phone_book_path, writing, create_directories); !opened) {
        say(err, PROGRAM + opened.reason());
        return 1;
    }
    const int last = book.last_record_number();
    if (const auto room = check_room(checked, last); !room) {
        say(err, room.reason());
        checked.problems = true;
    }
    if (checked.problems) {
        say(err, PROGRAM + std::string("nothing was added to ") + phone_book_path);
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
        say(err, PROGRAM + std::string("nothing was added to ") + phone_book_path + ": " + appended.reason());
        return 1;
    }
    report_added("Added", count, phone_book_path, last, out);
    report_skipped(checked.skipped, out);
    return 0;
}

}  // namespace qlkp::exchange
