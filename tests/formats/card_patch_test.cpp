// Cards rewritten for a changed record: only N, FN, the home TEL and REV
// change, in each vCard version's own form, and every other byte stays.
#include <gtest/gtest.h>

#include "formats/card_patch.h"
#include "support/exchange_samples.h"
#include "support/sync_fixture.h"

namespace qlkp::exchange {
namespace {

using testing::Entry;
using testing::record_slot_of;
using testing::sample;

// A fixed revision time handed to patch_card, so that the expected cards can be spelled out byte
// for byte.
constexpr std::string_view REV = "20261225T120000Z";

// Builds an expected card from the original, so that every byte not named in a change is required
// to stay. The changes apply in order, each to the first match in the text as the earlier ones
// left it. A text that is not found fails the test rather than passing as no change. EXPECT is
// used because the fatal assertions need a function that returns void.
std::string replaced(std::string text, const std::vector<std::pair<std::string, std::string>>& changes)
{
    for (const auto& [from, to] : changes) {
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) text.replace(at, from.size(), to);
    }
    return text;
}

// The card has a TEL but no home phone, so a phone in the record has to become a new line after
// the fax.
const std::string FAX_ONLY_3_0 =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\nFN:Jo Doe\r\nTEL;TYPE=FAX:123\r\nEND:VCARD\r\n";
// A TEL without a type is read as the home phone, so a record with 555 leaves this line alone.
const std::string ONE_TEL = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\nFN:Jo Doe\r\nTEL:555\r\nEND:VCARD\r\n";
// Lines end in a bare LF here, and the lines the patch adds must end the same way.
const std::string FN_ONLY = "BEGIN:VCARD\nVERSION:3.0\nFN:Jo Doe\nEND:VCARD\n";

// Changes the VERSION line alone. TEL;TYPE=FAX stays as it is even under 2.1, so only a line the
// patch adds shows that version's form.
std::string with_version(std::string card, const std::string& version)
{
    return replaced(std::move(card), {{"VERSION:3.0", "VERSION:" + version}});
}

// The options come last with a default, so that only the cases that need transliteration name
// them.
struct PatchCase {
    const char* what;
    std::string card;
    Entry record;
    std::string expected;
    ConversionOptions options{};
};

std::vector<PatchCase> patch_cases()
{
    const std::string v21 = sample("sync-2.1.vcf");
    const std::string v30 = sample("sync-3.0.vcf");
    const std::string v40 = sample("sync-4.0.vcf");
    const std::string rev30 = "REV:20261225T120000Z\r\n";
    // A card that has a REV gets its value replaced in place, here also moving from the form with
    // dashes and colons to the compact one. A card without one gains the line just before
    // END:VCARD.
    const std::pair<std::string, std::string> new_rev_30 = {"REV:2025-01-01T00:00:00Z\r\n", rev30};
    const std::pair<std::string, std::string> rev_before_end_crlf = {"END:VCARD\r\n", rev30 + "END:VCARD\r\n"};
    // The records are in code page 437 and the cards in UTF-8, so \x81 in a record stands for the
    // C3 BC of a card. FN is rewritten only when a name changes, and then takes in the prefix from
    // N: "Anne Marie Smith" becomes "Ms. Anne Marie Smythe". A comma in a name is escaped in 3.0,
    // where it separates list items, but not in 2.1. The last case expects the old REV too, as
    // nothing changed.
    return {
        {"3.0: the home phone changed",
         v30,
         {"Anne Marie", "Smith", "+1 555 0999"},
         replaced(v30, {{"TEL;TYPE=HOME,VOICE:+1 555 0111", "TEL;TYPE=HOME,VOICE:+1 555 0999"}, new_rev_30})},
        {"3.0: the last name changed, the first name's list kept",
         v30,
         {"Anne Marie", "Smythe", "+1 555 0111"},
         replaced(v30, {{"N:Smith;Anne,Marie;;Ms.;", "N:Smythe;Anne,Marie;;Ms.;"},
                        {"FN:Anne Marie Smith", "FN:Ms. Anne Marie Smythe"},
                        new_rev_30})},
        {"3.0: the first name changed, the prefix kept",
         v30,
         {"Annie", "Smith", "+1 555 0111"},
         replaced(v30, {{"N:Smith;Anne,Marie;;Ms.;", "N:Smith;Annie;;Ms.;"},
                        {"FN:Anne Marie Smith", "FN:Ms. Annie Smith"},
                        new_rev_30})},
        {"3.0: the phone cleared, emptied where another TEL would take its place",
         v30,
         {"Anne Marie", "Smith", ""},
         replaced(v30, {{"TEL;TYPE=HOME,VOICE:+1 555 0111", "TEL;TYPE=HOME,VOICE:"}, new_rev_30})},
        {"3.0: the phone cleared, the only TEL removed",
         ONE_TEL,
         {"Jo", "Doe", ""},
         replaced(ONE_TEL, {{"TEL:555\r\n", ""}, rev_before_end_crlf})},
        {"3.0: a phone where the card had only a fax",
         FAX_ONLY_3_0,
         {"Jo", "Doe", "555"},
         replaced(FAX_ONLY_3_0,
                  {{"TEL;TYPE=FAX:123\r\n", "TEL;TYPE=FAX:123\r\nTEL;TYPE=HOME:555\r\n"}, rev_before_end_crlf})},
        {"2.1: a phone where the card had only a fax",
         with_version(FAX_ONLY_3_0, "2.1"),
         {"Jo", "Doe", "555"},
         replaced(with_version(FAX_ONLY_3_0, "2.1"),
                  {{"TEL;TYPE=FAX:123\r\n", "TEL;TYPE=FAX:123\r\nTEL;HOME:555\r\n"}, rev_before_end_crlf})},
        {"4.0: a phone where the card had only a fax",
         with_version(FAX_ONLY_3_0, "4.0"),
         {"Jo", "Doe", "555"},
         replaced(with_version(FAX_ONLY_3_0, "4.0"),
                  {{"TEL;TYPE=FAX:123\r\n", "TEL;TYPE=FAX:123\r\nTEL;TYPE=home;VALUE=text:555\r\n"},
                   rev_before_end_crlf})},
        {"3.0: escapes in the names",
         ONE_TEL,
         {"A,B", "O;C\\D", "555"},
         replaced(ONE_TEL, {{"N:Doe;Jo;;;", "N:O\\;C\\\\D;A\\,B;;;"},
                            {"FN:Jo Doe", "FN:A\\,B O\\;C\\\\D"},
                            rev_before_end_crlf})},
        {"2.1: escapes in the names, no lists",
         with_version(ONE_TEL, "2.1"),
         {"A,B", "O;C\\D", "555"},
         replaced(with_version(ONE_TEL, "2.1"),
                  {{"N:Doe;Jo;;;", "N:O\\;C\\\\D;A,B;;;"}, {"FN:Jo Doe", "FN:A,B O\\;C\\\\D"}, rev_before_end_crlf})},
        {"2.1: the home phone changed",
         v21,
         {"J\x81rgen", "M\x81ller", "+49 30 999"},
         replaced(v21, {{"TEL;HOME:+49 30 222", "TEL;HOME:+49 30 999"}, rev_before_end_crlf})},
        {"2.1: the last name changed, in the encoding and character set of each line",
         v21,
         {"J\x81rgen", "Meier", "+49 30 222"},
         replaced(v21, {{"N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:M=C3=BCller;J=C3=BCrgen;;Dr.;",
                         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Meier;J=C3=BCrgen;;Dr.;"},
                        {"FN;CHARSET=UTF-8:J\xC3\xBCrgen M\xC3\xBCller",
                         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Dr. J=C3=BCrgen Meier"},
                        rev_before_end_crlf})},
        {"4.0: the phone changed beside a transliterated name, which stays",
         v40,
         {"Lucja", "Kowalska", "+48 22 1234"},
         replaced(v40, {{"TEL;VALUE=uri;TYPE=\"voice,home\";PREF=1:tel:+48-22-555-0100",
                         "TEL;VALUE=text;TYPE=\"voice,home\";PREF=1:+48 22 1234"},
                        {"END:VCARD\n", "REV:20261225T120000Z\nEND:VCARD\n"}}),
         {false, true}},
        {"4.0: a number a tel: URI can hold stays one, its extension a parameter",
         v40,
         {"Lucja", "Kowalska", "+48-22-555-0199 ext. 42"},
         replaced(v40, {{"PREF=1:tel:+48-22-555-0100", "PREF=1:tel:+48-22-555-0199;ext=42"},
                        {"END:VCARD\n", "REV:20261225T120000Z\nEND:VCARD\n"}}),
         {false, true}},
        {"a card of FN alone gains an N",
         FN_ONLY,
         {"Jo", "van Doe", ""},
         "BEGIN:VCARD\nVERSION:3.0\nN:van Doe;Jo;;;\nFN:Jo van Doe\nREV:20261225T120000Z\nEND:VCARD\n"},
        {"a card that holds the record already is kept", v30, {"Anne Marie", "Smith", "+1 555 0111"}, v30},
    };
}

TEST(CardPatch, RewritesOnlyWhatChangedInTheCardsOwnForm)
{
    for (const PatchCase& c : patch_cases()) {
        // A refusal has to stop the test here, because the result is dereferenced below.
        const auto patched = patch_card(c.card, record_slot_of(c.record), c.options, REV);
        ASSERT_TRUE(patched) << c.what << ": " << patched.reason();
        EXPECT_EQ(*patched, c.expected) << c.what;
    }
}

TEST(CardPatch, FoldsLongLinesOfVersion3And4)
{
    const std::string wide(20, '\xCD');  // a box-drawing letter, three bytes in UTF-8
    const auto patched = patch_card(ONE_TEL, record_slot_of({wide, wide, "555"}), {}, REV);
    ASSERT_TRUE(patched) << patched.reason();
    std::size_t start = 0;
    int lines = 0;
    // Walks the physical lines of the card. The search also requires each one, the last included,
    // to end in CRLF.
    while (start < patched->size()) {
        const std::size_t end = patched->find("\r\n", start);
        ASSERT_NE(end, std::string::npos);
        // The limit of 75 counts bytes without the line break. The space that opens a continuation
        // line is part of the count.
        EXPECT_LE(end - start, 75U) << patched->substr(start, end - start);
        start = end + 2;
        ++lines;
    }
    // Unfolded, the card has seven lines, REV included. Folding just one of the two names once
    // would give eight, so more than eight takes both.
    EXPECT_GT(lines, 8);  // N and FN fold onto continuation lines
}

TEST(CardPatch, FoldsAParameterOfBytesThatAreNotUtf8)
{
    // Found by fuzzing: a fold found no character to start the next line at.
    const std::string card = "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Doe;Jo;;;\r\nTEL;X-P=" + std::string(100, '\x80') +
                             ":555\r\nEND:VCARD\r\n";
    // The phone differs from the card's 555 so that the TEL line is rewritten, and at 112 bytes it
    // must be folded. The byte 0x80 is a continuation byte in UTF-8, so the run of 100 has no
    // place where a character starts.
    const auto patched = patch_card(card, record_slot_of({"Jo", "Doe", "556"}), {}, REV);
    ASSERT_TRUE(patched) << patched.reason();
    // A CRLF followed by a space is the mark of a fold, so finding one shows that the line was
    // split and not left long.
    EXPECT_NE(patched->find("\r\n "), std::string::npos);
}

TEST(CardPatch, RefusesWhatNoRewriteCanHold)
{
    // The ORG would stand in for the names that were cleared.
    const std::string org = "BEGIN:VCARD\r\nVERSION:3.0\r\nORG:ACME\r\nTEL:5\r\nEND:VCARD\r\n";
    // With no N or FN, the organisation is what the names are read from. The rewritten card would
    // give ACME as a name where the record has none.
    const auto cleared = patch_card(org, record_slot_of({"", "", "5"}), {}, REV);
    ASSERT_FALSE(cleared);
    EXPECT_EQ(cleared.reason(), "the card, rewritten, would not read back as the record");
    // The card is read before it is rewritten, so its own fault becomes the reason, with the line
    // number inside the text.
    const auto unreadable = patch_card("BEGIN:VCARD\r\nN:Doe\r\n", record_slot_of({"Jo", "Doe", ""}), {}, REV);
    ASSERT_FALSE(unreadable);
    EXPECT_EQ(unreadable.reason(), "the card cannot be held: line 1: the card that begins here has no END:VCARD");
}

TEST(CardPatch, ReadsACardFileInThePhoneBooksTerms)
{
    // The second option allows transliteration, without which this sample is refused, as the first
    // case below shows.
    const CardReading v40 = read_card(sample("sync-4.0.vcf"), {false, true});
    EXPECT_EQ(v40.uid, "urn:uuid:4fbe8971-0bc3-424c-9c26-36c3e1eff6b1");
    ASSERT_TRUE(v40.slot);
    // The slot holds the number without the tel: prefix of its URI, the hyphens kept.
    EXPECT_EQ(*v40.slot, record_slot_of({"Lucja", "Kowalska", "+48-22-555-0100"}));
    EXPECT_EQ(v40.changes.size(), 1U);  // the Ł of N; FN is not read, N has the names

    const struct {
        std::string card;
        ConversionOptions options;
        int line;
        std::string problem;
    } refused[] = {
        {sample("sync-4.0.vcf"),
         {},
         4,
         "the first name holds \"\xC5\x81\" (U+0141), which code page 437 lacks (see --transliterate)"},
        {ONE_TEL + ONE_TEL, {}, 1, "the file holds more than one card"},
        {"BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:a@example.org\r\nEND:VCARD\r\n",
         {},
         1,
         "the card has neither a name nor a phone"},
        {"", {}, 1, "the file holds no card"},
        {"BEGIN:VCARD\r\nN:Doe;Jo\r\nbroken\r\nEND:VCARD\r\n", {}, 3, "a line of the card has no colon"},
    };
    for (const auto& c : refused) {
        const CardReading reading = read_card(c.card, c.options);
        EXPECT_FALSE(reading.slot) << c.problem;
        // Needed before front(), which is undefined on an empty vector. Only the first problem is
        // compared, so a reading may list more.
        ASSERT_FALSE(reading.problems.empty()) << c.problem;
        EXPECT_EQ(reading.problems.front().line, c.line) << c.problem;
        EXPECT_EQ(reading.problems.front().message, c.problem);
    }
}

}  // namespace
}  // namespace qlkp::exchange
