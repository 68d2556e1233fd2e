// Reads the processor, the kernel and the compiler of this build.
#include "machine.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <fstream>

namespace qlkp::bench {

namespace {

std::string cpu_model()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    std::string line;
    while (std::getline(cpuinfo, line))
        if (line.rfind("model name", 0) == 0) {
            const auto colon = line.find(':');
            // A line such as "model name : X" gives "X": the blanks after the colon are skipped,
            // and a line without a colon is returned whole.
            return colon == std::string::npos ? line : line.substr(line.find_first_not_of(" \t", colon + 1));
        }
    return "unknown";
}

std::string kernel()
{
    utsname name{};
    if (::uname(&name) != 0) return "unknown";
    return std::string(name.sysname) + " " + name.release + " " + name.machine;
}

// Clang defines __GNUC__ too, so it has to be tested for first; in the other order it would be
// reported as g++.
std::string compiler()
{
#if defined(__clang__)
    return "clang " __clang_version__;
#elif defined(__GNUC__)
    return "g++ " __VERSION__;
#else
    return "unknown";
#endif
}

}  // namespace

Machine this_machine()
{
    return {static_cast<int>(::sysconf(_SC_NPROCESSORS_ONLN)), cpu_model(), kernel(), compiler()};
}

}  // namespace qlkp::bench
