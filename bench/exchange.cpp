// Timing qlkp-export and qlkp-import as processes, start to exit.
#include "exchange.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <vector>

#include "support/phone_book_fixture.h"

namespace qlkp::bench {

namespace {

// Runs program with arguments, standard output into output_path; the
// milliseconds from start to exit, or nullopt when it fails.
std::optional<double> timed_run(const std::string& program, std::vector<std::string> arguments,
                                const std::string& output_path)
{
    std::vector<char*> argv;
    arguments.insert(arguments.begin(), program);
    argv.reserve(arguments.size() + 1);
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        const int out = ::open(output_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || ::dup2(out, STDOUT_FILENO) < 0) ::_exit(127);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

std::optional<ExchangeTimes> time_exchange(const std::string& build, const std::string& phone_book,
                                           const std::string& work_directory)
{
    const std::string cards = work_directory + "/exchange.vcf";
    const std::string imported = work_directory + "/exchange.DAT";
    std::filesystem::remove(imported);
    const auto exported = timed_run(build + "/qlkp-export", {"-f", phone_book}, cards);
    if (!exported) return std::nullopt;
    const auto added = timed_run(build + "/qlkp-import", {"-f", imported, cards}, work_directory + "/exchange.out");
    if (!added || testing::read_bytes(imported) != testing::read_bytes(phone_book)) return std::nullopt;
    return ExchangeTimes{*exported, *added};
}

}  // namespace qlkp::bench
