// The phone book file: the one open data file with its lock, the last record
// number, and the form and page buffers that records are moved through.
// Nothing here draws on the screen; failures come back as an Outcome with a text for the user.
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

// How the system calls a kind of file in messages: "a directory", "a FIFO
// (a named pipe)", "a character device" and so on.
std::string kind_of_file(mode_t mode);

class PhoneBookFile {
public:
    // system: what the file layer reaches the disk through; tests put a
    // failing one in its place.
    explicit PhoneBookFile(const SystemCalls& system = real_system_calls()) : system_(&system) {}

    // Opens the data file at path for reading and writing, creating an
    // empty phone book when there is none (only ever as a new file), locks
    // it for this run, rolls back a save that a crash cut short, and reads
    // the last record number. A file that is not a phone book, not a
    // regular file, or owned by another user, is refused, and so is a
    // journal beside it that does not belong to it. On failure nothing else is changed on disk and the text
    // says why, for the user ("cannot open phone book PATH: REASON").
    Outcome open_phone_book(const std::string& path);
    // Opens an existing data file for reading only, beside a running qlkp
    // or another writer: the save lock is shared until it is closed, so
    // that no save is written meanwhile (one under way is waited for,
    // briefly). Refused while a save cut short waits to be rolled back, and
    // never created.
    Outcome open_phone_book_for_reading(const std::string& path);
    void close_phone_book();
    bool is_open() const { return fd_.is_open(); }
    // The path the phone book was opened by.
    const std::string& path() const { return path_; }
    // Once it is open: the data file's own path, every symbolic link at the
    // end of the path followed, and the journal beside it, which serves
    // every path that leads to the file.
    const std::string& file_path() const { return file_path_; }
    const std::string& journal_path() const { return journal_path_; }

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
    // Records 1 to the last record number as stored (record n at n - 1), in
    // one read. Slots past the end of the file are blank; a read that fails,
    // or that stops short inside the file, is a failure ("cannot read the
    // phone book PATH: REASON"), never a run of blank records.
    Result<std::vector<RecordSlot>> read_all_records() const;

    FormBuffers& form_buffers() { return form_buffers_; }
    const FormBuffers& form_buffers() const { return form_buffers_; }
    const PageBuffer& page_buffer() const { return page_buffer_; }

private:
    // The identity of a file on the disk.
    struct FileIdentity {
        dev_t device = 0;
        ino_t inode = 0;
    };
    // What stands at the journal's name, opened and read, when anything does.
    struct FoundJournal {
        bool present = false;
        FileIdentity identity;
        FileDescriptor fd;
        std::string bytes;
    };

    // How one attempt at opening ended, when it did not fail.
    enum class OpenAttempt { OPENED, NAME_CHANGED };
    // Which data file was opened.
    enum class DataFileOpened { EXISTING, CREATED };
    // Where the path leads, once the file is open.
    enum class OwnName { SETTLED, NO_LONGER_THE_FILE };

    Outcome open_by(const std::string& path, bool writing);
    Result<OpenAttempt> open_once(bool writing);
    Result<OpenAttempt> open_under_lock(bool writing, bool created);
    Result<DataFileOpened> open_data_file(bool writing);
    Outcome check_new_phone_book_name() const;
    Outcome check_own_file() const;
    Outcome check_regular_file() const;
    Outcome lock_regular_file(int lock);
    Outcome share_save_lock();
    Result<OwnName> settle_own_name();
    Outcome check_journal_name(const std::string& journal) const;
    Outcome initialise_new_phone_book();
    void remove_new_phone_book();
    Outcome read_last_record_number();
    RecordSlot read_slot(RecordNumber n) const;
    RecordSlot slot_from_form_buffers() const;
    Result<DataFileState> data_file_state() const;

    // The journaled save: every write lands, in order and synced, or none.
    // Whole slots from record first on, and the header naming new_last when
    // given, written as one atomic save.
    Outcome save_slots(RecordNumber first, std::string_view slots, std::optional<RecordNumber> new_last);
    Outcome write_atomically(const std::vector<FileWrite>& writes);
    Result<FileDescriptor> start_journal(const JournalContents& journal, mode_t mode);
    bool rewrite_journal(const JournalContents& journal, FileDescriptor& journal_fd);
    Outcome apply_writes(const std::vector<FileWrite>& writes);
    Outcome retire_journal(FileDescriptor& journal_fd);
    Outcome restore(const JournalContents& journal);
    void roll_back(const JournalContents& journal);
    Outcome settle_unfinished_save();
    void remove_journal(const FileIdentity& identity);
    Result<FoundJournal> find_journal(int flags) const;
    Outcome recover_from_journal();
    Outcome check_journal_for_reading() const;
    std::string cannot_use_journal(const std::string& why) const;

    const SystemCalls* system_;
    FileDescriptor fd_;
    std::string path_;
    std::string file_path_;
    std::string journal_path_;
    RecordNumber last_record_number_ = 0;
    // The journal this program made for the save under way, or for the one
    // whose rollback could not be finished: the only one it removes unasked.
    std::optional<FileIdentity> own_journal_;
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
