// Tests of the vCard and CSV readers: one sample for each dialect against
// the entries it gives, the problems of malformed inputs, and cut-off or
// garbled inputs read without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "exchange/csv_reader.h"
#include "exchange/exchange_samples.h"
#include "exchange/vcard_reader.h"

namespace qlkp::exchange {
namespace {

using Fields = std::array<std::string, 3>;

// Drops the line numbers and keeps the order of the entries, so that a result can be compared with
// plain arrays of first name, last name and phone.
std::vector<Fields> fields_of(const ReadResult& result)
{
    std::vector<Fields> fields;
    for (const ImportedEntry& entry : result.entries) fields.push_back(entry.fields);
    return fields;
}

// One sample with the reader it is meant for. The std::function lets vCard and CSV cases share a
// table, and skipped is the count the reader must report beside the entries.
struct DialectCase {
    const char* sample;
    std::function<ReadResult(std::string_view)> read;
    std::vector<Fields> entries;
    int skipped;
};

TEST(Readers, EachDialectGivesItsEntries)
{
    // Text beyond ASCII is spelled as UTF-8 bytes. The literal holding \x9F is split before its
    // "e" because a hex escape takes in every hex digit that follows, and "e" is one.
    const DialectCase cases[] = {
        {"phone-3.0.vcf",
         read_vcards,
         {{"John Quincy", "Doe", "+1 555 0101"},
          {"Mary\\Ann", "O;Brien, Jr", "555 0200"},
          {"Bj\xC3\xB6rn",
           "Stra\xC3\x9F"
           "e",
           "030123"}},
         0},
        {"phone-2.1.vcf",
         read_vcards,
         {{"J\xC3\xBCrgen", "M\xC3\xBCller", "555 0301"},
          {"Anders Gustav", "\xC3\x85ngstr\xC3\xB6m", "+46 70 123 45 67"}},
         0},
        {"address-book-4.0.vcf",
         read_vcards,
         {{"Yuki", "Nakamura", "+81-3-1234-5678"},
          {"Grace Brewster", "Hopper", "+1-555-0401"},
          {"", "Pipes & Co", "5550500"}},
         1},
        {"fallbacks.vcf", read_vcards, {{"", "Acme Hardware", ""}, {"", "Cher", ""}}, 0},
        {"own-export.csv",
         read_csv,
         {{"John", "Doe", "555 0100"}, {"Mary, Jr", "O\"Brien", ""}, {" Ann ", "Smith", "+1 555"}},
         1},
        {"google.csv", read_csv, {{"John", "Doe", "+1 555 0101"}, {"Ann", "Lee", "555 0200"}}, 0},
        {"semicolons.csv", read_csv, {{"J\xC3\xBCrgen", "M\xC3\xBCller", "030 1234"}}, 0},
    };
    for (const DialectCase& c : cases) {
        SCOPED_TRACE(c.sample);
        const ReadResult result = c.read(testing::sample(c.sample));
        // Any problem is a failure here, even where entries are skipped. Each is reported with its
        // line, and the comparison below still runs.
        for (const InputProblem& problem : result.problems) ADD_FAILURE() << problem.line << ": " << problem.message;
        EXPECT_EQ(fields_of(result), c.entries);
        EXPECT_EQ(result.skipped, c.skipped);
    }
}

TEST(Readers, FieldsKeepTheLinesTheyCameFrom)
{
    const ReadResult result = read_vcards(testing::sample("phone-3.0.vcf"));
    ASSERT_EQ(result.entries.size(), 3u);
    EXPECT_EQ(result.entries[0].lines, (std::array<int, 3>{3, 3, 6}));
    EXPECT_EQ(result.entries[2].lines, (std::array<int, 3>{19, 19, 23}));
    const ReadResult csv = read_csv(testing::sample("own-export.csv"));
    // Stops the test before the index below could reach past the end of a shorter result.
    ASSERT_EQ(csv.entries.size(), 3u);
    EXPECT_EQ(csv.entries[2].lines[LAST_NAME], 5);
}

// The message is only a fragment to be found in the reported text, while the line, counted from 1,
// must match exactly.
struct ProblemCase {
    const char* input;
    int line;
    const char* message;
};

// Each input gives exactly one problem, at its line, saying what is wrong.
template <typename Reader, std::size_t N>
void expect_one_problem_each(Reader read, const ProblemCase (&cases)[N])
{
    for (const ProblemCase& c : cases) {
        SCOPED_TRACE(c.input);
        const ReadResult result = read(c.input);
        // Guards the index 0 below. A fatal assertion returns from this helper, so the cases after
        // a failing one are not tried.
        ASSERT_EQ(result.problems.size(), 1u);
        EXPECT_EQ(result.problems[0].line, c.line);
        EXPECT_NE(result.problems[0].message.find(c.message), std::string::npos) << result.problems[0].message;
    }
}

TEST(Readers, MalformedCardsAreProblemsAtTheirLine)
{
    const ProblemCase cases[] = {
        {"BEGIN:VCARD\nVERSION:3.0\nFN:No End\n", 1, "has no END:VCARD"},
        {"BEGIN:VCARD\nVERSION:3.0\nthis line has no colon\nEND:VCARD\n", 3, "has no colon"},
        {"FN:Loose\nBEGIN:VCARD\nFN:A\nEND:VCARD\n", 1, "outside a card"},
        {"BEGIN:VCARD\nN:M\xFC"
         "ller;J\nEND:VCARD\n",
         2, "not valid UTF-8"},
        {"BEGIN:VCARD\nN;ENCODING=QUOTED-PRINTABLE:M=ZZller\nEND:VCARD\n", 2, "quoted-printable"},
        {"BEGIN:VCARD\nN;CHARSET=KOI8-R:x\nEND:VCARD\n", 2, "KOI8-R"},
        {"BEGIN:VCARD\nFN:A\nTEL;ENCODING=b:NTU1\nEND:VCARD\n", 3, "encoding B"},
    };
    expect_one_problem_each(read_vcards, cases);
}

TEST(Readers, MalformedRowsAreProblemsAtTheirLine)
{
    const ProblemCase cases[] = {
        {"First Name,Last Name\nAnn,\"Lee\n", 2, "never closed"},
        {"First Name,Last Name\nAnn,\"Lee\"x\n", 2, "after the closing quote"},
        {"First Name,Last Name\nAnn,Le\"e\n", 2, "quote inside"},
        {"First Name,Last Name\n\"Multi\nline\",Lee,extra\n", 2, "3 fields"},
        {"First Name,Last Name\nAnn,Lee\nBob,M\xFCller\n", 3, "not valid UTF-8"},
        {"Email,Mobile\nann@example.org,555\n", 1, "names no first name"},
    };
    expect_one_problem_each(read_csv, cases);
}

// Every sample cut short at every byte, and with bytes flipped, is read
// to the end: entries or problems, never a crash.
TEST(Readers, CutAndGarbledInputsAreReadWithoutACrash)
{
    for (const char* name : {"phone-3.0.vcf", "phone-2.1.vcf", "address-book-4.0.vcf", "own-export.csv", "google.csv",
                             "semicolons.csv"}) {
        const std::string text = testing::sample(name);
        // The bounds take in both the empty input and the whole sample. Both readers get every
        // cut, so each also meets the other's format. The results are dropped, as only returning
        // matters.
        for (std::size_t size = 0; size <= text.size(); ++size) {
            read_vcards(std::string_view(text).substr(0, size));
            read_csv(std::string_view(text).substr(0, size));
        }
        std::string garbled = text;
        // Changes the bytes at 0, 7, 14 and so on. The mask flips four bits, the top one among
        // them, so an ASCII byte always leaves the ASCII range: '0', 0x30, becomes 0x95.
        for (std::size_t i = 0; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(garbled[i] ^ 0xA5);
        read_vcards(garbled);
        read_csv(garbled);
    }
}

}  // namespace
}  // namespace qlkp::exchange
