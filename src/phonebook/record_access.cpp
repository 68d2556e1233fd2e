// Record access: moving records between their slots and the form and page
// buffers.
#include "phonebook/phone_book_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "phonebook/disk_io.h"
#include "phonebook/header_record.h"

namespace qlkp::phonebook {

namespace {

// Copies a stored field into a buffer whose byte at the width stays zero.
template <std::size_t N>
void copy_field(const RecordSlot& slot, int field, std::array<char, N>& buffer)
{
    const auto first = slot.begin() + FIELD_OFFSETS[static_cast<std::size_t>(field)];
    std::copy_n(first, FIELD_WIDTHS[static_cast<std::size_t>(field)], buffer.begin());
}

void remove_trailing_blanks(FormBuffer& buffer)
{
    std::size_t length = ::strnlen(buffer.data(), buffer.size());
    while (length > 0 && buffer[length - 1] == FILL_BLANK) buffer[--length] = '\0';
}

}  // namespace

void PhoneBookFile::read_ahead(RecordNumber first, int count)
{
    RecordSlot blank;
    blank.fill(FILL_BLANK);
    read_ahead_.assign(static_cast<std::size_t>(std::max(count, 0)), blank);
    read_ahead_first_ = first;
    std::string bytes;
    // Past the end of the file the slots stay blank; when the read fails,
    // each record is read on its own, as without reading ahead.
    if (!fd_.is_open() || !read_at(*system_, fd_.get(), bytes, read_ahead_.size() * RECORD_SIZE, slot_offset(first))) {
        read_ahead_.clear();
        return;
    }
    for (std::size_t i = 0; i * RECORD_SIZE < bytes.size(); ++i)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * RECORD_SIZE),
                    std::min<std::size_t>(RECORD_SIZE, bytes.size() - i * RECORD_SIZE), read_ahead_[i].begin());
}

RecordSlot PhoneBookFile::slot(RecordNumber n) const
{
    const long index = static_cast<long>(n) - read_ahead_first_;
    if (index >= 0 && index < static_cast<long>(read_ahead_.size()))
        return read_ahead_[static_cast<std::size_t>(index)];
    return read_slot(n);
}

Result<std::vector<RecordSlot>> PhoneBookFile::read_all_records() const
{
    if (!fd_.is_open()) return failure("the phone book is not open");
    const auto cannot_read = [this](const std::string& reason) {
        return failure("cannot read the phone book " + path_ + ": " + reason);
    };
    struct stat status {};
    if (system_->fstat(fd_.get(), &status) != 0) return cannot_read(system_reason(errno));
    const off_t first = slot_offset(1);
    const auto wanted = static_cast<std::size_t>(last_record_number_) * RECORD_SIZE;
    const auto stored = static_cast<std::size_t>(std::max<off_t>(status.st_size - first, 0));
    std::string bytes;
    if (!read_at(*system_, fd_.get(), bytes, wanted, first)) return cannot_read(system_reason(errno));
    if (bytes.size() < std::min(wanted, stored))
        return cannot_read("the reading stopped at record " + std::to_string(bytes.size() / RECORD_SIZE + 1) +
                           ", inside the file");
    RecordSlot blank;
    blank.fill(FILL_BLANK);
    std::vector<RecordSlot> records(static_cast<std::size_t>(last_record_number_), blank);
    for (std::size_t i = 0; i * RECORD_SIZE < bytes.size(); ++i)
        std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(i * RECORD_SIZE),
                    std::min<std::size_t>(RECORD_SIZE, bytes.size() - i * RECORD_SIZE), records[i].begin());
    return records;
}

void PhoneBookFile::read_record_fields(RecordNumber n)
{
    const RecordSlot slot = this->slot(n);
    for (int field = 0; field < FORM_FIELDS; ++field)
        copy_field(slot, field, form_buffers_[static_cast<std::size_t>(field)]);
}

void PhoneBookFile::load_record(RecordNumber n)
{
    read_record_fields(n);
    for (auto& buffer : form_buffers_) remove_trailing_blanks(buffer);
}

void PhoneBookFile::clear_form_buffer(int i) { form_buffers_.at(static_cast<std::size_t>(i)).fill('\0'); }

void PhoneBookFile::clear_form_buffers()
{
    for (int i = 0; i < FORM_FIELDS; ++i) clear_form_buffer(i);
}

// Each text filled with blanks to its field's width, without terminators.
RecordSlot PhoneBookFile::slot_from_form_buffers() const
{
    RecordSlot slot;
    slot.fill(FILL_BLANK);
    for (std::size_t field = 0; field < FORM_FIELDS; ++field) {
        const FormBuffer& buffer = form_buffers_[field];
        const auto width = static_cast<std::size_t>(FIELD_WIDTHS[field]);
        const std::size_t length = ::strnlen(buffer.data(), width);
        std::copy_n(buffer.begin(), length, slot.begin() + FIELD_OFFSETS[field]);
    }
    return slot;
}

Outcome PhoneBookFile::save_slots(RecordNumber first, std::string_view slots, std::optional<RecordNumber> new_last)
{
    struct stat before {};
    if (system_->fstat(fd_.get(), &before) != 0) return failure(system_reason(errno));
    // Slots between the end of a short file and the first one become empty
    // records, blanks as every saved field is, rather than a hole of zeros.
    const off_t offset = slot_offset(first);
    const off_t start = std::min(offset, std::max<off_t>(before.st_size, RECORD_SIZE));
    FileWrite records{start, std::string(static_cast<std::size_t>(offset - start), FILL_BLANK)};
    records.bytes.append(slots);
    // New records and the header that names them go to the disk as one save.
    std::vector<FileWrite> writes{records};
    if (new_last) writes.push_back(FileWrite{0, header_bytes(*new_last)});
    return write_atomically(writes);
}

Outcome PhoneBookFile::save_record(RecordNumber n)
{
    if (!fd_.is_open()) return failure("the phone book is not open");
    read_ahead_.clear();
    const RecordSlot slot = slot_from_form_buffers();
    const bool is_new = n > last_record_number_;
    if (auto saved = save_slots(n, {slot.data(), slot.size()}, is_new ? std::optional(n) : std::nullopt); !saved)
        return saved;
    if (is_new) last_record_number_ = n;
    clear_form_buffers();
    return {};
}

Outcome PhoneBookFile::write_records(const std::vector<NumberedSlot>& records)
{
    if (!fd_.is_open()) return failure("the phone book is not open");
    if (records.empty()) return {};
    RecordNumber highest = 0;
    RecordNumber lowest = MAX_RECORD_NUMBER;
    std::vector<bool> seen(MAX_RECORD_NUMBER + 1, false);
    for (const NumberedSlot& record : records) {
        if (record.number < 1 || record.number > MAX_RECORD_NUMBER)
            return failure("record " + std::to_string(record.number) + " lies outside the phone book");
        if (seen[static_cast<std::size_t>(record.number)])
            return failure("record " + std::to_string(record.number) + " is to be written twice");
        seen[static_cast<std::size_t>(record.number)] = true;
        highest = std::max(highest, record.number);
        lowest = std::min(lowest, record.number);
    }
    read_ahead_.clear();
    struct stat before {};
    if (system_->fstat(fd_.get(), &before) != 0) return failure(system_reason(errno));
    // One run of slots from the lowest record to the highest, the ones in
    // between as they stand, so that the journal holds one region however
    // many records change. Slots between the end of a short file and the
    // run's start become empty records, as a save past the end makes them.
    const off_t end = slot_offset(highest) + RECORD_SIZE;
    const off_t start = std::min(slot_offset(lowest), std::max<off_t>(before.st_size, RECORD_SIZE));
    std::string run;
    if (!read_at(*system_, fd_.get(), run, static_cast<std::size_t>(end - start), start))
        return failure(system_reason(errno));
    run.resize(static_cast<std::size_t>(end - start), FILL_BLANK);
    for (const NumberedSlot& record : records)
        std::copy(record.slot.begin(), record.slot.end(), run.begin() + (slot_offset(record.number) - start));
    std::vector<FileWrite> writes{FileWrite{start, std::move(run)}};
    const RecordNumber new_last = std::max(highest, last_record_number_);
    if (new_last > last_record_number_) writes.push_back(FileWrite{0, header_bytes(new_last)});
    if (auto saved = write_atomically(writes); !saved) return saved;
    last_record_number_ = new_last;
    return {};
}

void PhoneBookFile::clear_page_buffer()
{
    for (PageRow& row : page_buffer_) {
        std::fill_n(row.first_name.begin(), FIRST_NAME_WIDTH + 1, '\0');
        std::fill_n(row.last_name.begin(), LAST_NAME_WIDTH + 1, '\0');
    }
}

void PhoneBookFile::read_row(RecordNumber n, int r)
{
    const RecordSlot slot = this->slot(n);
    PageRow& row = page_buffer_.at(static_cast<std::size_t>(r));
    copy_field(slot, 0, row.first_name);
    copy_field(slot, 1, row.last_name);
    copy_field(slot, 2, row.phone);
}

}  // namespace qlkp::phonebook
