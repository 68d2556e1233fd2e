// Data files for tests: a fresh directory per test, files written from
// bytes, and phone books made of named records.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace qlkp::testing {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "qlkp-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Entry {
    std::string first_name;
    std::string last_name;
    std::string phone;
};

inline std::string padded(const std::string& text, std::size_t width)
{
    std::string field = text.substr(0, width);
    field.resize(width, ' ');
    return field;
}

// One 65-byte slot, each field blank-filled to its width.
inline std::string slot_bytes(const Entry& entry)
{
    return padded(entry.first_name, 20) + padded(entry.last_name, 20) + padded(entry.phone, 25);
}

// The header as the program writes it for last record number n (n >= 1).
inline std::string header_for(int n)
{
    const std::string count = std::to_string(n);
    std::string header = std::to_string(count.size()) + count;
    header.resize(64, ' ');
    header.push_back(count.size() == 3 ? ' ' : '\0');
    return header;
}

// A whole phone book file holding these entries as records 1, 2, ...
inline std::string phone_book_bytes(const std::vector<Entry>& entries)
{
    std::string bytes = entries.empty() ? std::string("10") + std::string(62, ' ') + std::string(1, '\0')
                                        : header_for(static_cast<int>(entries.size()));
    for (const Entry& entry : entries) bytes += slot_bytes(entry);
    return bytes;
}

// The entries as record slots (phonebook::RecordSlot), for appending.
template <typename Slot>
std::vector<Slot> slots_of(const std::vector<Entry>& entries)
{
    std::vector<Slot> slots;
    for (const Entry& entry : entries) {
        const std::string bytes = slot_bytes(entry);
        Slot slot{};
        std::copy(bytes.begin(), bytes.end(), slot.begin());
        slots.push_back(slot);
    }
    return slots;
}

// What a refusal says of a lock that this test process holds itself:
// "in use by NAME (process PID)".
inline std::string in_use_by_this_process()
{
    std::string name = read_bytes("/proc/self/comm");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return "in use by " + name + " (process " + std::to_string(::getpid()) + ")";
}

// Entries named First1/Last1/555-0001 and on, for paging and scanning.
inline std::vector<Entry> numbered_entries(int count)
{
    std::vector<Entry> entries;
    for (int i = 1; i <= count; ++i)
        entries.push_back(
            {"First" + std::to_string(i), "Last" + std::to_string(i), "555-" + std::to_string(1000 + i)});
    return entries;
}

}  // namespace qlkp::testing
