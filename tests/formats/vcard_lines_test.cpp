// The one vCard grammar, read and patched alike: odd but valid lines, the
// number a card gives the phone field, tel: URIs, and names kept whole.
#include "formats/vcard_lines.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "formats/card_patch.h"
#include "formats/tel_uri.h"
#include "support/phone_book_fixture.h"

namespace qlkp::exchange {
namespace {

// The time of the change is handed to the patcher, so a fixed one makes the patched cards the same
// on each run and lets them be compared as whole strings.
constexpr std::string_view REV = "20261225T120000Z";

// Gives the record the form that the reader and the patcher use. The slot starts zeroed, and the
// copy has no bound of its own, so the bytes must not outnumber the slot's. Names are in code page
// 437 here: \x81 is ü and \x94 is ö.
phonebook::RecordSlot slot_of(const testing::Entry& entry)
{
    const std::string bytes = testing::slot_bytes(entry);
    phonebook::RecordSlot slot{};
    std::copy(bytes.begin(), bytes.end(), slot.begin());
    return slot;
}

// Each line of the body must bring its own line end, because UID follows directly. The UID lets
// the tests see that a line not concerned is left alone.
std::string card_of(const std::string& version, const std::string& body)
{
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + body + "UID:u1\r\nEND:VCARD\r\n";
}

// The card as the patcher should give it: one line replaced, REV added.
std::string with_line(std::string card, const std::string& from, const std::string& to)
{
    // The first match is the one replaced, so the line given must be specific enough to find the
    // right place. When it is missing the test fails here, and the check below keeps replace from
    // throwing on a position that doesn't exist.
    const std::size_t at = card.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) card.replace(at, from.size(), to);
    // Replacing zero characters inserts, which puts REV straight before the END line.
    return card.replace(card.find("END:VCARD"), 0, "REV:" + std::string(REV) + "\r\n");
}

// Each card is read as the entry, and the patcher, taking its lines as the
// reader does, rewrites it for a changed first name and phone.
TEST(VcardLines, OddButValidLinesAreReadAndPatchedAlike)
{
    struct Case {
        const char* what;
        std::string card;
        testing::Entry read;
    };
    // In the first card, taking the second CHARSET would turn the two bytes of ü into two letters.
    // A colon or semicolon in quotes does not end a parameter, and in vCard 2.1 a parameter may be
    // a bare value such as HOME. A fold loses its line end and one blank or tab: "Do", "\r\n ",
    // "e" is "Doe". The soft line break falls between =C3 and =BC, the two bytes of one ü, so
    // lines must be joined before the characters are decoded.
    const Case cases[] = {
        {"a repeated CHARSET: the first counts",
         card_of("2.1", "N;CHARSET=UTF-8;CHARSET=ISO-8859-1:M\xC3\xBCller;Jo\r\nTEL:555\r\n"),
         {"Jo", "M\x81ller", "555"}},
        {"an empty ENCODING=", card_of("3.0", "N;ENCODING=:Doe;Jo;;;\r\nTEL:555\r\n"), {"Jo", "Doe", "555"}},
        {"a quoted colon before a soft line break",
         card_of("2.1", "N;X-A=\"b:c\";ENCODING=QUOTED-PRINTABLE:Doe;J=\r\no\r\nTEL:555\r\n"),
         {"Jo", "Doe", "555"}},
        {"a quoted semicolon and colon",
         card_of("3.0", "N;X-LABEL=\"a:b;c\":Doe;Jo;;;\r\nTEL;X-A=\"x;y:z\";TYPE=home:555\r\n"),
         {"Jo", "Doe", "555"}},
        {"bare vCard 2.1 parameters",
         card_of("2.1", "N;QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;Jo\r\nTEL;7BIT;HOME;VOICE:555\r\n"),
         {"Jo", "M\x81ller", "555"}},
        {"folds with a blank and a tab",
         card_of("3.0", "N:Do\r\n e;J\r\n\to;;;\r\nTEL:5\r\n 55\r\n"),
         {"Jo", "Doe", "555"}},
        {"a quoted-printable soft line break",
         card_of("2.1", "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=\r\n=BCller;Jo\r\nTEL:555\r\n"),
         {"Jo", "M\x81ller", "555"}},
        {"line feeds, lower case and a group",
         "begin:vcard\nversion:3.0\nitem1.n:Doe;Jo;;;\nitem1.tel;type=home:555\nUID:u1\nend:vcard\n",
         {"Jo", "Doe", "555"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CardReading reading = read_card(c.card, {});
        // Without a slot the next line would have nothing to read; the first problem, if there is
        // one, tells why.
        ASSERT_TRUE(reading.slot) << (reading.problems.empty() ? "" : reading.problems[0].message);
        EXPECT_EQ(*reading.slot, slot_of(c.read));
        // The last name stays as read, so the patcher has to change one part of N and carry the
        // other over, ü included.
        const testing::Entry changed{"Zoe", c.read.last_name, "999"};
        const auto patched = patch_card(c.card, slot_of(changed), {}, REV);
        ASSERT_TRUE(patched) << patched.reason();
        // The patched card is read again instead of compared as text: what counts here is that the
        // reader finds the new values in whatever form the lines were written.
        const CardReading again = read_card(*patched, {});
        ASSERT_TRUE(again.slot);
        EXPECT_EQ(*again.slot, slot_of(changed));
        EXPECT_NE(patched->find("UID:u1"), std::string::npos);
    }
}

// Without a home number the phone is the first number marked preferred,
// then a mobile, then the first voice number; the patcher rewrites that
// same line and no other.
TEST(VcardLines, ThePhoneIsTheHomeThePreferredAMobileOrTheFirstVoiceNumber)
{
    struct Case {
        const char* what;
        std::string version;
        std::string tels;
        std::string phone;
        std::string line;     // the line that holds it
        std::string patched;  // that line for the phone 999
    };
    // The order of the lines decides only between numbers of equal rank: a home number wins from
    // second place, and a preferred one from third. Of vCard 4.0's grades only PREF=1 counts, so
    // with PREF=2 on the work number the mobile is taken. A fax is passed over even when marked
    // preferred. The new number keeps the line's parameters, its itemN. prefix and the "tel:" of a
    // URI.
    const Case cases[] = {
        {"home before all", "3.0", "TEL;TYPE=CELL,PREF:3\r\nTEL;TYPE=HOME:2\r\n", "2", "TEL;TYPE=HOME:2",
         "TEL;TYPE=HOME:999"},
        {"TYPE=pref over a work number listed first", "3.0",
         "TEL;TYPE=WORK:1\r\nTEL;TYPE=CELL:3\r\nTEL;TYPE=WORK,pref:2\r\n", "2", "TEL;TYPE=WORK,pref:2",
         "TEL;TYPE=WORK,pref:999"},
        {"vCard 2.1's bare PREF", "2.1", "TEL;WORK;VOICE:1\r\nTEL;CELL:3\r\nTEL;WORK;PREF:2\r\n", "2",
         "TEL;WORK;PREF:2", "TEL;WORK;PREF:999"},
        {"vCard 4.0's PREF=1", "4.0", "TEL;TYPE=work:1\r\nTEL;VALUE=uri;TYPE=work;PREF=1:tel:+2\r\n", "+2",
         "TEL;VALUE=uri;TYPE=work;PREF=1:tel:+2", "TEL;VALUE=uri;TYPE=work;PREF=1:tel:999"},
        {"PREF=2 is not the preferred", "4.0", "TEL;TYPE=work;PREF=2:1\r\nTEL;TYPE=cell:3\r\n", "3", "TEL;TYPE=cell:3",
         "TEL;TYPE=cell:999"},
        {"a preferred itemN. line", "3.0",
         "item1.TEL:1\r\nitem1.X-ABLABEL:other\r\nitem2.TEL;type=pref:2\r\nitem2.X-ABLABEL:main\r\n", "2",
         "item2.TEL;type=pref:2", "item2.TEL;type=pref:999"},
        {"a mobile over a work number", "3.0", "TEL;TYPE=WORK:1\r\nTEL;TYPE=CELL:3\r\n", "3", "TEL;TYPE=CELL:3",
         "TEL;TYPE=CELL:999"},
        {"a preferred fax is no phone", "3.0", "TEL;TYPE=FAX,PREF:0\r\nTEL;TYPE=WORK:1\r\n", "1", "TEL;TYPE=WORK:1",
         "TEL;TYPE=WORK:999"},
        {"else the first voice number", "3.0", "TEL;TYPE=WORK:1\r\nTEL:2\r\n", "1", "TEL;TYPE=WORK:1",
         "TEL;TYPE=WORK:999"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string card = card_of(c.version, "N:Doe;Jo;;;\r\nFN:Jo Doe\r\n" + c.tels);
        const CardReading reading = read_card(card, {});
        ASSERT_TRUE(reading.slot);
        EXPECT_EQ(*reading.slot, slot_of({"Jo", "Doe", c.phone}));
        // Only the phone differs from what was read, so N and FN must come through untouched.
        const auto patched = patch_card(card, slot_of({"Jo", "Doe", "999"}), {}, REV);
        ASSERT_TRUE(patched) << patched.reason();
        // The whole card is compared, which also shows that the other TEL lines keep their
        // numbers.
        EXPECT_EQ(*patched, with_line(card, c.line, c.patched));
    }
}

TEST(TelUri, ShowsTheNumberAsAPersonWritesIt)
{
    // The phone field holds 25 characters. The number before the extension has 16, so " ext. 42"
    // makes 24 and fits, while " ext. 4242" would make 26 and the short " x4242" makes 22. The
    // name of the parameter counts in any case, and parameters other than the extension stay in
    // the text as they are.
    const std::pair<const char*, const char*> cases[] = {
        {"+44-20-7946-0300;ext=42", "+44-20-7946-0300 ext. 42"},
        {"+44-20-7946-0300;ext=4242", "+44-20-7946-0300 x4242"},  // " ext. " would not fit
        {"+1-555-0100;EXT=7", "+1-555-0100 ext. 7"},
        {"+1-555-0100", "+1-555-0100"},
        {"5550100;phone-context=+44", "5550100;phone-context=+44"},
    };
    for (const auto& [uri, number] : cases) EXPECT_EQ(number_of_tel_uri(uri), number) << uri;
}

TEST(TelUri, IsWrittenBackOnlyWhereItHoldsTheNumberAsWritten)
{
    // A URI is given only if reading it back yields the same text. "+1 x42" would become ext=42
    // and come back in the longer form, because that fits after so short a number. The blank
    // before an extension is no obstacle, as it is part of the form that the reader adds.
    const std::pair<const char*, std::optional<std::string>> cases[] = {
        {"+44-20-7946-0300 ext. 42", "tel:+44-20-7946-0300;ext=42"},
        {"+44-20-7946-0300 x4242", "tel:+44-20-7946-0300;ext=4242"},
        {"555-0401", "tel:555-0401"},
        {"+1.555.(0100)", "tel:+1.555.(0100)"},
        {"+44 20 7946 0301", std::nullopt},  // the blanks have no place in a URI
        {"+1 x42", std::nullopt},            // would read back as "+1 ext. 42"
        {"call the office", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [number, uri] : cases) EXPECT_EQ(tel_uri_of(number), uri) << number;
}

// An edit keeps N's prefixes, middle names and suffixes and rebuilds FN
// from them; a vCard 2.1 line keeps its encoding and character set.
TEST(VcardLines, AnEditedNameKeepsItsOtherPartsAndItsLinesEncoding)
{
    // N's components are family, given, middle names, prefixes and suffixes. The record has no
    // place for the last two, so an edit must take them from the card.
    const std::string full = card_of("3.0",
                                     "N:Public;John;Quinlan;Dr.;Jr.\r\nFN:Dr. John Quinlan Public Jr.\r\nTEL:1\r\n");
    // This card and the next have no FN, so N is the one name line that their cases expect to
    // change.
    const std::string latin1 = card_of(
        "2.1", "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;\r\nTEL:1\r\n");
    const std::string plain = card_of("2.1", "N:Doe;Jo;;;\r\nTEL:1\r\n");
    struct Case {
        const char* what;
        // A reference to one of the strings above, which outlive the cases; a temporary must not
        // be bound here.
        const std::string& card;
        testing::Entry record;
        std::vector<std::pair<std::string, std::string>> lines;
    };
    // The record's first name holds the given and middle names together, so the patcher has to
    // find out which changed. "Jon Quinlan" still ends in the middle name, so the given name is
    // new; "John Q." still begins with the given name, so the middle one is. "Bob" matches neither
    // and becomes the given name, with the middle names emptied. \xE4 is Σ, which Latin-1 lacks:
    // the whole line then moves to UTF-8, and the unchanged ü goes from =FC to =C3=BC.
    const Case cases[] = {
        {"the given name changed",
         full,
         {"Jon Quinlan", "Public", "1"},
         {{"N:Public;John;Quinlan;Dr.;Jr.", "N:Public;Jon;Quinlan;Dr.;Jr."},
          {"FN:Dr. John Quinlan Public Jr.", "FN:Dr. Jon Quinlan Public Jr."}}},
        {"the middle name changed",
         full,
         {"John Q.", "Public", "1"},
         {{"N:Public;John;Quinlan;Dr.;Jr.", "N:Public;John;Q.;Dr.;Jr."},
          {"FN:Dr. John Quinlan Public Jr.", "FN:Dr. John Q. Public Jr."}}},
        {"the family name changed",
         full,
         {"John Quinlan", "Publik", "1"},
         {{"N:Public;John;Quinlan;Dr.;Jr.", "N:Publik;John;Quinlan;Dr.;Jr."},
          {"FN:Dr. John Quinlan Public Jr.", "FN:Dr. John Quinlan Publik Jr."}}},
        {"another first name altogether",
         full,
         {"Bob", "Public", "1"},
         {{"N:Public;John;Quinlan;Dr.;Jr.", "N:Public;Bob;;Dr.;Jr."},
          {"FN:Dr. John Quinlan Public Jr.", "FN:Dr. Bob Public Jr."}}},
        {"Latin-1 in quoted-printable stays so",
         latin1,
         {"J\x94rg", "M\x81ller", "1"},
         {{"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;",
           "N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=F6rg;;;"}}},
        {"a letter Latin-1 lacks: UTF-8 named",
         latin1,
         {"\xE4igma", "M\x81ller", "1"},
         {{"N;CHARSET=ISO-8859-1;ENCODING=QUOTED-PRINTABLE:M=FCller;J=FCrgen;;;",
           "N;ENCODING=QUOTED-PRINTABLE;CHARSET=UTF-8:M=C3=BCller;=CE=A3igma;;;"}}},
        {"8-bit text in a 2.1 line is written quoted-printable",
         plain,
         {"J\x94rg", "Doe", "1"},
         {{"N:Doe;Jo;;;", "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Doe;J=C3=B6rg;;;"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto patched = patch_card(c.card, slot_of(c.record), {}, REV);
        ASSERT_TRUE(patched) << patched.reason();
        std::string expected = c.card;
        // The pairs are applied in turn, N before FN. Each text has to be in the card, since
        // replace throws on a position that was not found.
        for (const auto& [from, to] : c.lines) expected.replace(expected.find(from), from.size(), to);
        // Replacing the UID line by itself changes nothing; the call is made for the REV line it
        // adds.
        EXPECT_EQ(*patched, with_line(expected, "UID:u1", "UID:u1"));
    }
}

TEST(VcardLines, QuotedPrintableIsBrokenIntoShortLinesTheReaderJoins)
{
    const std::string card = card_of("2.1", "N;ENCODING=QUOTED-PRINTABLE:Doe;Jo;;;\r\nTEL:1\r\n");
    // Each of the 20 characters takes three bytes and so nine characters when encoded. One name is
    // 180 characters and both are 360, far more than a line may hold.
    const std::string wide(20, '\xCD');  // a box-drawing letter: =E2=95=90 a character
    const auto patched = patch_card(card, slot_of({wide, wide, "1"}), {}, REV);
    ASSERT_TRUE(patched) << patched.reason();
    std::size_t start = 0;
    // Steps from one line end to the next, soft breaks included, and relies on the card ending in
    // CRLF. The 76 characters allowed include the "=" that ends a broken line.
    while (start < patched->size()) {
        const std::size_t end = patched->find("\r\n", start);
        EXPECT_LE(end - start, 76U) << patched->substr(start, end - start);
        start = end + 2;
    }
    // Shows that a soft break was really written; short lines alone could also come from a name
    // that was lost.
    EXPECT_NE(patched->find("=\r\n"), std::string::npos);
}

TEST(VcardLines, QuotedPrintableRoundTrips)
{
    // The blank after "b" stays as it is because more text follows, while the one at the very end
    // becomes =20, since a blank at the end of a line may be lost on the way. The tab is encoded
    // even in the middle, as are the equals sign, the control character and the byte above ASCII.
    const std::string bytes = "a=b \t\x01\xFF;z ";
    EXPECT_EQ(encode_quoted_printable(bytes), "a=3Db =09=01=FF;z=20");
    EXPECT_EQ(decode_quoted_printable(encode_quoted_printable(bytes)), bytes);
}

}  // namespace
}  // namespace qlkp::exchange
