// The phone book file: the one open data file with its lock, the last record
// number, and the form and page buffers that records are moved through.
// Nothing here draws on the screen; failures come back as texts for the user.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "phonebook/file_descriptor.h"
#include "phonebook/record_layout.h"
#include "phonebook/result.h"
#include "phonebook/save_journal.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// A record's slot with the record number it is to be saved as.
struct NumberedSlot {
    RecordNumber number = 0;
    RecordSlot slot{};
};

class PhoneBookFile {
public:
    // system: what the file layer reaches the disk through; tests put a
    // failing one in its place.
    explicit PhoneBookFile(const SystemCalls& system = real_system_calls()) : system_(&system) {}

    // Opens the data file at path for reading and writing, creating an
    // empty phone book when there is none, locks it for this run, rolls back
    // a save that a crash cut short, and reads the last record number. A
    // file that is not a phone book is refused. On failure nothing else is
    // changed on disk and the text says why, for the user ("cannot open
    // phone book PATH: REASON").
    Outcome open_phone_book(const std::string& path);
    // Opens an existing data file for reading only, sharing its lock with
    // other readers: refused while a qlkp has it open, and never created.
    Outcome open_phone_book_for_reading(const std::string& path);
    void close_phone_book();
    bool is_open() const { return fd_.is_open(); }
    // The path the phone book was opened by.
    const std::string& path() const { return path_; }

    RecordNumber last_record_number() const { return last_record_number_; }

    // Record access. Reads past the end of the file give blanks: a record
    // that is not there is an empty one.
    void read_record_fields(RecordNumber n);  // slot n, as stored, into the form buffers
    void load_record(RecordNumber n);         // the same, less trailing blanks
    void clear_form_buffer(int i);
    void clear_form_buffers();
    // Writes the form buffers into slot n, on the disk before it returns,
    // then empties them and, for a new record, raises the last record number
    // and rewrites the header. The save is atomic: on failure the buffers,
    // the last record number and the file stay as they were and the reason
    // comes back; a crash anywhere leaves the old record or the new one
    // whole, with the header to match.
    Outcome save_record(RecordNumber n);
    // Adds the slots as the records after the last, in order, with the
    // header that names them, as one atomic save: a crash on the way leaves
    // the phone book as it was. Refused, with nothing written,
    // when they do not all fit below MAX_RECORD_NUMBER; on a failure the
    // file is put back as it was and the reason comes back.
    Outcome append_records(const std::vector<RecordSlot>& slots);
    // Writes each slot as the record of its number (1 to MAX_RECORD_NUMBER,
    // in any order, none twice), and raises the last record number to the
    // highest of them when it lies beyond, as one atomic save: a crash on
    // the way leaves the phone book as it was or wholly saved. On a failure
    // the file is put back as it was and the reason comes back.
    Outcome write_records(const std::vector<NumberedSlot>& records);
    void clear_page_buffer();              // the name fields of every row
    void read_row(RecordNumber n, int r);  // slot n, as stored, into page row r
    // Reads slots first to first + count - 1 in one read; the record
    // accesses above take them from there until a record is saved.
    void read_ahead(RecordNumber first, int count);
    RecordSlot slot(RecordNumber n) const;  // slot n as stored: read ahead, or read now

    FormBuffers& form_buffers() { return form_buffers_; }
    const FormBuffers& form_buffers() const { return form_buffers_; }
    const PageBuffer& page_buffer() const { return page_buffer_; }

private:
    std::optional<std::string> lock_regular_file(int lock);
    std::optional<std::string> open_data_file(bool& created);
    std::optional<std::string> read_last_record_number();
    std::optional<std::string> create_empty_phone_book();
    RecordSlot read_slot(RecordNumber n) const;
    RecordSlot slot_from_form_buffers() const;

    // The journaled save: every write lands, in order and synced, or none.
    // Whole slots from record first on, and the header naming new_last when
    // given, written as one atomic save.
    std::optional<std::string> save_slots(RecordNumber first, std::string_view slots,
                                          std::optional<RecordNumber> new_last);
    std::optional<std::string> write_atomically(const std::vector<FileWrite>& writes);
    std::optional<std::string> old_contents(const std::vector<FileWrite>& writes, JournalContents& journal,
                                            mode_t& mode) const;
    std::optional<std::string> start_journal(const JournalContents& journal, mode_t mode, FileDescriptor& journal_fd);
    bool rewrite_journal(const JournalContents& journal, FileDescriptor& journal_fd);
    std::optional<std::string> apply_writes(const std::vector<FileWrite>& writes);
    std::optional<std::string> retire_journal(FileDescriptor& journal_fd);
    std::optional<std::string> restore(const JournalContents& journal);
    void roll_back(const JournalContents& journal);
    std::optional<std::string> settle_unfinished_save();
    std::optional<std::string> recover_from_journal();
    bool unfinished_save_on_disk() const;
    std::optional<std::string> read_journal(int flags, FileDescriptor& journal_fd, std::string& bytes,
                                            bool& missing) const;
    std::string journal_path() const { return journal_path_for(path_); }

    const SystemCalls* system_;
    FileDescriptor fd_;
    std::string path_;
    RecordNumber last_record_number_ = 0;
    // A save whose rollback could not be finished: it is finished before
    // anything else is written.
    std::optional<JournalContents> unfinished_save_;
    bool read_only_ = false;
    FormBuffers form_buffers_{};
    PageBuffer page_buffer_{};
    std::vector<RecordSlot> read_ahead_;
    RecordNumber read_ahead_first_ = 0;
};

}  // namespace qlkp::phonebook
