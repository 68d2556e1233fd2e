// The sync chain for the tests: a phone's vdir and qlkp-sync's vdir, each
// paired with one contacts server by vdirsyncer, and the phone book
// qlkp-sync keeps in step with its vdir, all in one directory of the test's
// own; and the cards of the chain read and written as text.
//
// Chain chain({QLKP_SYNC_BINARY, QLKP_IMPORT_BINARY});
// ASSERT_EQ(chain.start(), "");          // the server answers, both vdirs paired
// chain.write_book(entries);
// chain.phone_adds("phone-ann.vcf", phone_card("phone-ann", "Smith", "Ann", "555 0100"));
// const ProgramResult synced = chain.round();
// chain.phone_contacts();                // {"Smith;Ann 555 0100", ...}
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "harness/contacts_server.h"
#include "support/phone_book_fixture.h"

namespace qlkp::harness {

// ---- Cards, read and written as text -------------------------------------

// The card's content lines with folded lines joined.
std::vector<std::string> unfolded_lines(const std::string& card);

// The property's name in upper case, without its group: "item1.tel;type=cell:1" is TEL.
std::string property_name(const std::string& line);

// The first line of the property, unfolded, or "".
std::string property_line(const std::string& card, const std::string& name);

// The value of the first line of the property, or "".
std::string property_value(const std::string& card, const std::string& name);

// The card with the first line of the property replaced by the given line,
// or the line added before END:VCARD when it has none.
std::string with_line(const std::string& card, const std::string& name, const std::string& new_line);

// How a test names a contact: the family and given names of N and the
// number of the first TEL, "Jones;Bob 555 0200", escapes as they stand.
std::string contact_of(const std::string& card);

// A card as a phone writes it, vCard 3.0.
std::string phone_card(const std::string& uid, const std::string& last, const std::string& first,
                       const std::string& phone, const std::string& more = "");

// ---- The chain ------------------------------------------------------------

// Standard output and standard error of the run, one after the other.
std::string combined(const ProgramResult& result);

// The last line of standard output: the run's summary, with the vdir's
// path named DIR.
std::string summary_of(const ProgramResult& result, const std::string& vdir);

// The programs of ours the chain runs, by their paths.
struct ChainPrograms {
    std::string sync;
    std::string import;
};

// The phone, the server, the vdir and the phone book in one directory.
class Chain {
public:
    explicit Chain(ChainPrograms programs);

    // Starts the server and pairs both vdirs with it; "" or the reason.
    std::string start();

    const testing::TempDir& dir() const { return dir_; }
    const ContactsServer& server() const { return server_; }
    const SyncedVdir& phone() const { return *phone_; }
    const SyncedVdir& vdir() const { return *vdir_; }

    const std::string& book() const { return book_; }
    void move_book_to(const std::string& path);
    void write_book(const std::vector<testing::Entry>& entries) const;
    std::string book_bytes() const;

    // Adds the card to the phone book as qlkp-import does.
    void import_into_book(const std::string& card) const;

    ProgramResult qlkp_sync(const std::vector<std::string>& options = {}) const;

    // One sync of everything: the phone's changes up to the server and down
    // to the vdir, qlkp-sync, and what it wrote up to the server and down to
    // the phone. qlkp-sync's result.
    ProgramResult round(const std::vector<std::string>& options = {}) const;

    // The run's summary, the vdir named DIR.
    std::string summary(const ProgramResult& result) const;

    // The phone's contacts, sorted.
    std::vector<std::string> phone_contacts() const;

    // The file name and content of the phone's one card with this family
    // name, or empty ones.
    std::pair<std::string, std::string> phone_card_of(const std::string& last) const;

    void phone_adds(const std::string& file_name, const std::string& card) const;

    // Changes the phone's card of the family name through the function.
    void phone_edits(const std::string& last, const std::function<std::string(const std::string&)>& edit) const;

    void phone_removes(const std::string& last) const;

    // Whatever a test wants to compare later (a file name, a card).
    std::map<std::string, std::string> noted;

private:
    static ProgramResult run(const std::vector<std::string>& arguments, const std::string& input = "");
    static void vdirsyncer(const SyncedVdir& vdir);

    ChainPrograms programs_;
    testing::TempDir dir_;
    ContactsServer server_;
    std::unique_ptr<SyncedVdir> phone_;
    std::unique_ptr<SyncedVdir> vdir_;
    std::string book_ = dir_.file("QLKP10.DAT");
};

// Each card once on the phone, once on the server and once in the vdir.
::testing::AssertionResult no_duplicates(const Chain& chain);

}  // namespace qlkp::harness
