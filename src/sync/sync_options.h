// What a run of qlkp-sync is asked to do: the phone book, the vdir, and
// which side wins where both changed.
#pragma once

#include <string>

namespace qlkp::exchange {

// Which side wins where both changed: none lists the conflict instead.
enum class Preference { NONE, PHONE_BOOK, VDIR };

struct SyncOptions {
    std::string file;
    bool dry_run = false;
    Preference preference = Preference::NONE;
    bool truncate = false;
    bool transliterate = false;
    std::string dir;
};

}  // namespace qlkp::exchange
