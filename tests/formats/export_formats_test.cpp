// Tests of the vCard, CSV and text writers: folding, escaping, quoting and
// alignment.
#include "formats/export_formats.h"

#include <gtest/gtest.h>

#include "formats/text_tools.h"

namespace qlkp::exchange {
namespace {

// Builds one entry from the three strings in the order first name, last name, phone. The leading 1
// is the same for each entry, so the cases differ in their texts alone.
ExportedEntry entry(std::string first, std::string last, std::string phone)
{
    return {1, {std::move(first), std::move(last), std::move(phone)}};
}

TEST(ExportFormats, ACardHasTheFieldsInOrderWithCrlf)
{
    // A comma, a semicolon and a backslash inside a value each get a backslash before them, in N
    // and FN alike, while the semicolons that part N's components stay bare. N has the last name
    // first, FN the first name first.
    EXPECT_EQ(vcard_of(entry("Mary, Jr", "O;Brien\\", "555"), "qlkp-0-1"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:O\\;Brien\\\\;Mary\\, Jr;;;\r\nFN:Mary\\, Jr O\\;Brien\\\\\r\n"
              "TEL;TYPE=HOME:555\r\nUID:qlkp-0-1\r\nEND:VCARD\r\n");
    // Without a phone no TEL; without names an empty FN.
    EXPECT_EQ(vcard_of(entry("", "Cher", ""), "u"),
              "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Cher;;;;\r\nFN:Cher\r\nUID:u\r\nEND:VCARD\r\n");
    // N keeps its four semicolons even with nothing between them, and FN is still written, so a
    // card with a phone alone has the same lines as a full one.
    EXPECT_NE(vcard_of(entry("", "", "555"), "u").find("\r\nN:;;;;\r\nFN:\r\nTEL;TYPE=HOME:555\r\n"),
              std::string::npos);
}

// Lines of box-drawing characters (three octets each) and escapes fold at
// 75 octets at most, never inside a character, and unfold to the line.
TEST(ExportFormats, LongLinesFoldAt75OctetsBetweenCharacters)
{
    // After "N:" and one "a" the line grows by whole three-octet characters, so its sizes are
    // multiples of 3: a length of 74 gives 75 octets, just the limit, and 81 is the first that
    // must fold. A continuation line spends one octet on its blank, which leaves 74 for text; as
    // 74 is no multiple of 3, a cut made by counting octets alone would split a character there.
    for (std::size_t length = 60; length <= 200; length += 7) {
        std::string line = "N:";
        while (line.size() < length) line += (line.size() % 3 == 0) ? "\xE2\x95\x94" : "a";
        const std::string folded = folded_line(line);
        ASSERT_TRUE(folded.ends_with("\r\n"));
        std::string unfolded;
        bool first = true;
        for (const PhysicalLine& physical : physical_lines(folded)) {
            EXPECT_LE(physical.text.size(), 75u);
            ASSERT_FALSE(physical.text.empty());
            if (!first) {
                EXPECT_EQ(physical.text[0], ' ');
                // Octets of the form 10xxxxxx continue a UTF-8 character. One straight after the
                // fold's blank would mean that the character began on the line before.
                EXPECT_NE(static_cast<unsigned char>(physical.text[1]) & 0xC0, 0x80) << "a character split";
            }
            // Just the one blank that the fold added is dropped; any further blank would belong to
            // the value.
            unfolded += first ? physical.text : physical.text.substr(1);
            first = false;
        }
        EXPECT_EQ(unfolded, line);
    }
}

TEST(ExportFormats, CsvQuotesOnlyWhereNeeded)
{
    // A comma, a quote, or a blank at either end brings quotes around a field, and a quote within
    // is doubled. An empty field stays bare, so a row without a phone ends in its comma.
    EXPECT_EQ(
        csv_of({entry("Ann", "Lee", "555"), entry("Mary, Jr", "O\"Brien", ""), entry(" Al", "B", "1 ")}),
        "First Name,Last Name,Home Phone\r\nAnn,Lee,555\r\n\"Mary, Jr\",\"O\"\"Brien\",\r\n\" Al\",B,\"1 \"\r\n");
}

TEST(ExportFormats, TextAlignsThePhonesInOneColumn)
{
    // The padding counts characters, not bytes: "Müller, Jürgen" is 14 characters in 16 bytes. A
    // name without a phone gets no trailing blanks, and a phone without a name still stands in the
    // phone column.
    EXPECT_EQ(text_of({entry("Ann", "Lee", "555"), entry("J\xC3\xBCrgen", "M\xC3\xBCller", "030"),
                       entry("", "Cher", "1"), entry("Prince", "", ""), entry("", "", "42")}),
              "Lee, Ann                                    555\n"
              "M\xC3\xBCller, J\xC3\xBCrgen                              030\n"
              "Cher                                        1\n"
              "Prince\n"
              "                                            42\n");
}

}  // namespace
}  // namespace qlkp::exchange
