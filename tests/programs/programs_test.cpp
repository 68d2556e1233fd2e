// Tests of qlkp-import and qlkp-export as their mains run them: the round
// trip, the refusals that leave the phone book byte-identical, the options,
// and the vdir.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>

#include "phonebook/phone_book_file.h"
#include "programs/programs.h"
#include "programs/sync_program.h"
#include "support/exchange_samples.h"

namespace qlkp::exchange {
namespace {

using testing::Entry;
using testing::phone_book_bytes;
using testing::read_bytes;
using testing::write_bytes;

// Inside this namespace the name hides qlkp::Outcome, which is why SaveOnFirstWrite below writes
// that one out in full.
struct Outcome {
    int status;
    std::string out;
    std::string err;
};

class Programs : public ::testing::Test {
protected:
    testing::TempDir dir;
    // Only the path is set here. Each test writes the phone book it needs, and several rely on its
    // absence to show that a refused import made none.
    std::string book = dir.file("QLKP10.DAT");

    Outcome import(const ImportOptions& options, const std::string& stdin_text = "")
    {
        std::istringstream in(stdin_text);
        std::ostringstream out, err;
        const int status = run_import(options, book, false, in, out, err);
        return {status, out.str(), err.str()};
    }

    Outcome import_text(const std::string& text, ImportOptions options = {})
    {
        options.inputs = {"-"};
        return import(options, text);
    }

    Outcome export_book(const ExportOptions& options, const std::string& path = "")
    {
        std::ostringstream out, err;
        const int status = run_export(options, path.empty() ? book : path, out, err);
        return {status, out.str(), err.str()};
    }
};

ExportOptions format(Format f)
{
    ExportOptions options;
    options.format = f;
    return options;
}

// Every kind of text a record can hold: the code page's letters and
// drawing characters, the characters the formats escape or quote, full
// widths, leading blanks, and fields left empty.
std::vector<Entry> varied_entries()
{
    // The bytes above 0x7F are code page 437, as the records store them: 0x81 is the u with an
    // umlaut. "Stra\xE1" and "e" are separate literals because a hex escape takes in each hex
    // digit that follows, and \xE1e would be one number too large for a char. The third entry
    // fills its fields exactly, with 20, 20 and 25 characters.
    std::vector<Entry> entries = {
        {"J\x81rgen", "M\x81ller", "+49 30 1234567"},
        {"Mary, Jr", "O'Brien; \"Esq\"", "555\\0100"},
        {"Twenty characters ok", "ExactlyTwentyLetters", "1234567890123456789012345"},
        {"", "Cher", ""},
        {"Prince", "", "555"},
        {"", "", "555 0000 only a phone"},
        {"  Leading", "Blanks", "  42"},
        {"\xC9\xCD\xBB box", "\x7F house \xFE", "\xAB\xBB"},
        {"\xE0\xE1\xE2 Greek",
         "Stra\xE1"
         "e",
         "#,;:\\"},
    };
    // With the 9 entries above this makes 150, the count that the round trip expects in the
    // import's message.
    for (const Entry& e : testing::numbered_entries(141)) entries.push_back(e);
    return entries;
}

TEST(UnexpectedFailure, IsOneLineAndStatus1)
{
    std::ostringstream err;
    EXPECT_EQ(run_saying_failures(
                  "qlkp-import", [] { return 0; }, err),
              0);
    // The lambda has to name its return type, since a body that only throws would be deduced as
    // void. The message is compared once after both calls, which also shows that the successful
    // call wrote nothing.
    EXPECT_EQ(run_saying_failures(
                  "qlkp-import", []() -> int { throw std::bad_alloc(); }, err),
              1);
    EXPECT_EQ(err.str(), "qlkp-import: std::bad_alloc\n");
}

TEST_F(Programs, VcardAndCsvRoundTripsGiveTheSameBytes)
{
    const std::string original = phone_book_bytes(varied_entries());
    // The export reads one file and the import fills another, so the comparison cannot succeed
    // merely because the phone book was left alone.
    const std::string source = dir.file("source.DAT");
    write_bytes(source, original);
    for (const Format f : {Format::VCARD, Format::CSV}) {
        SCOPED_TRACE(static_cast<int>(f));
        // Removing the last format's result makes the import start at record 1 again.
        std::filesystem::remove(book);
        const Outcome exported = export_book(format(f), source);
        ASSERT_EQ(exported.status, 0) << exported.err;
        // No options are given, so nothing may be shortened or transliterated on the way. A field
        // that came back too long or with a foreign character would fail the import.
        const Outcome imported = import_text(exported.out);
        ASSERT_EQ(imported.status, 0) << imported.err;
        EXPECT_EQ(imported.out, "Added 150 entries to " + book + " as records 1 to 150.\n");
        EXPECT_EQ(read_bytes(book), original);
    }
}

// Every sample, one for each dialect, through the whole program: the slots
// in code page 437 that the phone book gets.
TEST_F(Programs, EachDialectGivesItsSlots)
{
    ImportOptions options;
    for (const char* name : {"phone-3.0.vcf", "phone-2.1.vcf", "address-book-4.0.vcf", "fallbacks.vcf",
                             "own-export.csv", "google.csv", "semicolons.csv"})
        options.inputs.push_back(testing::sample_path(name));
    // All the files go into one import, so the records run on from one file to the next in the
    // order listed. An entry that is skipped uses up no record number.
    const Outcome run = import(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Added 16 entries to " + book +
                           " as records 1 to 16.\n"
                           "Skipped 2 entries with neither a name nor a phone.\n");
    // Records 6 to 8 come from address-book-4.0.vcf and 9 and 10 from fallbacks.vcf, as the dry
    // run further down also shows. Entries with the same name are not merged: John Doe is both
    // record 11 and record 14, with different phones.
    EXPECT_EQ(read_bytes(book), phone_book_bytes({
                                    {"John Quincy", "Doe", "+1 555 0101"},
                                    {"Mary\\Ann", "O;Brien, Jr", "555 0200"},
                                    {"Bj\x94rn",
                                     "Stra\xE1"
                                     "e",
                                     "030123"},
                                    {"J\x81rgen", "M\x81ller", "555 0301"},
                                    {"Anders Gustav", "\x8Fngstr\x94m", "+46 70 123 45 67"},
                                    {"Yuki", "Nakamura", "+81-3-1234-5678"},
                                    {"Grace Brewster", "Hopper", "+1-555-0401"},
                                    {"", "Pipes & Co", "5550500"},
                                    {"", "Acme Hardware", ""},
                                    {"", "Cher", ""},
                                    {"John", "Doe", "555 0100"},
                                    {"Mary, Jr", "O\"Brien", ""},
                                    {" Ann", "Smith", "+1 555"},
                                    {"John", "Doe", "+1 555 0101"},
                                    {"Ann", "Lee", "555 0200"},
                                    {"J\x81rgen", "M\x81ller", "030 1234"},
                                }));
}

// The message is searched for within the error output, so it may be just the part that matters.
struct Refusal {
    const char* name;
    std::string input;
    ImportOptions options;
    std::string message;
};

TEST_F(Programs, AnyProblemLeavesThePhoneBookByteIdentical)
{
    const std::string card = "BEGIN:VCARD\nVERSION:3.0\nN:Lee;Ann;;;\nTEL:555\nEND:VCARD\n";
    // Lets a row of the table set an option in place, where only an expression fits.
    const auto with = [](auto change) {
        ImportOptions options;
        change(options);
        return options;
    };
    // The lengths go one past the limit: 21 letters for a name of 20, 26 digits for a phone of 25.
    // The bytes D0 AF are U+042F in UTF-8, 0x10 times 64 plus 0x2F. A lone FC, the Latin-1 code of
    // a letter, is not valid UTF-8 at all and so fails the row before any field is looked at for
    // length.
    const Refusal refusals[] = {
        {"a name too long",
         card + "BEGIN:VCARD\nN:Abcdefghijklmnopqrstu;A\nEND:VCARD\n",
         {},
         "-:7: A Abcdefghijklmnopqrstu: the last name \"Abcdefghijklmnopqrstu\" is 21 characters long, more than 20 "
         "(see --truncate)"},
        {"a phone too long",
         "First Name,Home Phone\nAnn,12345678901234567890123456\n",
         {},
         "-:2: Ann: the phone \"12345678901234567890123456\" is 26 characters long, more than 25"},
        {"a character the code page lacks",
         card + "BEGIN:VCARD\nN:\xD0\xAF;A\nEND:VCARD\n",
         {},
         "-:7: A \xD0\xAF: the last name holds \"\xD0\xAF\" (U+042F), which code page 437 lacks\n"},
        {"one it lacks even transliterated", "First Name\n\xF0\x9F\x98\x80\n",
         with([](ImportOptions& o) { o.transliterate = true; }), ": the first name holds"},
        {"text that is not UTF-8", "First Name,Last Name\nAnn,M\xFCller\n", {}, "-:2: the row is not valid UTF-8"},
        {"a malformed card",
         card + "BEGIN:VCARD\nN:Lee;Bob;;;\n",
         {},
         "-:6: Bob Lee: the card that begins here has no END:VCARD"},
    };
    const std::string before = phone_book_bytes(testing::numbered_entries(2));
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.name);
        // Written afresh for each case, so that one case that did change the phone book does not
        // make the later ones fail with it.
        write_bytes(book, before);
        const Outcome run = import_text(r.input, r.options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("nothing was added"), std::string::npos);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(read_bytes(book), before);
    }
}

// A problem quotes a short piece of the value, with its control characters
// visible, and so does every path it names.
TEST_F(Programs, MessagesShowAShortPieceOfAValueWithItsControlCharactersVisible)
{
    // An escape character, the 8 characters of "]0;title", a bell and 60 letters. The expected
    // length of 68 is 8 plus 60, without the two control characters. The quoted piece is 32
    // characters of the value, 1 + 8 + 1 + 22, before the dots.
    const std::string value = "\x1B]0;title\a" + std::string(60, 'A');
    const Outcome run = import_text("First Name\n" + value + "\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(": the first name holds characters code page 437 lacks\n"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": the first name \"\\e]0;title\\a" + std::string(22, 'A') + "...\" is 68 characters long"),
              std::string::npos)
        << run.err;
    // The control characters may appear only in their spelled form; sent raw to a terminal, they
    // would act on it instead of being shown.
    EXPECT_EQ(run.err.find_first_of("\x1B\a"), std::string::npos) << run.err;

    ImportOptions options;
    // No such file is made: the path itself has the control characters, and the error that names
    // it has to show them in the same way.
    options.inputs = {dir.file("\x1B[2Jmissing\r.csv")};
    const Outcome missing = import(options);
    EXPECT_NE(missing.err.find("\\e[2Jmissing\\r.csv: cannot be read"), std::string::npos) << missing.err;
    EXPECT_EQ(missing.err.find_first_of("\x1B\r"), std::string::npos) << missing.err;
}

TEST_F(Programs, ADirectoryAsAnInputIsNamedAndPointedToQlkpSync)
{
    ImportOptions options;
    options.inputs = {dir.path().string()};
    const Outcome run = import(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(dir.path().string() +
                           ": is a directory (a vdir, one card per file, is taken in with qlkp-sync)"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(std::filesystem::exists(book));
}

TEST_F(Programs, EveryProblemOfEveryInputIsReported)
{
    const std::string good = dir.file("good.csv"), bad = dir.file("bad.vcf");
    write_bytes(good, "First Name,Last Name\nAnn,Lee\n");
    // Each card takes three lines, so the N lines are 2 and 5. N has the last name first while
    // messages give the first name first, so "N:B;" followed by the Greek letter is reported with
    // the letter before the B.
    write_bytes(bad, "BEGIN:VCARD\nN:\xD0\xAF;A\nEND:VCARD\nBEGIN:VCARD\nN:B;\xCE\xA8\nEND:VCARD\n");
    ImportOptions options;
    // A sound file, one with two bad cards and one that does not exist: the import has to read on
    // past each problem to report them all, and the sound entry still must not be added.
    options.inputs = {good, bad, dir.file("missing.csv")};
    const Outcome run = import(options);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(bad + ":2: A \xD0\xAF: the last name holds"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(bad + ":5: \xCE\xA8 B: the first name holds"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(dir.file("missing.csv") + ": cannot be read"), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(book));  // not even an empty phone book was made
}

TEST_F(Programs, EntriesBeyondTheLastRecordAreRefusedSayingHowManyFit)
{
    const std::string before = phone_book_bytes(testing::numbered_entries(498));
    write_bytes(book, before);
    const Outcome run = import_text("First Name\nA\nB\nC\nD\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("-:4: C: only 2 more entries fit in the phone book (it holds 498 of 500 records); "
                           "this entry and the 1 after it do not"),
              std::string::npos)
        << run.err;
    EXPECT_EQ(read_bytes(book), before);

    // Exactly as many as there is room for: filling the last record is not an error.
    const Outcome fits = import_text("First Name\nA\nB\n");
    EXPECT_EQ(fits.status, 0) << fits.err;
    EXPECT_EQ(fits.out, "Added 2 entries to " + book + " as records 499 to 500.\n");

    // Far more than fit: the first that does not is named, and the rest counted.
    std::filesystem::remove(book);
    std::string many = "First Name\n";
    for (int i = 1; i <= 2000; ++i) many += "Name" + std::to_string(i) + "\n";
    const Outcome too_many = import_text(many);
    EXPECT_EQ(too_many.status, 1);
    EXPECT_NE(too_many.err.find(
                  "-:502: Name501: only 500 more entries fit in the phone book (it holds 0 of 500 records); "
                  "this entry and the 1499 after it do not"),
              std::string::npos)
        << too_many.err;
    EXPECT_FALSE(std::filesystem::exists(book));
    write_bytes(book, phone_book_bytes(testing::numbered_entries(500)));

    // With no room at all the message is worded differently from the one that says how many fit.
    const Outcome full = import_text("First Name\nE\n");
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("-:2: E: the phone book is full (it holds 500 records); no entry can be added"),
              std::string::npos)
        << full.err;
}

TEST_F(Programs, ARunningQlkpRefusesAnImportButNotALookup)
{
    const std::string before = phone_book_bytes(testing::numbered_entries(3));
    write_bytes(book, before);
    // Held open over both runs below: the import, which has to write, is refused, while the
    // export, which only reads, goes through.
    phonebook::PhoneBookFile running;
    ASSERT_TRUE(running.open_phone_book(book));

    const Outcome run = import_text("First Name\nAnn\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(testing::in_use_by_this_process()), std::string::npos) << run.err;
    // A lookup reads beside it.
    const Outcome exported = export_book(format(Format::TEXT));
    EXPECT_EQ(exported.status, 0) << exported.err;
    EXPECT_NE(exported.out.find("First3"), std::string::npos) << exported.out;
    // Closing before the comparison shows that neither the refused import nor the close changed
    // the phone book.
    running.close_phone_book();
    EXPECT_EQ(read_bytes(book), before);
}

// An output that a running qlkp saves through the moment anything is
// written to it: a reader that still held the phone book then would keep
// the save waiting and make it fail, as a pipe nobody reads would.
class SaveOnFirstWrite : public std::streambuf {
public:
    // Keeps a reference, so the phone book has to outlive this buffer.
    explicit SaveOnFirstWrite(phonebook::PhoneBookFile& running) : running_(running) {}
    const std::optional<qlkp::Outcome>& saved() const { return saved_; }
    const std::string& text() const { return text_; }

protected:
    // No put area is ever set up, so a single character arrives here and a block arrives in
    // xsputn, at the moment it is written and not at a later flush. An end of file value carries
    // no character; not_eof turns it into a result that does not read as a failure.
    int_type overflow(int_type c) override
    {
        if (!traits_type::eq_int_type(c, traits_type::eof())) take(std::string(1, traits_type::to_char_type(c)));
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override
    {
        // Reporting all n as taken keeps the stream good even if the save failed; the test reads
        // that failure from saved().
        take(std::string(s, static_cast<std::size_t>(n)));
        return n;
    }

private:
    void take(const std::string& bytes)
    {
        // The empty optional marks that nothing has been written yet, so the save is tried once,
        // on the first output. Record 1 is loaded before it is saved, so what is saved is what the
        // record already held.
        if (!saved_) {
            running_.load_record(1);
            saved_ = running_.save_record(1);
        }
        text_ += bytes;
    }

    phonebook::PhoneBookFile& running_;
    std::optional<qlkp::Outcome> saved_;
    std::string text_;
};

TEST_F(Programs, AReaderLetsGoOfThePhoneBookBeforeItWritesAnything)
{
    write_bytes(book, phone_book_bytes(testing::numbered_entries(3)));
    const std::string cards = dir.file("cards");
    std::filesystem::create_directory(cards);
    ImportOptions dry_run;
    dry_run.dry_run = true;
    dry_run.inputs = {"-"};
    // The programs take different arguments; wrapping each run in a function of the two streams
    // lets one loop drive them all.
    struct Reader {
        const char* what;
        std::function<int(std::ostream&, std::ostream&)> run;
    };
    // The lambdas capture by reference, which holds because the phone book's path, the options and
    // the directory name all outlive this vector.
    const std::vector<Reader> readers = {
        {"export as vCards",
         [&](std::ostream& out, std::ostream& err) { return run_export(format(Format::VCARD), book, out, err); }},
        {"export as CSV",
         [&](std::ostream& out, std::ostream& err) { return run_export(format(Format::CSV), book, out, err); }},
        {"export as text",
         [&](std::ostream& out, std::ostream& err) { return run_export(format(Format::TEXT), book, out, err); }},
        {"export as TSV",
         [&](std::ostream& out, std::ostream& err) { return run_export(format(Format::TSV), book, out, err); }},
        {"export to a vdir",
         [&](std::ostream& out, std::ostream& err) {
             ExportOptions options;
             options.vdir = cards;
             return run_export(options, book, out, err);
         }},
        {"import's dry run",
         [&](std::ostream& out, std::ostream& err) {
             // Made inside the lambda, so each call gets its input from the beginning.
             std::istringstream in("First Name\nAnn\n");
             return run_import(dry_run, book, false, in, out, err);
         }},
        {"sync's dry run",
         [&](std::ostream& out, std::ostream& err) {
             SyncOptions sync;
             sync.dry_run = true;
             sync.dir = dir.file("synced");
             return run_sync(sync, book, false, phonebook::real_system_calls(), out, err);
         }},
    };
    for (const Reader& reader : readers) {
        SCOPED_TRACE(reader.what);
        // Opened again for each reader. Going out of scope in reverse order, the stream and its
        // buffer are gone before the phone book that the buffer refers to.
        phonebook::PhoneBookFile running;
        ASSERT_TRUE(running.open_phone_book(book));
        SaveOnFirstWrite output(running);
        std::ostream out(&output);
        std::ostringstream err;
        EXPECT_EQ(reader.run(out, err), 0) << err.str();
        // A reader that wrote nothing to this stream would never have set off the save and would
        // prove nothing. The next line then asks whether the save went through, and gives its
        // reason if not.
        ASSERT_TRUE(output.saved()) << "nothing was written";
        EXPECT_TRUE(*output.saved()) << output.saved()->reason();
        EXPECT_FALSE(output.text().empty());
    }
}

// --skip takes what fits and lists, by person and reason, each card or row
// it leaves out; the status is 0. Without it the same input adds nothing.
TEST_F(Programs, SkipAddsWhatFitsAndListsWhatIsLeftOut)
{
    const std::string input = "First Name,Last Name,Organization Name,Home Phone\n"
                              "Ann,Lee,,555\n"
                              "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD,\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2,,1\n"
                              ",,Acme Hardware,1234567890123456789012345678\n"
                              "Bob,Ray,,556,extra\n"
                              "Cy,Twenty-one characters,,557\n"
                              "Dee,,,558\n";
    const Outcome all_or_nothing = import_text(input);
    EXPECT_EQ(all_or_nothing.status, 1);
    EXPECT_FALSE(std::filesystem::exists(book));

    ImportOptions options;
    options.skip = true;
    const Outcome run = import_text(input, options);
    ASSERT_EQ(run.status, 0) << run.err;
    // Each left out row is named once at least, with its line and person.
    for (const char* named :
         {"-:3: \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2: the first name",
          "-:4: Acme Hardware: the phone \"1234567890123456789012345678\" is 28 characters long",
          "-:5: Bob Ray: the row has 5 fields where the heading row has 4",
          "-:6: Cy Twenty-one characters: the last name"})
        EXPECT_NE(run.err.find(named), std::string::npos) << named << "\n" << run.err;
    EXPECT_EQ(run.out, "Added 2 entries to " + book +
                           " as records 1 to 2.\n"
                           "Left out 4 cards or rows that the phone book cannot hold, each listed with its reason.\n");
    EXPECT_EQ(read_bytes(book), phone_book_bytes({{"Ann", "Lee", "555"}, {"Dee", "", "558"}}));

    // No room: what fits is added, the rest summed up on one line.
    write_bytes(book, phone_book_bytes(testing::numbered_entries(499)));
    const Outcome full = import_text("First Name\nA\nB\nC\n", options);
    ASSERT_EQ(full.status, 0) << full.err;
    EXPECT_EQ(full.err, "-:3: B: only 1 more entries fit in the phone book (it holds 499 of 500 records); "
                        "this entry and the 1 after it do not\n");
    EXPECT_EQ(full.out,
              "Added 1 entry to " + book +
                  " as record 500.\n"
                  "Left out 2 cards or rows that the phone book cannot hold, each listed with its reason.\n");
}

// A card the reader finds several problems in is one card left out, however
// the input's blocks and line ends fall.
TEST_F(Programs, SkipCountsACardWithSeveralProblemsOnce)
{
    // The first and third cards have two unreadable values each, N and TEL, so counting problems
    // instead of cards would give 4 where 2 is expected. The good card between them shows that
    // reading resumes after a bad one. The last card uses bare line feeds and has no line end
    // after END:VCARD.
    const std::string cards = "BEGIN:VCARD\r\nVERSION:2.1\r\nN;CHARSET=KOI8-R:\xE9\xD7\xC1\xCE\r\n"
                              "TEL;CHARSET=KOI8-R:1\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\nEND:VCARD\r\n"
                              "BEGIN:VCARD\nVERSION:2.1\nN;ENCODING=BASE64:QQ==\nTEL;ENCODING=BASE64:MQ==\nEND:VCARD";
    for (const bool bare_carriage_returns : {false, true}) {
        std::string input = cards;
        // A CR LF pair becomes two carriage returns, a line end and an empty line, and a bare line
        // feed becomes one. The counts have to be the same either way.
        if (bare_carriage_returns) std::replace(input.begin(), input.end(), '\n', '\r');
        std::filesystem::remove(book);
        ImportOptions options;
        options.skip = true;
        const Outcome run = import_text(input, options);
        ASSERT_EQ(run.status, 0) << run.err;
        // TEL comes after N in both bad cards, so this shows that the reader went on to report a
        // second problem and did not stop at the first.
        EXPECT_NE(run.err.find("the TEL value"), std::string::npos) << run.err;
        EXPECT_EQ(run.out,
                  "Added 1 entry to " + book +
                      " as record 1.\n"
                      "Left out 2 cards or rows that the phone book cannot hold, each listed with its reason.\n");
    }
}

// Under --skip a card or row with any problem the reader finds is never
// added, and is counted once, however many problems it has.
TEST_F(Programs, SkipNeverAddsACardOrRowItListsAsLeftOut)
{
    struct Case {
        const char* what;
        std::string input;
        std::vector<Entry> added;
        int left_out;
    };
    const std::vector<Case> cases = {
        {"a card with a line without a colon",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann\r\na line without a colon\r\nTEL:555\r\nEND:VCARD\r\n"
         "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Ray;Bob\r\nEND:VCARD\r\n",
         {{"Bob", "Ray", ""}},
         1},
        {"a card with a line without a colon and a value that cannot be read",
         "BEGIN:VCARD\nVERSION:2.1\nno colon\nN:Lee;Ann\nTEL;ENCODING=BASE64:MQ==\nalso none\nEND:VCARD\n"
         "BEGIN:VCARD\nVERSION:2.1\nN:Ray;Bob\nEND:VCARD\n",
         {{"Bob", "Ray", ""}},
         1},
        {"rows with a problem, one of them over several lines",
         "First Name,Last Name\n\"Ann\nAnn\"x,Lee\nBob,Ray,extra\nCy,Day\n",
         {{"Cy", "Day", ""}},
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(book);
        ImportOptions options;
        options.skip = true;
        const Outcome run = import_text(c.input, options);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(read_bytes(book), phone_book_bytes(c.added));
        // The text searched for stops at "card", so it matches the singular and the plural.
        EXPECT_NE(run.out.find("Left out " + std::to_string(c.left_out) + " card"), std::string::npos) << run.out;
    }
}

// A heading row of which no column is read fails the whole input, with or
// without --skip, naming the headings that are.
TEST_F(Programs, AHeadingRowWithNothingReadIsAnErrorEvenUnderSkip)
{
    for (const bool skip : {false, true}) {
        SCOPED_TRACE(skip ? "--skip" : "all or nothing");
        ImportOptions options;
        options.skip = skip;
        // A problem in the heading row concerns the input as a whole, so there is no single row
        // that --skip could leave out, and no count of rows left out may be printed.
        const Outcome run = import_text("E-mail,Nickname\nann@example.org,Ann\n", options);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.err.find("-:1: the heading row names no column that is read (First Name, Middle Name"),
                  std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find("nothing was added"), std::string::npos) << run.err;
        EXPECT_EQ(run.out.find("Left out"), std::string::npos) << run.out;
        EXPECT_FALSE(std::filesystem::exists(book));
    }
}

TEST_F(Programs, TruncateAndTransliterateListWhatTheyChanged)
{
    ImportOptions options;
    // The name of 7 characters becomes one of 9: the barred L turns into a plain L and the
    // ellipsis into three dots. The alphabet as a last name loses its final 6 letters and ends at
    // t. Both changes are listed on the error output although the run succeeds, under the person's
    // name as it stood in the input.
    options.truncate = options.transliterate = true;
    const Outcome run = import_text("First Name,Last Name\n\xC5\x81ukasz\xE2\x80\xA6,Abcdefghijklmnopqrstuvwxyz\n",
                                    options);
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string who = "-:2: \xC5\x81ukasz\xE2\x80\xA6 Abcdefghijklmnopqrstuvwxyz: ";
    EXPECT_EQ(run.err, who + "the first name \"\xC5\x81ukasz\xE2\x80\xA6\" became \"Lukasz...\"\n" + who +
                           "the last name \"Abcdefghijklmnopqrstuvwxyz\" was cut to 20 characters\n");
    EXPECT_EQ(read_bytes(book), phone_book_bytes({{"Lukasz...", "Abcdefghijklmnopqrst", ""}}));
}

TEST_F(Programs, ALetterWrittenWithACombiningAccentIsTheCodePagesLetter)
{
    // The bytes CC 81 are U+0301, an accent that joins the e before it. Transliteration is off, so
    // this is no approximation: the pair is taken as the one letter that code page 437 has at
    // 0x82.
    const Outcome run = import_text("First Name\nRene\xCC\x81\n");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(read_bytes(book), phone_book_bytes({{"Ren\x82", "", ""}}));
}

TEST_F(Programs, ADryRunShowsTheEntriesAndWritesNothing)
{
    ImportOptions options;
    options.dry_run = true;
    options.inputs = {testing::sample_path("fallbacks.vcf"), testing::sample_path("address-book-4.0.vcf")};
    // There is no phone book yet, and the dry run counts from record 1 without making one. An
    // entry without a phone is listed by its name alone.
    const Outcome run = import(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "Acme Hardware\n"
                       "Cher\n"
                       "Nakamura, Yuki                              +81-3-1234-5678\n"
                       "Hopper, Grace Brewster                      +1-555-0401\n"
                       "Pipes & Co                                  5550500\n"
                       "Would add 5 entries to " +
                           book +
                           " as records 1 to 5.\n"
                           "Skipped 1 entry with neither a name nor a phone.\n");
    EXPECT_FALSE(std::filesystem::exists(book));
}

TEST_F(Programs, ExportSkipsBlankRecordsAndMatchesAsTheSearchScreenDoes)
{
    write_bytes(book, phone_book_bytes({{"Smitty", "Jones", "1"},
                                        {"", "", ""},
                                        {"Ann", "Smith", "2"},
                                        {"Anna", "Lee", "3"},
                                        {"\x9A"
                                         "la",
                                         "\x8E"
                                         "rger",
                                         "4"}}));
    // A null prefix leaves the option unset, while an empty string sets it to nothing; the last
    // check of the test holds the two to the same result.
    const auto names = [&](const char* prefix) {
        ExportOptions options = format(Format::CSV);
        if (prefix) options.match = prefix;
        const Outcome run = export_book(options);
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    };
    const std::string heading = "First Name,Last Name,Home Phone\r\n";
    EXPECT_EQ(names(nullptr),
              heading + "Smitty,Jones,1\r\nAnn,Smith,2\r\nAnna,Lee,3\r\n\xC3\x9Cla,\xC3\x84rger,4\r\n");
    // The prefix is tried against both names: Smitty is a first name and Smith a last name. Case
    // counts, so "sm" gives just the heading, with status 0, whereas --find with no result gives
    // status 1.
    EXPECT_EQ(names("Sm"), heading + "Smitty,Jones,1\r\nAnn,Smith,2\r\n");
    EXPECT_EQ(names("sm"), heading);
    // The blank at the end counts as part of the prefix and tells Ann from Anna.
    EXPECT_EQ(names("Ann "), heading + "Ann,Smith,2\r\n");
    // The option is given in UTF-8 and the records are in code page 437, so the two have to be
    // brought to one encoding before they are compared.
    EXPECT_EQ(names("\xC3\x84r"), heading + "\xC3\x9Cla,\xC3\x84rger,4\r\n");
    EXPECT_EQ(names(""), names(nullptr));
}

// --find looks in both names and the phone, in any case; a number also by
// its digits alone. Nothing found is status 1, as grep has it.
TEST_F(Programs, ExportFindsByAnyPartInAnyCaseAndNumbersByTheirDigits)
{
    write_bytes(book, phone_book_bytes({{"Ann", "Smith", "+44 20 7946-0300"},
                                        {"", "", ""},
                                        {"\x9A"
                                         "la",
                                         "M\x81ller", "(030) 12 34"},
                                        {"Bob", "Garbo", ""},
                                        {"", "Cher", "555.0100"}}));
    const std::string ann = "Ann\tSmith\t+44 20 7946-0300\n", ula = "\xC3\x9Cla\tM\xC3\xBCller\t(030) 12 34\n",
                      bob = "Bob\tGarbo\t\n", cher = "\tCher\t555.0100\n";
    // "946-03" has the digits 94603, which lie within 442079460300. "bo" is in both of Bob's
    // names, yet he is listed once. "Smith Ann" finds nothing because a match may not run from one
    // field into another. "12 3a" has a letter and so is not reduced to digits; as 123 it would
    // have been found in 0301234.
    const std::pair<const char*, std::string> cases[] = {
        {"mit", ann},
        {"SMITH", ann},
        {"bo", bob},
        {"\xC3\xBC"
         "LA",
         ula},  // the code page's capitals fold too
        {"M\xC3\x9CLLER", ula},
        {"79460300", ann},  // digits whatever stands between them
        {"946-03", ann},
        {"030 1234", ula},
        {"0100", cher},
        {"20 7946", ann},  // also as written
        {"", ann + ula + bob + cher},
        {"Smith Ann", ""},
        {"\xC5\x81", ""},  // no field can hold it
        {"12 3a", ""},
    };
    for (const auto& [text, found] : cases) {
        SCOPED_TRACE(text);
        ExportOptions options = format(Format::TSV);
        options.find = text;
        const Outcome run = export_book(options);
        EXPECT_EQ(run.out, found);
        // Finding nothing changes the status alone; no message goes with it.
        EXPECT_EQ(run.status, found.empty() ? 1 : 0) << run.err;
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(Programs, ExportOfAMissingPhoneBookFailsAndMakesNone)
{
    const Outcome run = export_book(format(Format::VCARD));
    EXPECT_EQ(run.status, 1);
    // A reader must not make the phone book it was asked to read, so the name is still free
    // afterwards.
    EXPECT_NE(run.err.find("cannot open phone book " + book), std::string::npos) << run.err;
    EXPECT_FALSE(std::filesystem::exists(book));
}

std::set<std::string> files_in(const std::string& directory)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) names.insert(entry.path().filename());
    return names;
}

TEST_F(Programs, AVdirGetsOneFilePerEntryAndOnlyChangedFilesAreRewritten)
{
    const std::string vdir = dir.file("contacts");
    ExportOptions options;
    options.vdir = vdir;
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "1"}, {"Bob", "Ray", "2"}, {"Cy", "Oz", "3"}}));
    Outcome run = export_book(options);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, vdir + ": 3 written, 0 unchanged, 0 removed\n");
    const std::set<std::string> names = files_in(vdir);
    ASSERT_EQ(names.size(), 3u);
    // The names share one prefix and the set is sorted, so the first is the card of record 1, the
    // record that stays the same in all the runs below.
    const std::string first = *names.begin();
    EXPECT_TRUE(first.starts_with("qlkp-") && first.ends_with("-1.vcf")) << first;
    const std::string card = read_bytes(vdir + "/" + first);
    // The card's UID is its file name without the 4 characters of ".vcf".
    EXPECT_NE(card.find("UID:" + first.substr(0, first.size() - 4) + "\r\n"), std::string::npos) << card;
    write_bytes(vdir + "/someone-else.vcf", "BEGIN:VCARD\r\nEND:VCARD\r\n");

    // The type needs the word struct here because a function is also called stat. An export that
    // wrote this card again would put a new file in its place, so the inode number, compared after
    // two more exports, tells whether it was left alone.
    struct stat before {};
    ::stat((vdir + "/" + first).c_str(), &before);
    run = export_book(options);
    EXPECT_EQ(run.out, vdir + ": 0 written, 3 unchanged, 0 removed\n");

    // Record 2 changed, record 3 blanked out.
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "1"}, {"Bob", "Ray", "22"}, {"", "", ""}}));
    run = export_book(options);
    EXPECT_EQ(run.out, vdir + ": 1 written, 1 unchanged, 1 removed\n");
    struct stat after {};
    ::stat((vdir + "/" + first).c_str(), &after);
    EXPECT_EQ(before.st_ino, after.st_ino);
    EXPECT_EQ(files_in(vdir).size(), 3u);  // records 1 and 2, and the other program's card
    EXPECT_TRUE(files_in(vdir).count("someone-else.vcf"));
}

TEST_F(Programs, UidsStayTheSameAcrossExportsAndDifferBetweenPhoneBooks)
{
    write_bytes(book, phone_book_bytes({{"Ann", "Lee", "1"}}));
    const std::string other = dir.file("other.DAT");
    // The same bytes under another name, so a difference between the two exports can only come
    // from the path.
    write_bytes(other, read_bytes(book));
    const std::string first = export_book(format(Format::VCARD)).out;
    // A different spelling of the same path has to give the same UIDs, or a phone book named in
    // another way would get a second set of cards.
    EXPECT_EQ(export_book(format(Format::VCARD), dir.path().string() + "/./QLKP10.DAT").out, first);
    EXPECT_NE(export_book(format(Format::VCARD), other).out, first);
}

}  // namespace
}  // namespace qlkp::exchange
