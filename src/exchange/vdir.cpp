// Writing a vdir: compare, write whole files by rename, remove stale cards.
#include "exchange/vdir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "phonebook/disk_io.h"
#include "phonebook/file_descriptor.h"

namespace qlkp::exchange {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view CARD_SUFFIX = ".vcf";

std::optional<std::string> contents_of(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string failure(const fs::path& path, int error) { return path.string() + ": " + std::strerror(error); }

// The whole file under a hidden name first, so that a reader never sees
// half a card.
std::optional<std::string> replace_file(const fs::path& path, std::string_view content)
{
    const fs::path temporary = path.parent_path() / ("." + path.filename().string() + ".new");
    phonebook::FileDescriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!fd.is_open()) return failure(temporary, errno);
    const phonebook::SystemCalls& system = phonebook::real_system_calls();
    if (!phonebook::write_all_at(system, fd.get(), content, 0) || !phonebook::sync_to_disk(system, fd.get())) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(temporary, error);
    }
    fd.reset();
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        return failure(path, error);
    }
    return std::nullopt;
}

bool is_card_of_this_book(const std::string& name, std::string_view uid_prefix)
{
    return name.size() > uid_prefix.size() + CARD_SUFFIX.size() && name.starts_with(uid_prefix) &&
           name[uid_prefix.size()] == '-' && name.ends_with(CARD_SUFFIX);
}

}  // namespace

std::optional<std::string> write_vdir(const std::string& dir, const std::vector<VdirCard>& cards,
                                      std::string_view uid_prefix, VdirSummary& summary)
{
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return failure(dir, errno);
    std::set<std::string> names;
    for (const VdirCard& card : cards) {
        const std::string name = card.uid + std::string(CARD_SUFFIX);
        names.insert(name);
        const fs::path path = fs::path(dir) / name;
        if (contents_of(path) == card.content) {
            ++summary.unchanged;
            continue;
        }
        if (auto problem = replace_file(path, card.content)) return problem;
        ++summary.written;
    }
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(dir, error)) {
        const std::string name = entry.path().filename().string();
        if (!is_card_of_this_book(name, uid_prefix) || names.contains(name)) continue;
        if (::unlink(entry.path().c_str()) != 0) return failure(entry.path(), errno);
        ++summary.removed;
    }
    if (error) return failure(dir, error.value());
    phonebook::FileDescriptor directory(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.is_open()) ::fsync(directory.get());
    return std::nullopt;
}

}  // namespace qlkp::exchange
