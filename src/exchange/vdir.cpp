// Writing a vdir: compare, write whole files by rename, remove stale cards
// by their exact names.
#include "exchange/vdir.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <set>

#include "exchange/held_signals.h"
#include "exchange/uid.h"
#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"
#include "phonebook/file_replacement.h"
#include "phonebook/record_layout.h"

namespace qlkp::exchange {

namespace {

// Writing and removal both build names with this suffix, so a card just written is found again in
// the set of names to keep.
constexpr std::string_view CARD_SUFFIX = ".vcf";

Failure failure_at(const std::string& path, int error)
{
    return failure(path + ": " + phonebook::system_reason(error));
}

// Whether the regular file at path holds exactly content; never through a
// link, and never waiting on a pipe.
bool holds_exactly(const phonebook::SystemCalls& system, const std::string& path, std::string_view content)
{
    // O_NOFOLLOW makes the open fail on a symbolic link, which then counts as different content
    // and leads to a replacement.
    phonebook::FileDescriptor fd(
        system.open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    struct stat status {};
    if (!fd.is_open() || system.fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
    std::string bytes;
    // One byte more than content is asked for, so a longer file that merely starts with content
    // compares unequal: for 200 bytes, up to 201 are read.
    return phonebook::read_at(system, fd.get(), bytes, content.size() + 1, 0) && bytes == content;
}

// Succeeds only when the state file is known to be absent. lstat does not follow links, so even a
// dangling link of that name stops the export.
Outcome check_not_synced(const phonebook::SystemCalls& system, const std::string& dir)
{
    const std::string state = dir + "/" + std::string(SYNC_STATE_FILE);
    struct stat status {};
    if (system.lstat(state.c_str(), &status) == 0)
        return failure(dir + ": qlkp-sync keeps this directory in step with a phone book (it holds " +
                       std::string(SYNC_STATE_FILE) + "); run qlkp-sync " + dir + " instead of qlkp-export --vdir");
    if (errno != ENOENT) return failure_at(state, errno);
    return {};
}

// Tries the name of each possible record number instead of listing the directory, so a file whose
// name uid_of does not yield for this prefix is never touched. Returns how many were removed; the
// first error ends the walk, with earlier removals standing.
Result<int> remove_stale_cards(const phonebook::SystemCalls& system, const std::string& dir,
                               std::string_view uid_prefix, const std::set<std::string>& written)
{
    int removed = 0;
    for (phonebook::RecordNumber n = 1; n <= phonebook::MAX_RECORD_NUMBER; ++n) {
        const std::string name = uid_of(uid_prefix, n) + std::string(CARD_SUFFIX);
        if (written.contains(name)) continue;
        const std::string path = dir + "/" + name;
        struct stat status {};
        if (system.lstat(path.c_str(), &status) != 0) {
            if (errno == ENOENT) continue;
            return failure_at(path, errno);
        }
        // For a link, unlink removes the link itself and not its target.
        if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) continue;  // not a card this program wrote
        if (system.unlink(path.c_str()) != 0) return failure_at(path, errno);
        ++removed;
    }
    return removed;
}

}  // namespace

// Both directory checks come before the first write, so a refused directory keeps its cards as
// they were. A failure later on leaves the cards already replaced in place.
Result<VdirSummary> write_vdir(const phonebook::SystemCalls& system, const std::string& dir,
                               const std::vector<VdirCard>& cards, std::string_view uid_prefix, bool remove_stale)
{
    if (system.mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failure_at(dir, errno);
    if (const auto private_directory = phonebook::check_private_directory(system, dir); !private_directory)
        return private_directory.failure();
    if (const auto not_synced = check_not_synced(system, dir); !not_synced) return not_synced.failure();

    VdirSummary summary;
    std::set<std::string> names;
    for (const VdirCard& card : cards) {
        const std::string name = card.uid + std::string(CARD_SUFFIX);
        // Entered before the comparison, so that unchanged cards are also spared by the removal.
        names.insert(name);
        const std::string path = dir + "/" + name;
        if (holds_exactly(system, path, card.content)) {
            ++summary.unchanged;
            continue;
        }
        const HeldSignals held;
        if (const auto replaced = phonebook::replace_file(system, path, card.content); !replaced)
            return replaced.failure();
        ++summary.written;
    }
    // Runs only once all cards are in place. With no cards given, names is empty and every card
    // file under uid_prefix goes.
    if (remove_stale) {
        const auto removed = remove_stale_cards(system, dir, uid_prefix, names);
        if (!removed) return removed.failure();
        summary.removed = *removed;
        // The added "/." makes dir itself the parent directory of the path.
        if (summary.removed > 0) phonebook::sync_directory_of(system, dir + "/.");
    }
    return summary;
}

}  // namespace qlkp::exchange
