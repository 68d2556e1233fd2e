// A vdir: one .vcf file per card, named after its UID, kept in step with
// the phone book by qlkp-export --vdir.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::exchange {

// What the name of each card's file ends with.
inline constexpr std::string_view CARD_FILE_SUFFIX = ".vcf";

// The sync state of a vdir that qlkp-sync keeps in step with a phone book;
// not a .vcf file, so the programs that read the vdir's cards pass it by.
inline constexpr std::string_view SYNC_STATE_FILE = ".qlkp-sync-state";

struct VdirCard {
    std::string uid;
    std::string content;
};

struct VdirSummary {
    int written = 0;
    int unchanged = 0;
    int removed = 0;
};

// Writes each card to DIR/UID.vcf unless that file already holds it, each
// one whole under a new temporary name in DIR and then renamed into place,
// with the ending signals held back meanwhile. With remove_stale, removes
// the cards of this phone book's other records (exactly the names
// uid_prefix-N.vcf for the record numbers N a phone book can have) that
// are not among them; every other file is left alone. DIR is made (mode
// 0700) when missing; one that is not its owner's alone, or that holds a
// sync state, is refused, and so is one that qlkp-sync keeps. DIR is
// locked meanwhile, against another qlkp-export and qlkp-sync, and every
// file is reached through the directory held open.
Result<VdirSummary> write_vdir(const phonebook::SystemCalls& system, const std::string& dir,
                               const std::vector<VdirCard>& cards, std::string_view uid_prefix, bool remove_stale);

}  // namespace qlkp::exchange
