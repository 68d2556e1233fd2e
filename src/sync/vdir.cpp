// Writing a vdir: compare, write whole files by rename, remove stale cards
// by their exact names, all in the directory held open and locked.
#include "sync/vdir.h"

#include <sys/stat.h>

#include <set>

#include "phonebook/record_layout.h"
#include "sync/held_signals.h"
#include "sync/uid.h"
#include "sync/vdir_directory.h"

namespace qlkp::exchange {

namespace {

// Whether the regular file of that name holds exactly content; never
// through a link, and never waiting on a pipe.
bool holds_exactly(const VdirDirectory& vdir, const std::string& name, std::string_view content)
{
    const auto bytes = vdir.read(name, static_cast<off_t>(content.size()));
    return bytes && *bytes && **bytes == content;
}

Outcome check_not_synced(const VdirDirectory& vdir)
{
    const auto state = vdir.type_of(SYNC_STATE_FILE);
    if (!state) return state.failure();
    if (*state)
        return failure(vdir.path() + ": qlkp-sync keeps this directory in step with a phone book (it holds " +
                       std::string(SYNC_STATE_FILE) + "); run qlkp-sync " + vdir.path() +
                       " instead of qlkp-export --vdir");
    return {};
}

// Whether name is the card of one of this phone book's records, as this
// program names them.
bool is_own_card_name(std::string_view uid_prefix, std::string_view name)
{
    for (phonebook::RecordNumber n = 1; n <= phonebook::MAX_RECORD_NUMBER; ++n) {
        if (name == uid_of(uid_prefix, n) + std::string(CARD_FILE_SUFFIX)) return true;
    }
    return false;
}

Result<int> remove_stale_cards(const VdirDirectory& vdir, std::string_view uid_prefix,
                               const std::set<std::string>& written)
{
    int removed = 0;
    for (phonebook::RecordNumber n = 1; n <= phonebook::MAX_RECORD_NUMBER; ++n) {
        const std::string name = uid_of(uid_prefix, n) + std::string(CARD_FILE_SUFFIX);
        if (written.contains(name)) continue;
        const auto type = vdir.type_of(name);
        if (!type) return type.failure();
        if (!*type || (**type != S_IFREG && **type != S_IFLNK)) continue;  // not a card this program wrote
        if (const auto gone = vdir.remove(name); !gone) return gone.failure();
        ++removed;
    }
    return removed;
}

}  // namespace

Result<VdirSummary> write_vdir(const phonebook::SystemCalls& system, const std::string& dir,
                               const std::vector<VdirCard>& cards, std::string_view uid_prefix, bool remove_stale)
{
    const auto vdir = VdirDirectory::open_locked(system, dir, true);
    if (!vdir) return vdir.failure();
    if (const auto not_synced = check_not_synced(*vdir); !not_synced) return not_synced.failure();
    // What a write cut short left of this phone book's cards, and of no
    // other program's files.
    const auto own = [&](std::string_view name) { return is_own_card_name(uid_prefix, name); };
    if (const auto cleared = vdir->remove_leftovers(own); !cleared) return cleared.failure();

    VdirSummary summary;
    std::set<std::string> names;
    for (const VdirCard& card : cards) {
        const std::string name = card.uid + std::string(CARD_FILE_SUFFIX);
        names.insert(name);
        if (holds_exactly(*vdir, name, card.content)) {
            ++summary.unchanged;
            continue;
        }
        const HeldSignals held;
        if (const auto replaced = vdir->replace(name, card.content); !replaced) return replaced.failure();
        ++summary.written;
    }
    if (remove_stale) {
        const auto removed = remove_stale_cards(*vdir, uid_prefix, names);
        if (!removed) return removed.failure();
        summary.removed = *removed;
        if (summary.removed > 0) {
            if (const auto synced = vdir->sync(); !synced) return synced.failure();
        }
    }
    return summary;
}

}  // namespace qlkp::exchange
