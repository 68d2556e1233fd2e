// qlkp-export and qlkp-sync with a failing read at each read of a run, and
// with a read that stops short: a failed read of the phone book stops the
// run with the reason and nothing written; any other read leaves the result
// as it is without the fault, or refuses it. Never are blank records taken
// for the phone book's.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "programs/programs.h"
#include "support/faulty_system.h"
#include "support/phone_book_fixture.h"
#include "support/sync_fixture.h"

namespace qlkp::exchange {
namespace {

namespace fs = std::filesystem;
using testing::FaultySystem;
using testing::read_bytes;
using testing::ReadFault;
using testing::write_bytes;

constexpr ReadFault READ_FAULTS[] = {ReadFault::IO_ERROR, ReadFault::SHORT};

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& directory)
{
    std::map<std::string, std::string> files;
    for (const auto& item : fs::directory_iterator(directory))
        files[item.path().filename().string()] = read_bytes(item.path().string());
    return files;
}

// The files with each card's REV line, the time of its writing, left out.
std::map<std::string, std::string> without_revisions(std::map<std::string, std::string> files)
{
    for (auto& [name, bytes] : files) {
        const std::size_t rev = bytes.find("\r\nREV:");
        if (rev != std::string::npos) bytes.erase(rev, bytes.find("\r\n", rev + 2) - rev);
    }
    return files;
}

void put_back(const std::string& directory, const std::map<std::string, std::string>& files)
{
    for (const auto& item : fs::directory_iterator(directory)) fs::remove_all(item.path());
    for (const auto& [name, bytes] : files) write_bytes(directory + "/" + name, bytes);
}

class ExportReadFailure : public testing::SyncFixture {
protected:
    void SetUp() override
    {
        write_book({{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}, {"Cy", "Oz", "3"}});
        ExportOptions to_vdir;
        to_vdir.vdir = vdir;
        ASSERT_EQ(export_with(to_vdir, phonebook::real_system_calls()).status, 0);
        // A changed record, so that an export has a card to write.
        write_book({{"Ann", "Lee", "1"}, {"Bob", "Ray", "9"}, {"Cy", "Oz", "3"}});
    }

    Ran export_with(const ExportOptions& options, const phonebook::SystemCalls& system)
    {
        std::ostringstream out, err;
        const int status = run_export(options, book, out, err, system);
        return {status, out.str(), err.str()};
    }
};

TEST_F(ExportReadFailure, AFailedReadOfThePhoneBookWritesNothingInAnyFormat)
{
    struct Case {
        const char* name;
        Format format;
        bool to_vdir;
    };
    const Case cases[] = {
        {"vCard", Format::VCARD, false},
        {"CSV", Format::CSV, false},
        {"text", Format::TEXT, false},
        {"vdir", Format::VCARD, true},
    };
    const auto vdir_before = files_in(vdir);
    for (const Case& c : cases) {
        ExportOptions options;
        options.format = c.format;
        if (c.to_vdir) options.vdir = vdir;
        FaultySystem counting;
        counting.arm_read(-1, ReadFault::NONE);
        const Ran clean = export_with(options, counting);
        ASSERT_EQ(clean.status, 0) << c.name << ": " << clean.err;
        const auto vdir_clean = files_in(vdir);
        const std::vector<std::string> reads = counting.reads();
        ASSERT_FALSE(reads.empty());
        for (std::size_t step = 0; step < reads.size(); ++step) {
            for (const ReadFault fault : READ_FAULTS) {
                SCOPED_TRACE(std::string(c.name) + ", " + read_fault_name(fault) + " at read " + std::to_string(step) +
                             " of " + reads[step]);
                put_back(vdir, vdir_before);
                FaultySystem system;
                system.arm_read(static_cast<int>(step), fault);
                const Ran ran = export_with(options, system);
                if (reads[step] == book) {
                    EXPECT_EQ(ran.status, 1);
                    EXPECT_EQ(ran.out, "");
                    EXPECT_NE(ran.err.find(book), std::string::npos) << ran.err;
                    EXPECT_EQ(files_in(vdir), vdir_before);
                } else if (ran.status == 0) {
                    // A card that cannot be compared is written again.
                    EXPECT_EQ(files_in(vdir), vdir_clean);
                }
            }
        }
        put_back(vdir, vdir_before);
    }
}

class SyncReadFailure : public testing::SyncFixture {};

TEST_F(SyncReadFailure, AFailedReadStopsTheRunOrLeavesItsResultWhole)
{
    write_book({{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}, {"Cy", "Oz", "3"}});
    ASSERT_EQ(sync().status, 0);
    write_book({{"Ann", "Lee", "1"}, {"Bob", "Ray", "9"}, {"Cy", "Oz", "3"}});
    const std::string book_before = read_bytes(book);
    const auto vdir_before = files_in(vdir);

    FaultySystem counting;
    counting.arm_read(-1, ReadFault::NONE);
    const auto clean = sync({}, counting);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const auto vdir_clean = files_in(vdir);
    const std::vector<std::string> reads = counting.reads();
    ASSERT_NE(std::find(reads.begin(), reads.end(), book), reads.end());

    for (std::size_t step = 0; step < reads.size(); ++step) {
        for (const ReadFault fault : READ_FAULTS) {
            SCOPED_TRACE(std::string(read_fault_name(fault)) + " at read " + std::to_string(step) + " of " +
                         reads[step]);
            write_bytes(book, book_before);
            put_back(vdir, vdir_before);
            FaultySystem system;
            system.arm_read(static_cast<int>(step), fault);
            const auto ran = sync({}, system);
            if (reads[step] == book) {
                EXPECT_NE(ran.status, 0);
                EXPECT_NE(ran.err.find(book), std::string::npos) << ran.err;
                EXPECT_EQ(read_bytes(book), book_before);
                EXPECT_EQ(files_in(vdir), vdir_before);
                continue;
            }
            // A card or the state that cannot be read: no card goes, no
            // record is blanked, and a run that ends well did what it does
            // without the fault.
            for (const auto& [name, bytes] : vdir_before) EXPECT_TRUE(fs::exists(card_path(name))) << name;
            EXPECT_EQ(read_bytes(book), book_before);
            if (ran.status == 0) {
                EXPECT_EQ(without_revisions(files_in(vdir)), without_revisions(vdir_clean));
            }
        }
    }
}

}  // namespace
}  // namespace qlkp::exchange
