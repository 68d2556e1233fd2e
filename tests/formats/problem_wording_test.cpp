// Problems worded for the user with the person they are about, and group
// cards, which are no person, passed over without a problem.
#include <gtest/gtest.h>

#include <array>

#include "formats/card_patch.h"
#include "formats/problem_wording.h"
#include "formats/record_conversion.h"
#include "formats/vcard_reader.h"

namespace qlkp::exchange {
namespace {

TEST(ProblemWording, NamesTheFileTheLineAndWhoWhenKnown)
{
    struct Case {
        InputProblem problem;
        const char* expected = nullptr;
    };
    // The file name and line come first, then the person if there is one, then the message; an
    // empty name takes its colon with it. Control characters in a name are written out as \e and
    // \a, so that a name from a card can't steer the terminal it is shown on.
    const Case cases[] = {
        {{7, "the first name holds letters code page 437 lacks", "Иван Петров"},
         "dir/a.vcf:7: Иван Петров: the first name holds letters code page 437 lacks"},
        {{3, "a line of the card has no colon", ""}, "dir/a.vcf:3: a line of the card has no colon"},
        {{2, "m", "Evil\x1b]0;x\x07"}, "dir/a.vcf:2: Evil\\e]0;x\\a: m"},
    };
    for (const Case& c : cases) EXPECT_EQ(problem_line("dir/a.vcf", c.problem), c.expected);
}

TEST(ProblemWording, TheReaderAndTheConversionSayWhoAProblemIsAbout)
{
    struct Case {
        const char* card;
        const char* who;
    };
    // Each card is built to give exactly one problem, since the name is carried by a problem: an
    // encoding B on TEL, a byte in N that is not UTF-8, or a missing END. In the first, N gives
    // "John Q Doe" although FN says "x", so FN counts only when N gives no name.
    const Case cases[] = {
        // N's given and additional names, then the family name.
        {"BEGIN:VCARD\nVERSION:3.0\nN:Doe;John;Q;;\nFN:x\nTEL;ENCODING=b:NTU1\nEND:VCARD\n", "John Q Doe"},
        // N cannot be read: FN names the person.
        {"BEGIN:VCARD\nVERSION:3.0\nN:M\xFCller;J;;;\nFN:Jo M\nEND:VCARD\n", "Jo M"},
        // Neither: the organisation.
        {"BEGIN:VCARD\nVERSION:3.0\nORG:Acme;Sales\nTEL;ENCODING=b:NTU1\nEND:VCARD\n", "Acme"},
        // A card never ended still says who it was.
        {"BEGIN:VCARD\nVERSION:3.0\nFN:Ann Lee\n", "Ann Lee"},
        {"BEGIN:VCARD\nVERSION:3.0\nTEL;ENCODING=b:NTU1\nEND:VCARD\n", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.card);
        const ReadResult read = read_vcards(c.card);
        // This must stop the test when the list is empty, because the next line reads its first
        // element.
        ASSERT_EQ(read.problems.size(), 1u);
        EXPECT_EQ(read.problems[0].who, c.who);
    }
    // The reader takes Cyrillic without complaint; the problem arises only when the entry is
    // converted to code page 437. The name must therefore travel with the entry from one step to
    // the next.
    const ReadResult read = read_vcards("BEGIN:VCARD\nVERSION:3.0\nN:Петров;Иван;;;\nEND:VCARD\n");
    const Conversion conversion = convert_entries(read.entries, {});
    ASSERT_FALSE(conversion.problems.empty());
    EXPECT_EQ(conversion.problems[0].who, "Иван Петров");
    // Reading and converting in one call has to name the same person as the two steps above.
    const CardReading card = read_card("BEGIN:VCARD\nVERSION:3.0\nN:Петров;Иван;;;\nEND:VCARD\n", {});
    ASSERT_FALSE(card.problems.empty());
    EXPECT_EQ(card.problems[0].who, "Иван Петров");
}

// One message a field, whatever it holds; the hint only where
// transliteration would make the field fit; a number never cut.
TEST(ConversionMessages, OneLineAFieldWithTheHintOnlyWhereItHelps)
{
    // The fields stand in the order first name, last name, phone, and the expected problems follow
    // that order. Both lists are compared whole, so an unexpected extra message fails a case too.
    struct Case {
        const char* what;
        std::array<std::string, 3> fields;
        ConversionOptions options;
        std::vector<std::string> problems;
        std::vector<std::string> changes;
    };
    // The options are set by position: the first flag cuts long names, the second transliterates.
    // Swapping the two members would still compile and turn these meanings round.
    const ConversionOptions plain{}, transliterate{false, true}, truncate{true, false};
    // The hint depends on the whole field. "Łukasz" has one letter to replace and gets it; with an
    // emoji added, transliteration would still leave the field unfit, so the hint goes. In "Łódź"
    // the ó is in code page 437, which leaves Ł and ź, and two lacking letters are no longer named
    // one by one. A selector after an emoji is left out of the message, which names what the user
    // can see. The last name cut has 24 characters, of which 20 remain.
    const Case cases[] = {
        {"another script",
         {"Иван", "Петров", ""},
         plain,
         {"the first name holds letters code page 437 lacks", "the last name holds letters code page 437 lacks"},
         {}},
        {"another script, transliterated",
         {"Иван", "", ""},
         transliterate,
         {"the first name holds letters code page 437 lacks"},
         {}},
        {"one letter it has a replacement for",
         {"Łukasz", "", ""},
         plain,
         {"the first name holds \"Ł\" (U+0141), which code page 437 lacks (see --transliterate)"},
         {}},
        {"several it has replacements for",
         {"Łódź", "", ""},
         plain,
         {"the first name holds letters code page 437 lacks (see --transliterate)"},
         {}},
        {"a replacement for some only",
         {"Łukasz 😀", "", ""},
         plain,
         {"the first name holds characters code page 437 lacks"},
         {}},
        {"an emoji with its variation selector",
         {"Ann ❤️", "", ""},
         plain,
         {"the first name holds \"❤\" (U+2764), which code page 437 lacks"},
         {}},
        {"an emoji with its selector, transliterated",
         {"Ann ❤️", "", ""},
         transliterate,
         {"the first name holds \"❤\" (U+2764), which code page 437 lacks"},
         {}},
        {"only a selector",
         {"Ann\uFE0F", "", ""},
         plain,
         {"the first name holds U+FE0F, which shows nothing and which code page 437 lacks (see --transliterate)"},
         {}},
        {"joiners dropped unsaid", {"A\u200Dn\uFE0Fn\U000E0067", "Lee", ""}, transliterate, {}, {}},
        {"replaced letters",
         {"Łucja\u200D", "Kowalska", ""},
         transliterate,
         {},
         {"the first name \"Łucja\u200D\" became \"Lucja\""}},
        {"a name cut",
         {"", "Featherstonehaugh-Smythe", ""},
         truncate,
         {},
         {"the last name \"Featherstonehaugh-Smythe\" was cut to 20 characters"}},
        {"a number never cut",
         {"Ann", "", "+44 20 7946 0300 ext. 1234"},
         truncate,
         {"the phone \"+44 20 7946 0300 ext. 1234\" is 26 characters long, more than 25"},
         {}},
        {"a number too long",
         {"Ann", "", "+44 20 7946 0300 ext. 1234"},
         plain,
         {"the phone \"+44 20 7946 0300 ext. 1234\" is 26 characters long, more than 25"},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One entry is converted at a time, so everything in the result belongs to this case. The
        // three ones are the lines of its fields, which this test does not compare.
        const Conversion conversion = convert_entries({ImportedEntry{c.fields, {1, 1, 1}}}, c.options);
        std::vector<std::string> problems, changes;
        for (const InputProblem& problem : conversion.problems) problems.push_back(problem.message);
        for (const InputProblem& change : conversion.changes) changes.push_back(change.message);
        EXPECT_EQ(problems, c.problems);
        EXPECT_EQ(changes, c.changes);
        // Any problem keeps the entry from becoming a slot, while a change such as a cut name or a
        // replaced letter does not.
        EXPECT_EQ(conversion.slots.empty(), !c.problems.empty());
    }
}

TEST(GroupCards, AreNoPersonAndNoProblem)
{
    // The kind is found under KIND or under the X- property, with an itemN. prefix, in any case
    // and with blanks around it. The second card also has an N that would otherwise make a person
    // called "Friends".
    const char* groups[] = {
        "BEGIN:VCARD\r\nVERSION:4.0\r\nKIND:group\r\nFN:Family\r\nMEMBER:urn:uuid:1\r\nUID:g1\r\nEND:VCARD\r\n",
        "BEGIN:VCARD\nVERSION:3.0\nX-ADDRESSBOOKSERVER-KIND:GROUP\nFN:Friends\nN:Friends;;;;\nUID:g1\n"
        "X-ADDRESSBOOKSERVER-MEMBER:urn:uuid:1\nEND:VCARD\n",
        // A group's name in a script qlkp cannot hold is no problem either.
        "BEGIN:VCARD\nVERSION:3.0\nitem1.X-ADDRESSBOOKSERVER-KIND: Group \nFN:Семья\nUID:g1\nEND:VCARD\n",
    };
    for (const char* group : groups) {
        SCOPED_TRACE(group);
        const ReadResult read = read_vcards(group);
        EXPECT_TRUE(read.entries.empty());
        EXPECT_TRUE(read.problems.empty());
        // A group does not add to the skipped count either, so that count can't be used to tell
        // that one was there.
        EXPECT_EQ(read.skipped, 0);
        const CardReading card = read_card(group, {});
        EXPECT_TRUE(card.group);
        // The UID is given even though there is no slot, so a caller can still tell which card was
        // the group.
        EXPECT_EQ(card.uid, "g1");
        EXPECT_FALSE(card.slot);
        EXPECT_TRUE(card.problems.empty());
    }
    // The counterpart: a KIND that is present but not a group must not make the card one.
    const CardReading person = read_card("BEGIN:VCARD\nVERSION:4.0\nKIND:individual\nFN:Ann Lee\nEND:VCARD\n", {});
    EXPECT_FALSE(person.group);
    EXPECT_TRUE(person.slot);
}

}  // namespace
}  // namespace qlkp::exchange
