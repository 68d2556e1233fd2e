// The save journal: what a save is about to write and what it overwrites,
// kept in a file beside the phone book until the save is wholly on the disk,
// so that a save cut short anywhere can be rolled back; and the data file it
// belongs to, as it stood, so that it is never rolled back over any other
// file or state.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "phonebook/record_layout.h"
#include "phonebook/result.h"

namespace qlkp::phonebook {

// No save writes at or beyond this offset: the header slot and the slots of
// MAX_RECORD_NUMBER records.
inline constexpr std::size_t PHONE_BOOK_BYTES = static_cast<std::size_t>(MAX_RECORD_NUMBER + 1) * RECORD_SIZE;

// The largest journal this program writes, with room to spare: a save of a
// whole phone book's slots, old and new, and the words around them.
inline constexpr std::size_t JOURNAL_SIZE_LIMIT = 128 * 1024;

// One write of a save as its journal keeps it: the bytes the save puts at
// the offset, and the bytes they overwrite below the file's old length (as
// many as lie below it, none for a write beyond it).
struct SavedRegion {
    off_t offset = 0;
    std::string old_bytes;
    std::string new_bytes;
    friend bool operator==(const SavedRegion&, const SavedRegion&) = default;
};

// The data file a journal was written for, as it stood before the save: the
// file itself (device and inode), its length, and a check sum of its bytes
// as far as a phone book reaches (PHONE_BOOK_BYTES).
struct DataFileTie {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    off_t size = 0;
    std::uint64_t contents_check = 0;
    friend bool operator==(const DataFileTie&, const DataFileTie&) = default;
};

// All a rollback needs, and all that tells the file as the save may have
// left it: the file before the save, and every write with the bytes it
// overwrites.
struct JournalContents {
    DataFileTie file;
    std::vector<SavedRegion> regions;
    friend bool operator==(const JournalContents&, const JournalContents&) = default;
};

// The data file's length once the whole save is written.
off_t size_after(const JournalContents& journal);

// The data file as it stands now.
struct DataFileState {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    off_t size = 0;
    std::string first_bytes;  // its first PHONE_BOOK_BYTES bytes, or all of a shorter file
    uid_t owner = 0;
    mode_t permissions = 0;
    gid_t group = 0;
};

// One write of a save: bytes to put at an offset of the data file.
struct FileWrite {
    off_t offset = 0;
    std::string bytes;
};

// The journal's name is the data file's with this after it.
inline constexpr std::string_view JOURNAL_SUFFIX = "-journal";

// The journal that sits beside the data file at data_path.
std::string journal_path_for(const std::string& data_path);

// What a journal written now would say of the data file.
DataFileTie tie_of(const DataFileState& data);

// The journal of a save of these writes, all below PHONE_BOOK_BYTES and none
// over another, to the data file as it stands: each write, and the bytes it
// overwrites below the file's length.
JournalContents journal_for(const DataFileState& data, const std::vector<FileWrite>& writes);

// The journal file's bytes, ending in a check sum over all before it.
std::string journal_bytes(const JournalContents& contents);
// Any text with the check sum line that ends a journal after it.
std::string with_check_sum(std::string_view body);

// The contents of a whole journal; a failure, with what is wrong, for
// anything else, a journal cut short by a crash included.
Result<JournalContents> parse_journal(std::string_view bytes);

// What a file found at the journal's name is, judged by its bytes and the
// data file beside it.
enum class JournalKind {
    CUT_SHORT,              // nothing, or the beginning of this file's journal: the data file was never touched
    WHOLE,                  // a save of this file cut short, the file as the save left it: to be rolled back
    OF_AN_EARLIER_VERSION,  // written by an earlier qlkp, in a form this one does not roll back
    OF_ANOTHER_FILE,        // names another data file
    OF_AN_EARLIER_STATE,    // of this file, which has changed since the save: a rollback would undo later changes
    NOT_A_JOURNAL,          // nothing this program writes
};

struct JournalJudgement {
    JournalKind kind = JournalKind::NOT_A_JOURNAL;
    JournalContents contents;  // for WHOLE
    std::string reason;        // why it is not rolled back, worded for the user
};

// A journal is rolled back only when it names this data file and the file
// stands as the save left it at some point: every byte that the save writes
// still old or already new (a write torn anywhere), the file no shorter
// than before and no longer than after the save, anything beyond its old
// length written by the save or zeros, and every other byte as before, so
// that rolling it back gives exactly the bytes it was written for. A later
// state of the file, however much of it the save's bytes still match, is
// not rolled back.
JournalJudgement judge_journal(std::string_view bytes, const DataFileState& data);

}  // namespace qlkp::phonebook
