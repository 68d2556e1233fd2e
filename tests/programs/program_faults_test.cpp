// qlkp-import and qlkp-export with each of their calls that open, read,
// write or rename failing in turn: the run ends with status 1 and says so,
// and the phone book and the output are either as before or as a clean run
// leaves them, never half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "programs/programs.h"
#include "support/faulty_system.h"
#include "support/phone_book_fixture.h"

namespace qlkp::exchange {
namespace {

using testing::Entry;
using testing::Fault;
using testing::FaultySystem;
using testing::phone_book_bytes;
using testing::read_bytes;
using testing::ReadFault;
using testing::write_bytes;

struct Ran {
    int status;
    std::string out;
    std::string err;
};

// Two records, so the two entries imported from the CSV file become records 3 and 4.
const std::vector<Entry> BOOK = {{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}};

// Every file of a directory by name, with its bytes.
std::map<std::string, std::string> files_in(const std::string& directory)
{
    // Two of these maps are equal only if both the names and the bytes agree, so one comparison
    // covers a missing card, an extra file and a changed card.
    std::map<std::string, std::string> files;
    for (const auto& item : std::filesystem::directory_iterator(directory))
        files[item.path().filename().string()] = read_bytes(item.path().string());
    return files;
}

class ProgramFaults : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string book = dir.file("QLKP10.DAT");
    std::string input = dir.file("contacts.csv");
    std::string output = dir.file("out.txt");
    const std::string before = phone_book_bytes(BOOK);

    ProgramFaults()
    {
        // The member initialisers have run before this body does, so the paths and the phone
        // book's bytes are ready to use.
        write_bytes(book, before);
        write_bytes(input, "First Name,Last Name,Home Phone\nCy,Oz,3\nDee,Ng,4\n");
    }

    Ran import_with(const phonebook::SystemCalls& system)
    {
        ImportOptions options;
        options.inputs = {input};
        std::istringstream in;
        std::ostringstream out, err;
        const int status = run_import(options, book, false, in, out, err, system);
        return {status, out.str(), err.str()};
    }

    Ran export_with(const phonebook::SystemCalls& system, const std::string& vdir = "")
    {
        ExportOptions options;
        // Each run has one destination: with a vdir the output name is left empty and the format
        // is vCard, without one the text goes to out.txt.
        options.format = vdir.empty() ? Format::TEXT : Format::VCARD;
        options.output = vdir.empty() ? output : "";
        options.vdir = vdir;
        std::ostringstream out, err;
        const int status = run_export(options, book, out, err, system);
        return {status, out.str(), err.str()};
    }
};

TEST_F(ProgramFaults, ImportWithAFailedCallAddsAllOrNothing)
{
    // A first run with no fault armed records the calls the program makes. The loops below take
    // their length from these lists and then fail one call per run, so a call added to the program
    // later is covered without touching the test.
    FaultySystem counting;
    counting.arm(-1, Fault::NONE);
    counting.arm_read(-1, ReadFault::NONE);
    const Ran clean = import_with(counting);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string after = read_bytes(book);
    // The clean result is checked against bytes built independently, since the runs below are
    // compared with it.
    ASSERT_EQ(after, phone_book_bytes({BOOK[0], BOOK[1], {"Cy", "Oz", "3"}, {"Dee", "Ng", "4"}}));
    const std::vector<std::string> changes = counting.trace();
    const std::vector<std::string> reads = counting.reads();
    // Both files must be among the recorded reads, or the loop over reads could pass without ever
    // failing one of them.
    ASSERT_NE(std::find(reads.begin(), reads.end(), input), reads.end());
    ASSERT_NE(std::find(reads.begin(), reads.end(), book), reads.end());

    for (std::size_t step = 0; step < changes.size(); ++step) {
        SCOPED_TRACE("EIO at change " + std::to_string(step) + ", " + changes[step]);
        write_bytes(book, before);
        // A new system for each step starts its count again from the first call, and the phone
        // book is put back because an earlier step may have completed the import.
        FaultySystem system;
        system.arm(static_cast<int>(step), Fault::IO_ERROR);
        const Ran ran = import_with(system);
        // Some failed changes need not stop the import. It may then report success, but only with
        // all the entries in place.
        if (ran.status == 0) {
            EXPECT_EQ(read_bytes(book), after);
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("qlkp-import: "), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(book), before);
    }
    for (std::size_t step = 0; step < reads.size(); ++step) {
        SCOPED_TRACE("EIO at read " + std::to_string(step) + " of " + reads[step]);
        write_bytes(book, before);
        FaultySystem system;
        system.arm_read(static_cast<int>(step), ReadFault::IO_ERROR);
        const Ran ran = import_with(system);
        // Reads are held to more than changes: here no failed read may be passed over, and the
        // message has to name the file that could not be read.
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find(reads[step]), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(book), before);
    }
}

TEST_F(ProgramFaults, ExportWithAFailedCallLeavesTheOutputWholeOrAsItWas)
{
    // An older text has to be there, so that an output left as it was can be told from one that
    // was never made.
    write_bytes(output, "the text before\n");
    FaultySystem counting;
    counting.arm(-1, Fault::NONE);
    counting.arm_read(-1, ReadFault::NONE);
    const Ran clean = export_with(counting);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string written = read_bytes(output);
    ASSERT_NE(written.find("Lee, Ann"), std::string::npos) << written;
    const std::vector<std::string> changes = counting.trace();
    const std::vector<std::string> reads = counting.reads();
    ASSERT_FALSE(changes.empty());
    ASSERT_NE(std::find(reads.begin(), reads.end(), book), reads.end());

    for (std::size_t step = 0; step < changes.size(); ++step) {
        SCOPED_TRACE("EIO at change " + std::to_string(step) + ", " + changes[step]);
        write_bytes(output, "the text before\n");
        FaultySystem system;
        system.arm(static_cast<int>(step), Fault::IO_ERROR);
        const Ran ran = export_with(system);
        const std::string left = read_bytes(output);
        if (ran.status == 0) {
            EXPECT_EQ(left, written);
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_TRUE(ran.err.starts_with("qlkp-export: ")) << ran.err;
        // Either text will do even with status 1, since a call can fail once the new file is
        // already in place. A mixture or a shortened text will not.
        EXPECT_TRUE(left == "the text before\n" || left == written) << left;
        // The three are the phone book, contacts.csv and out.txt; a fourth would be a temporary
        // file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 3) << "a temporary file is left";
    }
    for (std::size_t step = 0; step < reads.size(); ++step) {
        SCOPED_TRACE("EIO at read " + std::to_string(step) + " of " + reads[step]);
        write_bytes(output, "the text before\n");
        FaultySystem system;
        system.arm_read(static_cast<int>(step), ReadFault::IO_ERROR);
        const Ran ran = export_with(system);
        // A read the phone book makes again, and gets, changes nothing.
        if (ran.status == 0) {
            EXPECT_EQ(read_bytes(output), written);
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_NE(ran.err.find(reads[step]), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(output), "the text before\n");
    }
    EXPECT_EQ(read_bytes(book), before);
}

// Each card of a vdir is written whole or left as it was, whichever call
// fails; the run says so with status 1.
TEST_F(ProgramFaults, ExportToAVdirWithAFailedCallLeavesEachCardWholeOrAsItWas)
{
    const std::string vdir = dir.file("contacts");
    ASSERT_EQ(export_with(phonebook::real_system_calls(), vdir).status, 0);
    const auto cards_before = files_in(vdir);
    // Both phones change, so both cards have to be written again and a fault can fall on either.
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "7"}, {"Bob", "Ray", "8"}}));
    FaultySystem counting;
    counting.arm(-1, Fault::NONE);
    counting.arm_read(-1, ReadFault::NONE);
    ASSERT_EQ(export_with(counting, vdir).status, 0);
    const auto cards_after = files_in(vdir);
    ASSERT_EQ(cards_after.size(), 2U);
    const std::vector<std::string> changes = counting.trace();
    const std::size_t read_count = counting.reads().size();

    int failed_runs = 0;
    // Counts the run as failed before any check, then compares the directory with the two known
    // states. The cards are judged one by one, so a run that stopped between them may leave one
    // new and the other old. An ASSERT in here leaves the lambda, not the test.
    const auto check_cards = [&](const Ran& ran) {
        const auto cards = files_in(vdir);
        failed_runs += ran.status == 0 ? 0 : 1;
        if (ran.status == 0) {
            EXPECT_EQ(cards, cards_after);
            return;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_TRUE(ran.err.starts_with("qlkp-export: ")) << ran.err;
        // Comes before the loop because at() throws on a name that neither state has.
        ASSERT_EQ(cards.size(), 2U) << "a temporary file is left, or a card is gone";
        for (const auto& [name, bytes] : cards)
            EXPECT_TRUE(bytes == cards_before.at(name) || bytes == cards_after.at(name)) << name << ": " << bytes;
    };
    for (std::size_t step = 0; step < changes.size(); ++step) {
        SCOPED_TRACE("EIO at change " + std::to_string(step) + ", " + changes[step]);
        // Both cards go back to their old bytes before each run. One already up to date would not
        // be written again, so the run would make fewer calls and the step might never be reached.
        for (const auto& [name, bytes] : cards_before) write_bytes(vdir + "/" + name, bytes);
        FaultySystem system;
        system.arm(static_cast<int>(step), Fault::IO_ERROR);
        check_cards(export_with(system, vdir));
    }
    for (std::size_t step = 0; step < read_count; ++step) {
        SCOPED_TRACE("EIO at read " + std::to_string(step));
        for (const auto& [name, bytes] : cards_before) write_bytes(vdir + "/" + name, bytes);
        FaultySystem system;
        system.arm_read(static_cast<int>(step), ReadFault::IO_ERROR);
        check_cards(export_with(system, vdir));
    }
    // A run with status 0 passes quietly, so without this the loops could succeed with no fault
    // ever having stopped an export.
    EXPECT_GT(failed_runs, 0);
}

}  // namespace
}  // namespace qlkp::exchange
