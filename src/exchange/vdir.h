// A vdir: one .vcf file per card, named after its UID, kept in step with
// the phone book.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qlkp::exchange {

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

// Writes each card to DIR/UID.vcf unless that file already holds it (each
// new file written whole under another name and then renamed into place),
// and removes the files of this phone book's earlier cards (names starting
// with uid_prefix) that are not among them. Other files are left alone.
// DIR is made when missing. The reason comes back on a failure.
std::optional<std::string> write_vdir(const std::string& dir, const std::vector<VdirCard>& cards,
                                      std::string_view uid_prefix, VdirSummary& summary);

}  // namespace qlkp::exchange
