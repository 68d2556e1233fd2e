// Timing qlkp-export and qlkp-import as processes, start to exit.
#include "exchange.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <vector>

#include "support/phone_book_fixture.h"

namespace qlkp::bench {

namespace {

// What one run of a program took: wall time and its peak resident memory.
struct RunCost {
    double milliseconds = 0;
    // Filled from ru_maxrss, which Linux reports in kilobytes.
    double peak_kilobytes = 0;
};

// Runs program with arguments, standard output into output_path; what it
// took from start to exit, or nullopt when it fails.
std::optional<RunCost> run_measured(const std::string& program, std::vector<std::string> arguments,
                                    const std::string& output_path)
{
    std::vector<char*> argv;
    // The program goes in as argv[0] before any pointer is taken, because inserting moves the
    // strings that argv is to point into.
    arguments.insert(arguments.begin(), program);
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    // execv finds the end of the list by this null pointer.
    argv.push_back(nullptr);
    // The clock starts before the fork, so the time includes creating the process and loading the
    // program.
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Opened in the child, so that only its standard output is redirected and the benchmark's
        // own stays as it is.
        const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // _exit ends the child without running the parent's exit handlers or flushing its copied
        // stream buffers. The 127 reaches the parent as a failed run.
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage usage {};
    // wait4 reports the usage of this one child, where getrusage would merge all children waited
    // for so far. Death by a signal counts as failure, as does any non-zero exit status.
    if (::wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return RunCost{std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count(),
                   static_cast<double>(usage.ru_maxrss)};
}

// The milliseconds of one run, or nullopt when it fails.
std::optional<double> timed_run(const std::string& program, std::vector<std::string> arguments,
                                const std::string& output_path)
{
    const auto cost = run_measured(program, std::move(arguments), output_path);
    if (!cost) return std::nullopt;
    return cost->milliseconds;
}

constexpr int LARGE_INPUT_ENTRIES = 400;
constexpr std::size_t MEGABYTE = 1000000;
// With the blank that starts each continuation line this makes 75 octets.
constexpr std::size_t FOLD_WIDTH = 74;

// A long value as a card writes it: folded at 75 octets with CRLF and a
// blank, each line ending in filler.
void write_folded(std::ofstream& out, std::string_view head, std::size_t length, char filler)
{
    out << head;
    const std::string line(FOLD_WIDTH, filler);
    // The last piece may be shorter: a length of 100 gives 74 and then 26. Each piece is followed
    // by a line break and the blank that opens the next line, so the value ends on a line holding
    // just that blank.
    for (std::size_t written = 0; written < length; written += FOLD_WIDTH)
        out << line.substr(0, std::min(FOLD_WIDTH, length - written)) << "\r\n ";
    out << "\r\n";
}

void write_large_input(const std::string& path, LargeInput kind, std::size_t bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    // Only the filler is measured by this: 10 MB gives each of the 400 entries 25,000 octets, and
    // the names, numbers and line folds come on top.
    const std::size_t each = bytes / LARGE_INPUT_ENTRIES;
    switch (kind) {
    case LargeInput::CARDS_WITH_PHOTOS:
        for (int i = 1; i <= LARGE_INPUT_ENTRIES; ++i) {
            out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last" << i << ";First" << i << ";;;\r\nFN:First" << i << " Last"
                << i << "\r\nTEL;TYPE=HOME:555 " << i << "\r\n";
            write_folded(out, "PHOTO;ENCODING=b;TYPE=JPEG:", each, 'Q');
            out << "END:VCARD\r\n";
        }
        return;
    case LargeInput::CSV_WITH_NOTES: {
        out << "First Name,Last Name,Home Phone,Notes\r\n";
        const std::string notes(each, ';');
        // The notes stand in quotes and end in a comma and a doubled quote, both part of the
        // field, so a reader has to honour the quoting to find the end of the record.
        for (int i = 1; i <= LARGE_INPUT_ENTRIES; ++i)
            out << "First" << i << ",Last" << i << ",555 " << i << ",\"" << notes << ",\"\"\"\r\n";
        return;
    }
    case LargeInput::FOLDED_PROPERTY:
        out << "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Last;First;;;\r\n";
        // Parameters ending in "=" on every line: the case that made the
        // unfolding quadratic when the head was searched afresh at each line.
        write_folded(out, "TEL;TYPE=", bytes, '=');
        // The leading blank makes this one more continuation line, so :555 becomes the value of
        // the TEL property begun above.
        out << " :555\r\nEND:VCARD\r\n";
        return;
    }
}

}  // namespace

std::optional<ImportCost> time_large_import(const std::string& build, const std::string& work_directory,
                                            LargeInput kind, int megabytes)
{
    const std::string input = work_directory + "/large-input";
    // The cast comes before the multiplication, which is then done in size_t and not in int.
    write_large_input(input, kind, static_cast<std::size_t>(megabytes) * MEGABYTE);
    const std::string output = work_directory + "/large-import.out";
    const auto cost = run_measured(build + "/qlkp-import",
                                   {"--dry-run", "-f", work_directory + "/large-import.DAT", input}, output);
    if (!cost) return std::nullopt;
    std::filesystem::remove(input);
    // The folded property sits in a single card, whatever the size of the input.
    const int entries = kind == LargeInput::FOLDED_PROPERTY ? 1 : LARGE_INPUT_ENTRIES;
    const std::string said = testing::read_bytes(output);
    // A zero exit status alone does not show that every entry was read, so the count in the output
    // is checked too: "Would add 400 entries", or "Would add 1 entry" in the singular.
    if (said.find("Would add " + std::to_string(entries) + (entries == 1 ? " entry" : " entries")) ==
        std::string::npos)
        return std::nullopt;
    return ImportCost{cost->milliseconds, cost->peak_kilobytes};
}

std::optional<ExchangeTimes> time_exchange(const std::string& build, const std::string& phone_book,
                                           const std::string& work_directory)
{
    const std::string cards = work_directory + "/exchange.vcf";
    const std::string imported = work_directory + "/exchange.DAT";
    // A phone book left by an earlier run would be imported into again and spoil both the time and
    // the comparison below. Removing a file that is not there is no error.
    std::filesystem::remove(imported);
    // The export's standard output becomes the card file that the import reads next, so the two
    // runs cannot change places.
    const auto exported = timed_run(build + "/qlkp-export", {"-f", phone_book}, cards);
    if (!exported) return std::nullopt;
    const auto added = timed_run(build + "/qlkp-import", {"-f", imported, cards}, work_directory + "/exchange.out");
    // The round trip has to give back the phone book byte for byte; otherwise the times are
    // dropped, as they would describe an exchange that lost or altered something.
    if (!added || testing::read_bytes(imported) != testing::read_bytes(phone_book)) return std::nullopt;
    return ExchangeTimes{*exported, *added};
}

}  // namespace qlkp::bench
