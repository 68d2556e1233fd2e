// qlkp-import and qlkp-export with each of their calls that open, read,
// write or rename failing in turn: the run ends with status 1 and says so,
// and the phone book and the output are either as before or as a clean run
// leaves them, never half-way.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "exchange/programs.h"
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

// What one in-process run leaves to check: its exit status and all it wrote to the two streams.
struct Ran {
    int status;
    std::string out;
    std::string err;
};

// The records in the phone book before each run, as first name, last name and phone. The import
// test expects these two first, followed by the two rows of the CSV input.
const std::vector<Entry> BOOK = {{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}};

// Each test gets its own fixture object and so its own directory. The members are initialised in
// the order they are declared, so dir has to stay ahead of the paths made from it.
class ProgramFaults : public ::testing::Test {
protected:
    testing::TempDir dir;
    std::string book = dir.file("QLKP10.DAT");
    std::string input = dir.file("contacts.csv");
    std::string output = dir.file("out.txt");
    const std::string before = phone_book_bytes(BOOK);

    ProgramFaults()
    {
        write_bytes(book, before);
        write_bytes(input, "First Name,Last Name,Home Phone\nCy,Oz,3\nDee,Ng,4\n");
    }

    // Runs the import against the phone book with the given system calls. The input stream is
    // empty, so anything read from it would meet its end at once.
    Ran import_with(const phonebook::SystemCalls& system)
    {
        ImportOptions options;
        options.inputs = {input};
        std::istringstream in;
        std::ostringstream out, err;
        const int status = run_import(options, book, false, in, out, err, system);
        return {status, out.str(), err.str()};
    }

    // Runs the export as text into the output file rather than the stream, so that the calls that
    // write and replace a file are among those made to fail.
    Ran export_with(const phonebook::SystemCalls& system)
    {
        ExportOptions options;
        options.format = Format::TEXT;
        options.output = output;
        std::ostringstream out, err;
        const int status = run_export(options, book, out, err, system);
        return {status, out.str(), err.str()};
    }
};

// A clean run first lists the calls made, then the import is repeated once per listed call with
// that call failing. The list positions serve as the step numbers: a list of three gives runs with
// steps 0, 1 and 2.
TEST_F(ProgramFaults, ImportWithAFailedCallAddsAllOrNothing)
{
    FaultySystem counting;
    counting.arm(-1, Fault::NONE);
    counting.arm_read(-1, ReadFault::NONE);
    const Ran clean = import_with(counting);
    ASSERT_EQ(clean.status, 0) << clean.err;
    const std::string after = read_bytes(book);
    // Pins down the clean result, since the loop below accepts it as the only other valid state of
    // the book.
    ASSERT_EQ(after, phone_book_bytes({BOOK[0], BOOK[1], {"Cy", "Oz", "3"}, {"Dee", "Ng", "4"}}));
    const std::vector<std::string> changes = counting.trace();
    const std::vector<std::string> reads = counting.reads();
    // The loops run over these lists, so a file missing here would go untested without any failure
    // to show it.
    ASSERT_NE(std::find(reads.begin(), reads.end(), input), reads.end());
    ASSERT_NE(std::find(reads.begin(), reads.end(), book), reads.end());

    for (std::size_t step = 0; step < changes.size(); ++step) {
        SCOPED_TRACE("EIO at change " + std::to_string(step) + ", " + changes[step]);
        // Puts the two-entry book back, because an earlier step that ended with status 0 has left
        // four entries in it.
        write_bytes(book, before);
        FaultySystem system;
        system.arm(static_cast<int>(step), Fault::IO_ERROR);
        const Ran ran = import_with(system);
        // A failed change need not fail the run, but status 0 is accepted only with the complete
        // import in the book.
        if (ran.status == 0) {
            EXPECT_EQ(read_bytes(book), after);
            continue;
        }
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find("qlkp-import: "), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(book), before);
    }
    // Stricter than the loop over changes: no failed read may end in status 0, and the message
    // must name the file that could not be read.
    for (std::size_t step = 0; step < reads.size(); ++step) {
        SCOPED_TRACE("EIO at read " + std::to_string(step) + " of " + reads[step]);
        write_bytes(book, before);
        FaultySystem system;
        system.arm_read(static_cast<int>(step), ReadFault::IO_ERROR);
        const Ran ran = import_with(system);
        EXPECT_EQ(ran.status, 1);
        EXPECT_EQ(ran.out, "");
        EXPECT_NE(ran.err.find(reads[step]), std::string::npos) << ran.err;
        EXPECT_EQ(read_bytes(book), before);
    }
}

TEST_F(ProgramFaults, ExportWithAFailedCallLeavesTheOutputWholeOrAsItWas)
{
    // The output exists beforehand, so each run replaces a file and a failed one has an old text
    // to keep.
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
        // Either text may stand when status 1 is reported, because the failing call can come after
        // the new text is in place. A mixture or a shortened text matches neither.
        EXPECT_TRUE(left == "the text before\n" || left == written) << left;
        // The three files are the phone book, the CSV input and the output. A leftover temporary
        // file would make four.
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
        // Unlike a failed change, a failed read that ends the run must leave the old text, not the
        // new one.
        EXPECT_EQ(read_bytes(output), "the text before\n");
    }
    // Neither loop rewrites the book, so one check at the end covers all the export runs.
    EXPECT_EQ(read_bytes(book), before);
}

}  // namespace
}  // namespace qlkp::exchange
