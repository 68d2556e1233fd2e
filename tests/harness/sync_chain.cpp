// The sync chain of the tests: the cards read and written as text, and the
// chain's server, vdirs and phone book with the programs run over them.
#include "harness/sync_chain.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace qlkp::harness {

namespace fs = std::filesystem;
using testing::Entry;
using testing::phone_book_bytes;

namespace {

// Where the count-th ";" of a structured value stands that no backslash
// escapes, or the value's end.
std::size_t separator(const std::string& value, int count)
{
    // Counts ";" from the left and steps over the character after each backslash. In
    // "Jones;Bob;;;" with count 2 the first ";" at 5 lowers the count to 1 and the one at 9 to 0,
    // so 9 is returned.
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\')
            ++i;
        else if (value[i] == ';' && --count == 0)
            return i;
    }
    // A value with fewer separators counts as ending where it ends, so the caller's substr takes
    // the whole of it.
    return value.size();
}

}  // namespace

// ---- Cards, read and written as text -------------------------------------

std::vector<std::string> unfolded_lines(const std::string& card)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < card.size()) {
        std::size_t end = card.find('\n', start);
        // A last line without a line break still counts; start then passes the card's end and the
        // loop stops.
        if (end == std::string::npos) end = card.size();
        std::string line = card.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // A leading space or tab marks a continuation, and only that one character is dropped.
        // Blank lines are left out, and a continuation with no line before it is kept as a line of
        // its own.
        if (!lines.empty() && !line.empty() && (line[0] == ' ' || line[0] == '\t'))
            lines.back() += line.substr(1);
        else if (!line.empty())
            lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

std::string property_name(const std::string& line)
{
    std::string name = line.substr(0, line.find_first_of(";:"));
    // The dot is looked for in the name alone, already cut at the first ";" or ":", so dots in
    // parameters or in the value do no harm.
    if (const std::size_t dot = name.find('.'); dot != std::string::npos) name.erase(0, dot + 1);
    // The lambda takes unsigned char because toupper is undefined for negative values, which a
    // plain char holding a UTF-8 byte may have.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name;
}

std::string property_line(const std::string& card, const std::string& name)
{
    // The names compared are in upper case and without their group, so the caller must pass "TEL",
    // never "tel" or "item1.TEL".
    for (const std::string& line : unfolded_lines(card))
        if (property_name(line) == name) return line;
    return "";
}

std::string property_value(const std::string& card, const std::string& name)
{
    const std::string line = property_line(card, name);
    // A missing property comes back as "", which has no colon, and so gives "" just as an empty
    // value does.
    const std::size_t colon = line.find(':');
    return colon == std::string::npos ? "" : line.substr(colon + 1);
}

// The card is rebuilt from its unfolded lines: each ends in CRLF afterwards, and long lines are
// not folded again. The new line is given without its line ending.
std::string with_line(const std::string& card, const std::string& name, const std::string& new_line)
{
    std::string changed;
    bool replaced = false;
    for (const std::string& line : unfolded_lines(card)) {
        // Only the first line of the property is replaced; a second TEL, for example, stays as it
        // was.
        if (!replaced && property_name(line) == name) {
            changed += new_line + "\r\n";
            replaced = true;
            continue;
        }
        if (!replaced && property_name(line) == "END") changed += new_line + "\r\n";
        changed += line + "\r\n";
    }
    return changed;
}

std::string contact_of(const std::string& card)
{
    const std::string n = property_value(card, "N");
    // Cutting at the second separator drops the further name parts: "Jones;Bob;;;" gives
    // "Jones;Bob". A card without a TEL keeps the space at the end.
    return n.substr(0, separator(n, 2)) + " " + property_value(card, "TEL");
}

std::string phone_card(const std::string& uid, const std::string& last, const std::string& first,
                       const std::string& phone, const std::string& more)
{
    // The texts go in unescaped, so a ";" in a name must come already escaped or it shifts the
    // parts of N. What is given as more must be whole lines ending in CRLF, since END:VCARD
    // follows it directly.
    return "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid + "\r\nN:" + last + ";" + first + ";;;\r\nFN:" + first + " " +
           last + "\r\nTEL;TYPE=CELL:" + phone + "\r\n" + more + "END:VCARD\r\n";
}

// ---- The chain ------------------------------------------------------------

std::string combined(const ProgramResult& result) { return result.out + result.err; }

std::string summary_of(const ProgramResult& result, const std::string& vdir)
{
    // Line breaks at the end go first, or the last line found would be an empty one.
    std::string out = result.out;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    const std::size_t newline = out.rfind('\n');
    std::string summary = newline == std::string::npos ? out : out.substr(newline + 1);
    // The path differs from run to run, so a fixed name lets tests compare whole summaries. The 6
    // steps over " from ", and the comma keeps a longer path that begins alike from matching.
    if (const std::size_t at = summary.find(" from " + vdir + ","); at != std::string::npos)
        summary.replace(at + 6, vdir.size(), "DIR");
    return summary;
}

// The server is given the directory's path, which works because dir_ is declared before server_
// and so is built first.
Chain::Chain(ChainPrograms programs) : programs_(std::move(programs)), server_(dir_.path()) {}

// Must succeed before phone(), vdir() or a sync is used, as both pointers are null until then.
std::string Chain::start()
{
    std::string error;
    if (!server_.start(&error)) return error;
    phone_ = std::make_unique<SyncedVdir>(dir_.path(), "phone", server_);
    vdir_ = std::make_unique<SyncedVdir>(dir_.path(), "vdir", server_);
    for (const SyncedVdir* vdir : {phone_.get(), vdir_.get()}) {
        const ProgramResult discovered = vdir->discover();
        if (discovered.status != 0) return "vdirsyncer discover: " + discovered.describe();
    }
    return "";
}

void Chain::move_book_to(const std::string& path)
{
    fs::create_directories(fs::path(path).parent_path());
    fs::rename(book_, path);
    // Set only after the rename, which throws on failure, so book_ goes on naming the file where
    // it stands.
    book_ = path;
}

void Chain::write_book(const std::vector<Entry>& entries) const
{
    testing::write_bytes(book_, phone_book_bytes(entries));
}

std::string Chain::book_bytes() const { return testing::read_bytes(book_); }

void Chain::import_into_book(const std::string& card) const
{
    // The "-" stands where a file name would, and the card is handed over as the program's input.
    const ProgramResult imported = run({programs_.import, "-f", book_, "-"}, card);
    EXPECT_EQ(imported.status, 0) << imported.describe();
}

// The status is left to the caller, so that a test can also expect a refusal.
ProgramResult Chain::qlkp_sync(const std::vector<std::string>& options) const
{
    std::vector<std::string> arguments = {programs_.sync, "-f", book_};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(vdir_->path().string());
    return run(arguments);
}

ProgramResult Chain::round(const std::vector<std::string>& options) const
{
    // The phone goes first so that its changes are on the server when the vdir fetches; after
    // qlkp-sync the order turns round for the same reason. The last two syncs run even if
    // qlkp-sync failed.
    vdirsyncer(*phone_);
    vdirsyncer(*vdir_);
    ProgramResult synced = qlkp_sync(options);
    vdirsyncer(*vdir_);
    vdirsyncer(*phone_);
    return synced;
}

std::string Chain::summary(const ProgramResult& result) const { return summary_of(result, vdir_->path().string()); }

std::vector<std::string> Chain::phone_contacts() const
{
    std::vector<std::string> contacts;
    for (const auto& [name, content] : phone_->cards()) contacts.push_back(contact_of(content));
    // Sorting frees the comparison from the order of the files; a contact held twice is listed
    // twice.
    std::sort(contacts.begin(), contacts.end());
    return contacts;
}

std::pair<std::string, std::string> Chain::phone_card_of(const std::string& last) const
{
    // The ";" makes the whole family name match: "Smith" does not find "Smithson;Ann". The name is
    // compared as the card has it, escapes included, and the first match wins.
    for (const auto& card : phone_->cards())
        if (property_value(card.second, "N").starts_with(last + ";")) return card;
    return {};
}

void Chain::phone_adds(const std::string& file_name, const std::string& card) const
{
    phone_->write_card(file_name, card);
}

void Chain::phone_edits(const std::string& last, const std::function<std::string(const std::string&)>& edit) const
{
    const auto [file_name, content] = phone_card_of(last);
    // A failed ASSERT leaves only this method, and the test itself runs on.
    ASSERT_FALSE(file_name.empty()) << "the phone has no card of " << last;
    // Written under the same file name, so that it replaces the card instead of adding a second
    // one.
    phone_->write_card(file_name, edit(content));
}

void Chain::phone_removes(const std::string& last) const
{
    const auto [file_name, content] = phone_card_of(last);
    ASSERT_FALSE(file_name.empty()) << "the phone has no card of " << last;
    phone_->remove_card(file_name);
}

ProgramResult Chain::run(const std::vector<std::string>& arguments, const std::string& input)
{
    ProgramRun program;
    program.arguments = arguments;
    program.input = input;
    return run_program(program);
}

void Chain::vdirsyncer(const SyncedVdir& vdir)
{
    const ProgramResult synced = vdir.sync();
    // An EXPECT, so a failed sync fails the test but lets the round finish.
    EXPECT_EQ(synced.status, 0) << "vdirsyncer sync of " << vdir.path() << ": " << synced.describe();
}

::testing::AssertionResult no_duplicates(const Chain& chain)
{
    // Multisets keep repeated UIDs, which a set would hide. Cards without a UID count as "", so
    // two of them are reported as a duplicate.
    std::multiset<std::string> phone_uids, vdir_uids;
    for (const auto& card : chain.phone().cards()) phone_uids.insert(property_value(card.second, "UID"));
    for (const auto& card : chain.vdir().cards()) vdir_uids.insert(property_value(card.second, "UID"));
    const std::set<std::string> distinct(phone_uids.begin(), phone_uids.end());
    // UIDs a, a and b make three in the multiset but two in the set, and the difference shows the
    // repeat.
    if (distinct.size() != phone_uids.size()) return ::testing::AssertionFailure() << "a UID twice on the phone";
    // With the phone's UIDs known to be distinct, equality also rules out a repeat in the vdir.
    if (phone_uids != vdir_uids)
        return ::testing::AssertionFailure()
               << "the phone and the vdir hold different cards: " << phone_uids.size() << " and " << vdir_uids.size();
    // The server is compared by number of cards only, not by UID.
    if (chain.server().stored_cards().size() != phone_uids.size())
        return ::testing::AssertionFailure() << "the server holds " << chain.server().stored_cards().size()
                                             << " cards, the phone " << phone_uids.size();
    return ::testing::AssertionSuccess();
}

}  // namespace qlkp::harness
