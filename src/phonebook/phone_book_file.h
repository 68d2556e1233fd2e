// The phone book file: the one open data file with its lock, the last record
// number, and the form and page buffers that records are moved through.
// Nothing here draws on the screen; failures come back as texts for the user.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "phonebook/file_descriptor.h"
#include "phonebook/record_layout.h"

namespace qlkp::phonebook {

class PhoneBookFile {
public:
    // Opens the data file at path for reading and writing, creating an
    // empty phone book when there is none, locks it for this run and reads
    // the last record number. On failure nothing is changed on disk and the
    // text says why, for the user ("cannot open phone book PATH: REASON").
    std::optional<std::string> open_phone_book(const std::string& path);
    // Opens an existing data file for reading only, sharing its lock with
    // other readers: refused while a qlkp has it open, and never created.
    std::optional<std::string> open_phone_book_for_reading(const std::string& path);
    void close_phone_book();
    bool is_open() const { return fd_.is_open(); }

    RecordNumber last_record_number() const { return last_record_number_; }

    // Record access. Reads past the end of the file give blanks: a record
    // that is not there is an empty one.
    void read_record_fields(RecordNumber n);  // slot n, as stored, into the form buffers
    void load_record(RecordNumber n);         // the same, less trailing blanks
    void clear_form_buffer(int i);
    void clear_form_buffers();
    // Writes the form buffers into slot n, on the disk before it returns,
    // then empties them and, for a new record, raises the last record number
    // and rewrites the header. On failure the buffers, the last record
    // number and the file stay as they were and the reason comes back.
    std::optional<std::string> save_record(RecordNumber n);
    // Adds the slots as the records after the last, in order: the new slots
    // are written and synced first, the header last, so that a crash on the
    // way leaves the phone book as it was. Refused, with nothing written,
    // when they do not all fit below MAX_RECORD_NUMBER; on a failure the
    // file is put back as it was and the reason comes back.
    std::optional<std::string> append_records(const std::vector<RecordSlot>& slots);
    void clear_page_buffer();                 // the name fields of every row
    void read_row(RecordNumber n, int r);     // slot n, as stored, into page row r
    // Reads slots first to first + count - 1 in one read; the record
    // accesses above take them from there until a record is saved.
    void read_ahead(RecordNumber first, int count);

    FormBuffers& form_buffers() { return form_buffers_; }
    const FormBuffers& form_buffers() const { return form_buffers_; }
    const PageBuffer& page_buffer() const { return page_buffer_; }

private:
    std::optional<std::string> read_last_record_number();
    std::optional<std::string> create_empty_phone_book();
    std::optional<std::string> write_header(RecordNumber n);
    std::optional<std::string> write_slot(RecordNumber n, const RecordSlot& slot);
    RecordSlot read_slot(RecordNumber n) const;
    RecordSlot slot_from_form_buffers() const;
    RecordSlot slot(RecordNumber n) const;  // read ahead, or read now

    FileDescriptor fd_;
    std::string path_;
    RecordNumber last_record_number_ = 0;
    FormBuffers form_buffers_{};
    PageBuffer page_buffer_{};
    std::vector<RecordSlot> read_ahead_;
    RecordNumber read_ahead_first_ = 0;
};

}  // namespace qlkp::phonebook
