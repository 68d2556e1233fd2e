// The save journal: what a save is about to overwrite, kept in a file beside
// the phone book until the save is wholly on the disk, so that a save cut
// short anywhere can be rolled back.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlkp::phonebook {

// Bytes of the data file as they stood before a save.
struct SavedRegion {
    off_t offset = 0;
    std::string bytes;
    friend bool operator==(const SavedRegion&, const SavedRegion&) = default;
};

// All a rollback needs: the file's length and every byte the save may
// change below it.
struct JournalContents {
    off_t original_size = 0;
    std::vector<SavedRegion> regions;
    friend bool operator==(const JournalContents&, const JournalContents&) = default;
};

// One write of a save: bytes to put at an offset of the data file.
struct FileWrite {
    off_t offset = 0;
    std::string bytes;
};

// The journal that sits beside the data file at data_path.
std::string journal_path_for(const std::string& data_path);

// The journal file's bytes, ending in a check sum over all before it.
std::string journal_bytes(const JournalContents& contents);

// The contents of a whole journal; nullopt for anything else, a journal cut
// short by a crash included.
std::optional<JournalContents> parse_journal(std::string_view bytes);

// Whether the journal can belong to a data file of current_size bytes: a
// save only ever adds to a file, and saved regions lie inside its old length.
bool journal_fits(const JournalContents& contents, off_t current_size);

// The largest journal this program writes, with room to spare: a whole
// phone book's slots and the words around them.
inline constexpr std::size_t JOURNAL_SIZE_LIMIT = 64 * 1024;

}  // namespace qlkp::phonebook
