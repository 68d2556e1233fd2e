// A contacts server for the sync tests: a CardDAV server on 127.0.0.1 with
// its storage in a directory of the test's own, vdirs paired with it through
// vdirsyncer, and the programs run to completion with their output kept.
//
// ContactsServer server(dir);           // dir: an empty directory of the test
// server.start(&error);                 // the server answers, the address book exists
// SyncedVdir phone(dir, "phone", server);
// phone.discover(); phone.sync();       // dir/phone holds the server's cards
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qlkp::harness {

using Seconds = std::chrono::seconds;

// Long enough for a loaded machine; a run that takes longer is killed and
// counts as a failure.
inline constexpr Seconds PROGRAM_TIMEOUT{300};

struct ProgramRun {
    std::vector<std::string> arguments;  // the program (found on PATH when it has no slash) first
    std::string input;                   // standard input
    // Added to this process's environment, or replacing its values.
    std::vector<std::pair<std::string, std::string>> environment;
    std::string working_directory;  // empty: this process's
    Seconds timeout = PROGRAM_TIMEOUT;
};

struct ProgramResult {
    int status = -1;  // the exit status; -1 when it did not exit by itself
    std::string out;
    std::string err;
    std::string failure;  // why it could not be run or was killed, or ""

    // One line for a failed expectation: the command's status and output.
    std::string describe() const;
};

// Runs the program to its end (or kills it at the time-out).
ProgramResult run_program(const ProgramRun& run);

// The program's full path through PATH, or nothing.
std::optional<std::string> find_on_path(const std::string& name);

// The names of the programs among these that PATH lacks, joined by ", ".
std::string missing_programs(const std::vector<std::string>& names);

struct HttpAnswer {
    int status = 0;  // 0: no answer
    std::string body;
};

// One HTTP/1.0 request to 127.0.0.1:port, as the server's user.
HttpAnswer http_request(int port, const std::string& method, const std::string& path, const std::string& body = "",
                        const std::string& content_type = "");

// A CardDAV server with one empty address book, stopped (terminated and
// waited for) when it goes.
class ContactsServer {
public:
    // The user the tests' requests and vdirsyncer log in as; the server
    // takes any name without a password check.
    static constexpr const char* USER = "qlkp";
    static constexpr const char* ADDRESS_BOOK = "contacts";

    explicit ContactsServer(std::filesystem::path dir);
    ~ContactsServer();
    ContactsServer(const ContactsServer&) = delete;
    ContactsServer& operator=(const ContactsServer&) = delete;

    // Starts the server on a free port and creates the address book; false
    // with the reason when it cannot.
    bool start(std::string* error);
    void stop();

    int port() const { return port_; }
    // The address book's path on the server and its full URL.
    std::string address_book_path() const;
    std::string address_book_url() const;
    // The names of the cards the server holds in the address book, as it
    // stores them.
    std::vector<std::string> stored_cards() const;
    std::string log() const;

private:
    bool start_on(int port, std::string* error);
    std::filesystem::path storage() const;

    std::filesystem::path dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

// A vdir paired with the server's address book by a vdirsyncer configuration
// of its own: dir/NAME (the cards), dir/NAME.conf, dir/NAME.status.
class SyncedVdir {
public:
    SyncedVdir(const std::filesystem::path& dir, const std::string& name, const ContactsServer& server);

    const std::filesystem::path& path() const { return vdir_; }
    std::string config_file() const { return config_.string(); }

    // vdirsyncer discover, then sync: what has to be done once before the
    // first sync.
    ProgramResult discover() const;
    ProgramResult sync() const;

    // The cards in the vdir: file names (*.vcf) and contents, by name.
    std::vector<std::pair<std::string, std::string>> cards() const;
    void write_card(const std::string& file_name, const std::string& content) const;
    void remove_card(const std::string& file_name) const;

private:
    ProgramResult vdirsyncer(const std::string& command) const;

    std::filesystem::path vdir_;
    std::filesystem::path config_;
    std::filesystem::path home_;
};

}  // namespace qlkp::harness
