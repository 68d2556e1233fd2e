// The contacts server of the sync tests: the CardDAV server's process, its
// configuration and address book, vdirsyncer's configurations, and the runs
// of both to completion.
#include "harness/contacts_server.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>

namespace qlkp::harness {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Milliseconds = std::chrono::milliseconds;

namespace {

// How often a wait looks again at what it waits for.
constexpr Milliseconds POLL_INTERVAL{20};
// How long the server may take to answer after it was started, and to end
// after it was told to.
constexpr Seconds SERVER_START_TIMEOUT{60};
constexpr Seconds SERVER_STOP_TIMEOUT{30};
// How long one request may take.
constexpr Seconds REQUEST_TIMEOUT{30};
// A port found free can be taken by another test's server before ours binds
// it: then ours ends at once and another port is tried.
constexpr int START_ATTEMPTS = 8;
// "qlkp:qlkp" in base64, for Basic authentication: the server checks no
// password, but owns each collection to the user who made it.
constexpr const char* AUTHORIZATION = "Basic cWxrcDpxbGtw";

// Reads the bytes unchanged. A file that cannot be opened gives an empty string just as an empty
// file does, so log() is "" before the first start.
std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces the whole file. The stream is closed, and so flushed, on return: a process started
// next, or the rename in write_card, meets the complete content.
void write_file(const fs::path& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// This process's environment with the given names set to the given values.
std::vector<std::string> environment_with(const std::vector<std::pair<std::string, std::string>>& changes)
{
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        // An entry without "=" makes find return npos, and the whole text then counts as its name.
        const std::string name = text.substr(0, text.find('='));
        // Whole names are compared: with HOME to be changed, "HOME=/root" is left out here and
        // "HOMEPAGE=x" is kept. Were the old entry kept beside the new one, it would depend on the
        // program which of the two it sees.
        const bool replaced = std::any_of(changes.begin(), changes.end(),
                                          [&](const auto& change) { return change.first == name; });
        if (!replaced) entries.push_back(text);
    }
    for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
    return entries;
}

// Builds the null-terminated pointer array that exec takes. The pointers lead into the strings of
// texts, so texts must outlive the result and must not be changed or moved meanwhile.
std::vector<char*> pointers_to(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    pointers.reserve(texts.size() + 1);
    for (std::string& text : texts) pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// Waits for the child to end until the deadline; its status, or nothing.
std::optional<int> wait_until(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        // The child is asked for before the clock is looked at, so a deadline already past still
        // finds a child that has ended. A child found here is reaped, and its pid must not be
        // waited for again.
        const pid_t ended = ::waitpid(pid, &status, WNOHANG);
        if (ended == pid) return status;
        // -1 stands for a child that cannot be waited for, such as one already reaped. An
        // interrupted call is simply tried again after the pause.
        if (ended < 0 && errno != EINTR) return -1;
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
}

// Ends the child: terminated, and killed when it does not end in time.
void end_child(pid_t pid)
{
    ::kill(pid, SIGTERM);
    // The optional is tested for holding a value, not for the value: a status of 0 means ended
    // too, and only "nothing" leads on to SIGKILL.
    if (wait_until(pid, Clock::now() + SERVER_STOP_TIMEOUT)) return;
    ::kill(pid, SIGKILL);
    // SIGKILL cannot be caught or ignored, so this wait needs no deadline. It collects the child,
    // which would otherwise stay as a zombie while the tests run.
    int status = 0;
    ::waitpid(pid, &status, 0);
}

// Owns both descriptors of a pipe: 0 is the reading end, 1 the writing end, and -1 marks an end
// that is closed or was never opened. Copying is ruled out because two owners would close the same
// descriptor twice.
struct Pipe {
    std::array<int, 2> ends{-1, -1};
    // O_CLOEXEC leaves the program only the copies that dup2 makes, which lack the flag. With the
    // originals it would hold the writing end of its own standard input and never see that input
    // end.
    Pipe() { (void)::pipe2(ends.data(), O_CLOEXEC); }
    ~Pipe()
    {
        close_end(0);
        close_end(1);
    }
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;
    bool made() const { return ends[0] >= 0 && ends[1] >= 0; }
    // Closing an end twice does no harm, because the first call leaves -1 behind. That lets
    // run_program and exchange_with_child close ends early and leave the rest to the destructor.
    void close_end(int which)
    {
        if (ends.at(static_cast<std::size_t>(which)) >= 0) ::close(ends.at(static_cast<std::size_t>(which)));
        ends.at(static_cast<std::size_t>(which)) = -1;
    }
};

// Feeds the input to the child and drains its output until both outputs
// close or the deadline passes; false at the deadline.
bool exchange_with_child(Pipe& in, Pipe& out, Pipe& err, const std::string& input, Clock::time_point deadline,
                         ProgramResult& result)
{
    std::size_t written = 0;
    // With nothing to send, the child gets its end of input at once instead of waiting for bytes
    // that never come.
    if (input.empty()) in.close_end(1);
    // Only the two outputs decide when to stop, since a program may end without reading all its
    // input. A process the child left behind with an inherited output keeps the loop going until
    // the deadline.
    while (out.ends[0] >= 0 || err.ends[0] >= 0) {
        std::array<pollfd, 3> watched{};
        // An end already closed is -1 here; poll skips negative descriptors and reports no events
        // for them, so the checks below need no test of their own.
        watched[0] = {out.ends[0], POLLIN, 0};
        watched[1] = {err.ends[0], POLLIN, 0};
        watched[2] = {in.ends[1], POLLOUT, 0};
        const auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        // The wait is cut to 1000 ms, which keeps the value within an int; the time left is worked
        // out afresh on each turn, so with 2500 ms left the loop simply comes round again.
        if (::poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, 1000))) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if ((watched[2].revents & (POLLOUT | POLLERR | POLLHUP)) != 0) {
            const ssize_t n = ::write(in.ends[1], input.data() + written, input.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
            // Closing the writing end after the last byte is what tells the child that its input
            // is complete. A program that reads to the end would otherwise wait until the
            // deadline.
            if (n < 0 || written == input.size()) in.close_end(1);
        }
        std::array<Pipe*, 2> outputs{&out, &err};
        std::array<std::string*, 2> texts{&result.out, &result.err};
        for (std::size_t i = 0; i < 2; ++i) {
            // A closed pipe may report POLLHUP without POLLIN. It has to be read as well, because
            // the read that returns 0 is what marks the output as closed and lets the loop end.
            if ((watched.at(i).revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
            std::array<char, 4096> buffer{};
            const ssize_t n = ::read(outputs.at(i)->ends[0], buffer.data(), buffer.size());
            if (n > 0) texts.at(i)->append(buffer.data(), static_cast<std::size_t>(n));
            if (n == 0 || (n < 0 && errno != EINTR)) outputs.at(i)->close_end(0);
        }
    }
    return true;
}

}  // namespace

// The reason appears in brackets only when there is one: a run stopped by the default time-out
// begins with "status -1 (killed after 300 s)", a plain failure with "status 1".
std::string ProgramResult::describe() const
{
    std::string text = "status " + std::to_string(status);
    if (!failure.empty()) text += " (" + failure + ")";
    return text + "\n--- standard output:\n" + out + "--- standard error:\n" + err;
}

// Forks the program onto three pipes, exchanges data with it until it has closed both outputs,
// then reaps it. A single deadline covers both phases, and the status stays -1 unless the program
// exits by itself.
ProgramResult run_program(const ProgramRun& run)
{
    ProgramResult result;
    if (run.arguments.empty()) {
        result.failure = "no program named";
        return result;
    }
    Pipe in, out, err;
    if (!in.made() || !out.made() || !err.made()) {
        result.failure = std::string("pipe: ") + std::strerror(errno);
        return result;
    }
    // Copies, since exec takes pointers to non-const text and run is const. All four lists are
    // made before the fork, so that the child has nothing to allocate.
    std::vector<std::string> arguments = run.arguments;
    std::vector<std::string> environment = environment_with(run.environment);
    std::vector<char*> argv = pointers_to(arguments);
    std::vector<char*> envp = pointers_to(environment);
    const pid_t pid = ::fork();
    if (pid < 0) {
        result.failure = std::string("fork: ") + std::strerror(errno);
        return result;
    }
    if (pid == 0) {
        ::dup2(in.ends[0], STDIN_FILENO);
        ::dup2(out.ends[1], STDOUT_FILENO);
        ::dup2(err.ends[1], STDERR_FILENO);
        // The directory is changed before the exec, so a program named by a relative path with a
        // slash is looked for from there. _exit, unlike exit, leaves the buffers and exit handlers
        // copied from this process alone.
        if (!run.working_directory.empty() && ::chdir(run.working_directory.c_str()) != 0) ::_exit(126);
        ::execvpe(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The child's ends are closed in this process too. If it kept the writing ends of out and err,
    // reading them would never reach the end and each run would last until its deadline.
    in.close_end(0);
    out.close_end(1);
    err.close_end(1);
    const Clock::time_point deadline = Clock::now() + run.timeout;
    const bool finished = exchange_with_child(in, out, err, run.input, deadline, result);
    // A program can close its outputs and run on, so its end is waited for separately, within what
    // remains of the same time.
    std::optional<int> status = finished ? wait_until(pid, deadline) : std::nullopt;
    if (!status) {
        ::kill(pid, SIGKILL);
        // The killed child is still reaped, and the output gathered up to then stays in the result
        // for describe.
        int ignored = 0;
        ::waitpid(pid, &ignored, 0);
        result.failure = "killed after " + std::to_string(run.timeout.count()) + " s";
        return result;
    }
    if (WIFEXITED(*status))
        result.status = WEXITSTATUS(*status);
    else
        result.failure = std::string("ended by ") + ::strsignal(WTERMSIG(*status));
    // 127 is what the child exits with when exec fails, but a program may return it too, as a
    // shell does for an unknown command. Only a silent 127 is taken for a program that could not
    // be run; the status stays 127 in both cases.
    if (result.status == 127 && result.out.empty() && result.err.empty())
        result.failure = "cannot run " + run.arguments.front();
    return result;
}

std::optional<std::string> find_on_path(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string directories = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    // "<=" lets a last, empty element count: for "/a:" the second turn starts at 3, the length,
    // and yields "". An empty element stands for the current directory, and the candidate is then
    // the bare name.
    while (start <= directories.size()) {
        // For the last element find returns npos, which min turns into the length of the list.
        const std::size_t end = std::min(directories.find(':', start), directories.size());
        const fs::path candidate = fs::path(directories.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate.string();
        start = end + 1;
    }
    return std::nullopt;
}

// An empty result means that all were found. If "a" and "c" of "a", "b" and "c" are lacking, it is
// "a, c", with the separator put only before the later names.
std::string missing_programs(const std::vector<std::string>& names)
{
    std::string missing;
    for (const std::string& name : names)
        if (!find_on_path(name)) missing += (missing.empty() ? "" : ", ") + name;
    return missing;
}

// Each failure before a status line arrives gives status 0: no socket, no connection, or a reply
// that does not begin with "HTTP/". start_on relies on this to tell a server that is not up yet
// from one that answers.
HttpAnswer http_request(int port, const std::string& method, const std::string& path, const std::string& body,
                        const std::string& content_type)
{
    HttpAnswer answer;
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return answer;
    // Both options bound each single send or recv; one that runs out of time fails and ends its
    // loop below.
    timeval timeout{REQUEST_TIMEOUT.count(), 0};
    ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return answer;
    }
    // HTTP/1.0 without keep-alive has the server close the connection after its answer. The reply
    // can therefore be read to the end of the stream without looking at its length.
    std::string request = method + " " + path + " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                          "\r\nAuthorization: " + AUTHORIZATION +
                          "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n";
    if (!content_type.empty()) request += "Content-Type: " + content_type + "\r\n";
    request += "\r\n" + body;
    std::size_t sent = 0;
    while (sent < request.size()) {
        // Without MSG_NOSIGNAL, a server that closes the connection early would raise SIGPIPE here
        // and end the test process. A failed send only stops the sending: an answer given before
        // the whole request was read can still be received.
        const ssize_t n = ::send(socket, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
    }
    std::string reply;
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t n = ::recv(socket, buffer.data(), buffer.size(), 0);
        if (n <= 0) break;
        reply.append(buffer.data(), static_cast<std::size_t>(n));
    }
    ::close(socket);
    // "HTTP/1.0 201 Created"
    if (reply.rfind("HTTP/", 0) != 0) return answer;
    // In the example the first blank is at index 8, and strtol reads "201" after it and stops at
    // the next blank.
    const std::size_t blank = reply.find(' ');
    if (blank == std::string::npos) return answer;
    answer.status = static_cast<int>(std::strtol(reply.c_str() + blank + 1, nullptr, 10));
    // The empty line ends the headers; adding 4 steps over its "\r\n\r\n". Without one the body
    // stays empty and the status still counts.
    const std::size_t head_end = reply.find("\r\n\r\n");
    if (head_end != std::string::npos) answer.body = reply.substr(head_end + 4);
    return answer;
}

namespace {

// A port of 127.0.0.1 that nothing listens on just now.
int free_port()
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Port 0 makes the kernel choose a free port at bind, and getsockname then tells which. If
    // either call fails the result is 0, which start counts as a failed attempt.
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(socket);
    return port;
}

// The body of the MKCOL request in start_on. The resource type names both collection and
// addressbook; the second is what makes the new collection one for contacts.
const char* const MAKE_ADDRESS_BOOK = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                      "<D:mkcol xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:carddav\">"
                                      "<D:set><D:prop><D:resourcetype><D:collection/><C:addressbook/></D:resourcetype>"
                                      "<D:displayname>Contacts</D:displayname></D:prop></D:set></D:mkcol>\n";

}  // namespace

// Only keeps the directory. Nothing is written or started before start.
ContactsServer::ContactsServer(fs::path dir) : dir_(std::move(dir)) {}

ContactsServer::~ContactsServer() { stop(); }

// Can be called at any time and repeatedly. The pid is forgotten after the child was reaped, since
// the system may give the number to another process, which a second call would then signal.
void ContactsServer::stop()
{
    if (pid_ > 0) end_child(pid_);
    pid_ = -1;
}

fs::path ContactsServer::storage() const { return dir_ / "server-storage"; }

std::string ContactsServer::address_book_path() const { return std::string("/") + USER + "/" + ADDRESS_BOOK + "/"; }

// Holds the port of the latest start attempt, so it is of use only once start has returned true;
// before the first attempt the port is 0.
std::string ContactsServer::address_book_url() const
{
    return "http://127.0.0.1:" + std::to_string(port_) + address_book_path();
}

std::string ContactsServer::log() const { return read_file(dir_ / "server.log"); }

// A directory that does not exist sets the error code instead of throwing, and the list is then
// empty. Names with a leading dot are left out, being no cards, and sorting makes the result
// independent of the directory's own order.
std::vector<std::string> ContactsServer::stored_cards() const
{
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(storage() / "collection-root" / USER / ADDRESS_BOOK, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file() && !name.starts_with(".")) names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool ContactsServer::start(std::string* error)
{
    std::string reasons;
    for (int attempt = 0; attempt < START_ATTEMPTS; ++attempt) {
        const int port = free_port();
        std::string reason;
        if (port != 0 && start_on(port, &reason)) return true;
        reasons += "port " + std::to_string(port) + ": " + reason + "\n";
        // A failed attempt can leave a running server, for instance one that never answered. It is
        // ended before the next attempt starts another on the same storage.
        stop();
    }
    if (error != nullptr) *error = "the contacts server did not start:\n" + reasons + log();
    return false;
}

bool ContactsServer::start_on(int port, std::string* error)
{
    // Set before anything can fail, so port() tells which port was tried last.
    port_ = port;
    fs::create_directories(storage());
    const fs::path config = dir_ / "server.conf";
    // Under owner_only a user reaches only the collections below the own name. That is why the
    // requests carry a user name although no password is checked, and why the address book lies
    // under USER.
    write_file(config, "[server]\nhosts = 127.0.0.1:" + std::to_string(port) +
                           "\n[auth]\ntype = none\n"
                           "[rights]\ntype = owner_only\n"
                           "[storage]\nfilesystem_folder = " +
                           storage().string() +
                           "\n[web]\ntype = none\n"
                           "[logging]\nlevel = warning\n");
    // Opened for appending, so the log holds the output of all attempts, and start can put the
    // whole of it into its error text.
    const int log = ::open((dir_ / "server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    std::vector<std::string> arguments = {"radicale", "--config", config.string()};
    std::vector<char*> argv = pointers_to(arguments);
    pid_ = ::fork();
    if (pid_ < 0) {
        *error = std::string("fork: ") + std::strerror(errno);
        if (log >= 0) ::close(log);
        return false;
    }
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, STDIN_FILENO);
        ::dup2(log, STDOUT_FILENO);
        ::dup2(log, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    if (log >= 0) ::close(log);

    const Clock::time_point deadline = Clock::now() + SERVER_START_TIMEOUT;
    for (;;) {
        int status = 0;
        // The child is looked at before the port is asked. A server that could not bind has ended,
        // and its port may well be answering for somebody else.
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            *error = "the server ended at its start";
            return false;
        }
        // Any status will do, even an error: it shows that something speaks HTTP on the port.
        if (http_request(port, "OPTIONS", "/").status != 0) break;
        if (Clock::now() >= deadline) {
            *error = "no answer in " + std::to_string(SERVER_START_TIMEOUT.count()) + " s";
            return false;
        }
        std::this_thread::sleep_for(POLL_INTERVAL);
    }
    const HttpAnswer made = http_request(port, "MKCOL", address_book_path(), MAKE_ADDRESS_BOOK,
                                         "application/xml; charset=utf-8");
    if (made.status != 201) {
        *error = "making the address book: status " + std::to_string(made.status) + " " + made.body;
        return false;
    }
    // The answer may have come from another test's server that took the
    // port first: the address book must be in this one's storage.
    if (!fs::is_directory(storage() / "collection-root" / USER / ADDRESS_BOOK)) {
        *error = "another server answered on the port";
        return false;
    }
    return true;
}

// The server must have been started before this is constructed, because its URL, port included, is
// written into the configuration once and not updated later.
SyncedVdir::SyncedVdir(const fs::path& dir, const std::string& name, const ContactsServer& server)
    : vdir_(dir / name), config_(dir / (name + ".conf")), home_(dir / (name + ".home"))
{
    fs::create_directories(vdir_);
    // Private whatever the umask, as qlkp-sync wants its vdir.
    fs::permissions(vdir_, fs::perms::owner_all);
    fs::create_directories(home_);
    // "collections = null" pairs the two storages directly, the directory with the one address
    // book, instead of a set of collections below them.
    write_file(config_, "[general]\n"
                        "status_path = \"" +
                            (dir / (name + ".status")).string() +
                            "/\"\n\n"
                            "[pair book]\n"
                            "a = \"book_vdir\"\n"
                            "b = \"book_server\"\n"
                            "collections = null\n\n"
                            "[storage book_vdir]\n"
                            "type = \"filesystem\"\n"
                            "path = \"" +
                            vdir_.string() +
                            "/\"\n"
                            "fileext = \".vcf\"\n\n"
                            "[storage book_server]\n"
                            "type = \"carddav\"\n"
                            "url = \"" +
                            server.address_book_url() +
                            "\"\n"
                            "username = \"" +
                            ContactsServer::USER + "\"\npassword = \"" + ContactsServer::USER + "\"\n");
}

ProgramResult SyncedVdir::vdirsyncer(const std::string& command) const
{
    ProgramRun run;
    run.arguments = {"vdirsyncer", "--config", config_.string(), command};
    // Its own home, so that nothing of the user's is read or written.
    run.environment = {{"HOME", home_.string()},
                       {"XDG_CONFIG_HOME", (home_ / ".config").string()},
                       {"XDG_DATA_HOME", (home_ / ".local/share").string()}};
    return run_program(run);
}

ProgramResult SyncedVdir::discover() const { return vdirsyncer("discover"); }

ProgramResult SyncedVdir::sync() const { return vdirsyncer("sync"); }

std::vector<std::pair<std::string, std::string>> SyncedVdir::cards() const
{
    std::vector<std::pair<std::string, std::string>> found;
    // The temporary files of write_card end in ".new" and so fail the extension test.
    // Subdirectories are passed over as well.
    for (const auto& entry : fs::directory_iterator(vdir_))
        if (entry.is_regular_file() && entry.path().extension() == ".vcf")
            found.emplace_back(entry.path().filename().string(), read_file(entry.path()));
    std::sort(found.begin(), found.end());
    return found;
}

void SyncedVdir::write_card(const std::string& file_name, const std::string& content) const
{
    // A new file renamed into place, as editors and sync tools write one:
    // vdirsyncer tells a changed file by its time and inode.
    const fs::path temporary = vdir_ / ("." + file_name + ".new");
    // Written in the vdir itself, because a rename replaces a file in one step only within a file
    // system. For "a.vcf" the temporary name is ".a.vcf.new", which does not end in ".vcf", so a
    // half-written card is not taken for a card.
    write_file(temporary, content);
    fs::rename(temporary, vdir_ / file_name);
}

// Removing a card that is not there is no error: remove then just returns false.
void SyncedVdir::remove_card(const std::string& file_name) const { fs::remove(vdir_ / file_name); }

}  // namespace qlkp::harness
