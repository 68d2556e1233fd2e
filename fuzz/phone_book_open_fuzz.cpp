// Fuzzing the opening of a phone book from any bytes, with or without a save
// journal beside it: every record of what opens is read, one is saved, and
// the next opening must find it.
// Links: qlkp_phonebook
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "phonebook/header_record.h"
#include "phonebook/phone_book_file.h"
#include "phonebook/save_journal.h"

namespace {

using namespace qlkp::phonebook;

// One directory for the whole run, made on the first input and removed
// when the run ends.
class ScratchDirectory {
public:
    ScratchDirectory()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlkp-fuzz-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        path_ = pattern;
    }
    ~ScratchDirectory()
    {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

const std::string& scratch_directory()
{
    static const ScratchDirectory directory;
    return directory.path();
}

void write_file(const std::string& path, std::string_view bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::size_t file_size(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::size_t>(size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0 || size > 40000) return 0;
    const std::string path = scratch_directory() + "/" + DATA_FILE_NAME;
    const std::string journal = journal_path_for(path);
    // The first byte: with a journal or not, and where the input is split
    // between the data file and the journal.
    const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::size_t split = (data[0] & 1) ? input.size() * (data[0] >> 1) / 128 : input.size();
    std::filesystem::remove(journal);
    write_file(path, input.substr(0, split));
    if (split < input.size()) write_file(journal, input.substr(split));
    static_cast<void>(parse_journal(input.substr(split)));

    PhoneBookFile book;
    if (!book.open_phone_book(path)) return 0;
    const RecordNumber last = book.last_record_number();
    if (last < 0 || last > MAX_RECORD_NUMBER) std::abort();
    if (std::filesystem::exists(journal)) std::abort();  // rolled back or thrown away, never left
    for (RecordNumber n = 1; n <= last; ++n) {
        book.load_record(n);
        book.read_row(n, n % PAGE_ROWS);
    }

    const RecordNumber saved = last < MAX_RECORD_NUMBER ? static_cast<RecordNumber>(last + 1) : last;
    book.clear_form_buffers();
    book.form_buffers()[0][0] = 'Z';
    if (!book.save_record(saved)) return 0;
    if (book.last_record_number() != saved) std::abort();
    book.close_phone_book();

    PhoneBookFile again;
    if (!again.open_phone_book(path) || again.last_record_number() != saved) std::abort();
    if (file_size(path) < static_cast<std::size_t>(slot_offset(saved) + RECORD_SIZE)) std::abort();
    again.load_record(saved);
    if (std::string(again.form_buffers()[0].data()) != "Z") std::abort();
    return 0;
}
