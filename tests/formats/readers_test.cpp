// Tests of the vCard and CSV readers: one sample for each dialect against
// the entries it gives, the problems of malformed inputs, and cut-off or
// garbled inputs read without a crash.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "formats/csv_reader.h"
#include "formats/entry_reader.h"
#include "formats/vcard_reader.h"
#include "support/exchange_samples.h"

namespace qlkp::exchange {
namespace {

using Fields = std::array<std::string, 3>;

// Leaves out the line numbers, so that expected entries can be written as plain texts. The order
// of the entries is kept and is part of what the tests compare.
std::vector<Fields> fields_of(const ReadResult& result)
{
    std::vector<Fields> fields;
    for (const ImportedEntry& entry : result.entries) fields.push_back(entry.fields);
    return fields;
}

// One sample with the reader it is meant for. The number skipped is checked apart from the
// problems, because input can be passed over without being an error.
struct DialectCase {
    const char* sample;
    std::function<ReadResult(std::string_view)> read;
    std::vector<Fields> entries;
    int skipped;
};

TEST(Readers, EachDialectGivesItsEntries)
{
    // The ß of "Straße" ends its own literal because a hex escape takes in all the hex digits that
    // follow, and "e" is one. Where a sample has no name of a person, the organisation or single
    // name stands in the last name and the first name is empty. The blanks around " Ann " are data
    // and are kept.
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
        {"web-contacts.csv",
         read_csv,
         {{"John Quinlan", "Public", "+1 555 0111"},
          {"Maria", "Lopez", "+34 600 000 001"},
          {"", "Pipes & Co", "555 0500"}},
         0},
    };
    for (const DialectCase& c : cases) {
        SCOPED_TRACE(c.sample);
        const ReadResult result = c.read(testing::sample(c.sample));
        // Each problem is reported as a failure with its line, and the comparison below still
        // runs, so a broken sample shows both its messages and its entries.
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
    ASSERT_EQ(csv.entries.size(), 3u);
    EXPECT_EQ(csv.entries[2].lines[LAST_NAME], 5);
}

// The message is a part of the expected text, enough to tell which problem it is, so the wording
// around it may change.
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
        // A fatal assertion leaves this helper at once: a wrong count keeps the next lines from
        // reading an element that isn't there, but also ends the cases after it.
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
        {"Email,Notes\nann@example.org,555\n", 1,
         "names no column that is read (First Name, Middle Name, Last Name, Name, Organization Name, Home Phone, "
         "Mobile Phone, and Phone N - Value with its Phone N - Label or Phone N - Type)"},
    };
    expect_one_problem_each(read_csv, cases);
}

using MakeReader = std::unique_ptr<EntryReader> (*)();

// Puts entries, the line of each field, problems and the skipped count into one string, so that
// one comparison covers the whole result. An entry looks like "Ann@2|Lee@2|555@2|".
std::string summary_of(const ReadResult& result)
{
    std::string text;
    for (const ImportedEntry& entry : result.entries) {
        for (std::size_t i = 0; i < 3; ++i) text += entry.fields[i] + "@" + std::to_string(entry.lines[i]) + "|";
        text += "\n";
    }
    for (const InputProblem& problem : result.problems)
        text += std::to_string(problem.line) + ": " + problem.message + "\n";
    return text + "skipped " + std::to_string(result.skipped);
}

// Every sample cut short at every byte, and with bytes flipped, is read to
// the end, the same whether it comes whole or in blocks of any size, with
// every line it names inside the input.
TEST(Readers, CutAndGarbledInputsReadTheSameInBlocksOfAnySize)
{
    // The lambda returns nothing, which the fatal assertions inside it require.
    const auto expect_sound = [](std::string_view input) {
        // An upper bound, not the exact number: line feeds and carriage returns are counted apart,
        // since a cut or a flipped byte can leave either alone. "a\r\nb" gives 3 though it has 2
        // lines.
        const int lines = 1 + static_cast<int>(std::count(input.begin(), input.end(), '\n') +
                                               std::count(input.begin(), input.end(), '\r'));
        // Both readers get each input, so a CSV reader must also come through a card, and a vCard
        // reader through a table.
        for (const MakeReader make : {make_vcard_reader, make_csv_reader}) {
            // One byte more than the input brings it in a single block, and keeps the block size
            // above zero when the input is empty.
            const ReadResult whole = read_in_blocks(*make(), input, input.size() + 1);
            // A new reader is made for each run, so nothing left from one run can reach the next.
            // Blocks of 1 to 7 bytes put the seams inside line ends, escapes and UTF-8 characters,
            // where a reader has to remember what it has seen.
            for (const std::size_t block : {1U, 2U, 3U, 7U})
                ASSERT_EQ(summary_of(read_in_blocks(*make(), input, block)), summary_of(whole));
            for (const InputProblem& problem : whole.problems) {
                EXPECT_GE(problem.line, 1);
                EXPECT_LE(problem.line, lines);
            }
            for (const ImportedEntry& entry : whole.entries) {
                for (const int line : entry.lines) EXPECT_TRUE(line >= 1 && line <= lines) << line;
            }
        }
    };
    for (const char* name : {"phone-3.0.vcf", "phone-2.1.vcf", "address-book-4.0.vcf", "own-export.csv", "google.csv",
                             "web-contacts.csv", "semicolons.csv"}) {
        SCOPED_TRACE(name);
        const std::string text = testing::sample(name);
        // The plain functions have to agree with the readers fed one byte at a time, for the
        // reader that fits the sample and for the one that doesn't.
        EXPECT_EQ(summary_of(read_vcards(text)), summary_of(read_in_blocks(*make_vcard_reader(), text, 1)));
        EXPECT_EQ(summary_of(read_csv(text)), summary_of(read_in_blocks(*make_csv_reader(), text, 1)));
        // The prefixes start with the empty input and grow by 5 bytes, so cuts fall in the middle
        // of names, quotes and parameters as well as between lines.
        for (std::size_t size = 0; size <= text.size(); size += 5)
            expect_sound(std::string_view(text).substr(0, size));
        std::string garbled = text;
        // The XOR changes the byte whatever it was and sets the top bit of an ASCII one: "A",
        // 0x41, becomes 0xE4, and a line feed, 0x0A, becomes 0xAF. This breaks both the UTF-8 and
        // the line structure.
        for (std::size_t i = 0; i < garbled.size(); i += 7) garbled[i] = static_cast<char>(garbled[i] ^ 0xA5);
        expect_sound(garbled);
    }
}

TEST(Readers, NamesAreTakenAsAPersonsOrAnOrganisationsCardMeansThem)
{
    // A comma within a component of N becomes one blank, and the blanks around it go: "Smith ,
    // Jones" gives "Smith Jones". Without a comma nothing is trimmed, so "  Leading" keeps its
    // two. FN is split at its last blank for a person, but kept whole as the last name when it
    // equals the organisation or when KIND says org. The units after ORG's first semicolon are
    // left out.
    const std::pair<std::string, Fields> cases[] = {
        {"N:Smith;Anne, Marie;;;", {"Anne Marie", "Smith", ""}},
        {"N:Smith , Jones;Anne ,Marie, Eve;Lou;;", {"Anne Marie Eve Lou", "Smith Jones", ""}},
        {"N:Blanks;  Leading;;;", {"  Leading", "Blanks", ""}},
        {"FN:ACME Ltd\nORG:ACME Ltd;Sales", {"", "ACME Ltd", ""}},
        {"FN:Anne Smith\nORG:ACME Ltd", {"Anne", "Smith", ""}},
        {"KIND:org\nFN:Pipes and Co", {"", "Pipes and Co", ""}},
        {"ORG:ACME Ltd;Sales", {"", "ACME Ltd", ""}},
    };
    for (const auto& [properties, fields] : cases) {
        SCOPED_TRACE(properties);
        const ReadResult result = read_vcards("BEGIN:VCARD\nVERSION:3.0\n" + properties + "\nEND:VCARD\n");
        // The message after << is evaluated only on failure, when the list has a first element to
        // show.
        ASSERT_EQ(result.problems.size(), 0u) << result.problems[0].message;
        EXPECT_EQ(fields_of(result), std::vector<Fields>{fields});
    }
}

TEST(Readers, ACsvWithOnlyAWholeNameColumnSplitsItAsACardsFn)
{
    // The last word is taken as the last name: "Anne Marie Smith" gives "Anne Marie" and "Smith".
    // A single word such as "Cher" goes to the last name, leaving the first empty.
    for (const char* heading : {"Name", "Full Name", "Display Name"}) {
        SCOPED_TRACE(heading);
        const ReadResult result = read_csv(std::string(heading) + ",Home Phone\nAnne Marie Smith,555\nCher,1\n");
        EXPECT_EQ(result.problems.size(), 0u);
        EXPECT_EQ(fields_of(result), (std::vector<Fields>{{"Anne Marie", "Smith", "555"}, {"", "Cher", "1"}}));
    }
    // Columns for the parts win over the whole name even when they differ: the entry is "Ann", not
    // the "Anne" of the first column.
    const ReadResult both = read_csv("Name,First Name,Last Name\nAnne Smith,Ann,Smith\n");
    EXPECT_EQ(fields_of(both), (std::vector<Fields>{{"Ann", "Smith", ""}}));
}

// The headings address books write, old and new: which name and which
// number of a row make the entry.
TEST(Readers, CsvHeadingsGiveTheEntrysFields)
{
    // A label and its value belong together by the number in their headings, not by standing side
    // by side: "Phone 2 - Label" says nothing about "Phone 1 - Value", which then counts as an
    // unlabelled number. The order is Home, then a mobile, then the first number, with a leading
    // "* " on a label ignored. Of several numbers joined by " ::: " the first is taken. The
    // organisation is used only when both name fields are empty, so "Ann" alone keeps it out.
    const std::pair<const char*, Fields> cases[] = {
        // The Home-labelled number wins, wherever it stands; then the mobile.
        {"Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\nAnn Lee,Work,1,Home,2\n",
         {"Ann", "Lee", "2"}},
        {"Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Value\nAnn Lee,Work,1,* Home,2\n",
         {"Ann", "Lee", "2"}},
        {"Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\nAnn Lee,Work,1,Mobile,2\n",
         {"Ann", "Lee", "2"}},
        {"Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label,Phone 2 - Value\nAnn Lee,Work,1,Other,2\n",
         {"Ann", "Lee", "1"}},
        {"Name,Phone 1 - Label,Phone 1 - Value\nAnn Lee,Home,2 ::: 3\n", {"Ann", "Lee", "2"}},
        // A label whose value column is missing names no number.
        {"Name,Phone 1 - Label,Phone 1 - Value,Phone 2 - Label\nAnn Lee,Work,1,Home\n", {"Ann", "Lee", "1"}},
        {"Name,Phone 1 - Type,Phone 1 - Value,Phone 2 - Type,Phone 2 - Label\nAnn Lee,Work,1,Home,Home\n",
         {"Ann", "Lee", "1"}},
        {"Name,Phone 2 - Label,Phone 1 - Value\nAnn Lee,Home,2\n", {"Ann", "Lee", "2"}},
        // A column of its own: Home Phone first, Mobile Phone without one.
        {"First Name,Mobile Phone,Home Phone\nAnn,1,2\n", {"Ann", "", "2"}},
        {"First Name,Mobile Phone,Home Phone\nAnn,1,\n", {"Ann", "", "1"}},
        {"First Name,Mobile Phone,Phone 1 - Label,Phone 1 - Value\nAnn,1,Home,2\n", {"Ann", "", "2"}},
        {"First Name,Phone 1 - Label,Phone 1 - Value,Mobile Phone\nAnn,Work,1,3\n", {"Ann", "", "3"}},
        // Middle names join the first name.
        {"First Name,Middle Name,Last Name\nJohn,Quinlan Q,Public\n", {"John Quinlan Q", "Public", ""}},
        {"Given Name,Additional Name,Family Name\n,Quinlan,Public\n", {"Quinlan", "Public", ""}},
        // An organisation's row is named after it, as its card is.
        {"First Name,Last Name,Organization Name\n,,Acme Hardware\n", {"", "Acme Hardware", ""}},
        {"First Name,Last Name,Organization Name\nAnn,,Acme Hardware\n", {"Ann", "", ""}},
        {"Organization Name,Phone 1 - Label,Phone 1 - Value\nAcme,Work,555\n", {"", "Acme", "555"}},
    };
    // Each text has one heading row and one data row, so exactly one entry is expected; an
    // additional one fails the comparison.
    for (const auto& [text, fields] : cases) {
        SCOPED_TRACE(text);
        const ReadResult result = read_csv(text);
        for (const InputProblem& problem : result.problems) ADD_FAILURE() << problem.line << ": " << problem.message;
        EXPECT_EQ(fields_of(result), std::vector<Fields>{fields});
    }
}

// What is kept of a card or a row is bounded: a value longer than any field
// is a problem only where it would be a field, and a PHOTO or a column the
// phone book does not hold is passed over, however long.
TEST(Readers, ValuesBeyondWhatIsKeptAreProblemsOnlyWhereTheyWouldBeFields)
{
    // With the limit at 4096 bytes this is 12288, too long even if a reader counts a little
    // loosely.
    const std::string huge(3 * MAX_KEPT_VALUE, 'x');
    // The photo goes on over a folded line, so the length must be bounded across the fold too. The
    // first TEL is too long as well but gives no problem, since the home number after it is the
    // one that fills the field.
    const ReadResult photo = read_vcards("BEGIN:VCARD\nFN:Ann Lee\nPHOTO;ENCODING=b:" + huge + "\n " + huge +
                                         "\nNOTE:" + huge + "\nTEL:5" + huge + "\nTEL;TYPE=HOME:555\nEND:VCARD\n");
    EXPECT_EQ(photo.problems.size(), 0u);
    EXPECT_EQ(fields_of(photo), (std::vector<Fields>{{"Ann", "Lee", "555"}}));

    // The long part is N's fifth component, after the names. It must not cost the entry its first
    // and last name.
    const ReadResult n = read_vcards("BEGIN:VCARD\nN:Lee;Ann;;;" + huge + "\nEND:VCARD\n");
    EXPECT_EQ(fields_of(n), (std::vector<Fields>{{"Ann", "Lee", ""}}));
    // Here FN is the one source of a name, so the value would be a field and its length is a
    // problem.
    const ReadResult fn = read_vcards("BEGIN:VCARD\nFN:" + huge + "\nEND:VCARD\n");
    ASSERT_EQ(fn.problems.size(), 1u);
    EXPECT_EQ(fn.problems[0].line, 2);
    EXPECT_NE(fn.problems[0].message.find("the FN value is longer than 4096 bytes"), std::string::npos);
    // The message must not repeat the value, which would put all 12288 bytes in front of the user.
    EXPECT_LT(fn.problems[0].message.size(), 100u);

    // Commas alone make many empty fields instead of one long one: 12288 commas part 12289 fields.
    const std::string commas(3 * MAX_KEPT_VALUE, ',');
    // The long column is tried in quotes and bare, with a wanted column after it, to show that the
    // reader finds the end of the field in either form and goes on counting columns correctly.
    const ReadResult wide = read_csv("First Name,Notes,Home Phone\nAnn,\"" + huge + "\",555\nBob," + huge + ",1\n");
    EXPECT_EQ(wide.problems.size(), 0u);
    EXPECT_EQ(fields_of(wide), (std::vector<Fields>{{"Ann", "", "555"}, {"Bob", "", "1"}}));
    const ReadResult long_name = read_csv("First Name\n" + huge + "\nAnn\n" + commas + "\n");
    ASSERT_EQ(long_name.problems.size(), 2u);
    EXPECT_EQ(long_name.problems[0].line, 2);
    EXPECT_NE(long_name.problems[0].message.find("longer than 4096 bytes"), std::string::npos);
    EXPECT_EQ(long_name.problems[1].line, 4);
    EXPECT_NE(long_name.problems[1].message.find("12289 fields where the heading row has 1"), std::string::npos);
    EXPECT_EQ(fields_of(long_name), (std::vector<Fields>{{"Ann", "", ""}}));
}

}  // namespace
}  // namespace qlkp::exchange
