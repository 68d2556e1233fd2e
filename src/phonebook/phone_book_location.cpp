// Choosing where the phone book lives, and making its private directory.
#include "phonebook/phone_book_location.h"

#include <pwd.h>
#include <sys/auxv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "phonebook/record_layout.h"

namespace qlkp::phonebook {

namespace {

// Picks the path of the phone book and makes the directories it needs. choose_default_phone_book
// gathers the facts from the running process (program file, environment, password database) and
// hands them to choose_phone_book, which decides from its arguments alone. An empty string stands
// for "not known" all the way through, and each step falls back when it meets one. Choosing a path
// changes nothing on disk; create_private_directories_for is the step that does.
constexpr const char* DATA_DIRECTORY_NAME = "qlkp";
constexpr mode_t PRIVATE_DIRECTORY_MODE = 0700;

// Empty for a null or empty path and also when realpath fails, as it does for a path that does not
// exist.
std::string resolved(const char* path)
{
    if (path == nullptr || *path == '\0') return {};
    char buffer[PATH_MAX];
    if (::realpath(path, buffer) == nullptr) return {};
    return buffer;
}

// The program's own file with its links resolved: the name it was started
// by, as the kernel hands it over, or else the kernel's name for the file.
// The first is cheaper by far: the first look into /proc of a new process
// costs more than the rest of its start-up's file work.
std::string own_program_file()
{
    // getauxval gives 0 when the entry is missing, which becomes the null pointer that resolved()
    // accepts. A relative name is resolved against the current directory, so this must run before
    // any change of directory.
    const auto* started_as = reinterpret_cast<const char*>(::getauxval(AT_EXECFN));
    if (std::string path = resolved(started_as); !path.empty()) return path;
    char buffer[PATH_MAX];
    const ssize_t length = real_system_calls().readlink("/proc/self/exe", buffer, sizeof buffer);
    // readlink adds no terminator and cuts a long target silently, so a completely filled buffer
    // counts as a failure.
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof buffer || buffer[0] != '/') return {};
    return std::string(buffer, static_cast<std::size_t>(length));
}

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value == nullptr ? "" : value;
}

std::string home_directory()
{
    std::string home = environment("HOME");
    if (!home.empty()) return home;
    const passwd* entry = ::getpwuid(::getuid());
    return entry == nullptr || entry->pw_dir == nullptr ? "" : entry->pw_dir;
}

// "/" itself becomes empty, so that a name can follow it after a "/".
std::string without_trailing_slashes(std::string path)
{
    while (!path.empty() && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

// The slash stays, so a name can be appended directly: "/a/b" becomes "/a/", and "b" becomes
// empty.
void strip_file_name(std::string& path)
{
    const auto slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash + 1);
}

std::string phone_book_beside_program(const std::string& argument_zero)
{
    std::string path = argument_zero;
    strip_file_name(path);
    return path + DATA_FILE_NAME;
}

std::string phone_book_in_data_directory(const UserDirectories& user)
{
    std::string data_home;
    // A relative XDG_DATA_HOME is passed over as if it were unset.
    if (!user.xdg_data_home.empty() && user.xdg_data_home.front() == '/') {
        data_home = without_trailing_slashes(user.xdg_data_home);
    } else if (!user.home.empty()) {
        data_home = without_trailing_slashes(user.home) + "/.local/share";
    } else {
        return {};
    }
    return data_home + "/" + DATA_DIRECTORY_NAME + "/" + DATA_FILE_NAME;
}

bool is_installed_program(const ProgramPlace& program)
{
    // Without this check two unknown places would compare equal and count as installed.
    if (program.resolved_program.empty() || program.installed_directory.empty()) return false;
    std::string directory = program.resolved_program;
    strip_file_name(directory);
    // Only the directory itself matches, not one below it: "/usr/bin/x" fits "/usr/bin/" but not
    // "/usr".
    return without_trailing_slashes(directory) == without_trailing_slashes(program.installed_directory);
}

PhoneBookChoice choose_phone_book(const ProgramPlace& program, const UserDirectories& user)
{
    if (is_installed_program(program)) {
        std::string path = phone_book_in_data_directory(user);
        // With no usable home, even an installed program falls back to the path beside it.
        if (!path.empty()) return {path, true};
    }
    return {phone_book_beside_program(program.argument_zero), false};
}

PhoneBookChoice choose_default_phone_book(const char* argument_zero, const char* installed_directory)
{
    const ProgramPlace program{argument_zero == nullptr ? "" : argument_zero, own_program_file(),
                               resolved(installed_directory)};
    const UserDirectories user{environment("XDG_DATA_HOME"), home_directory()};
    return choose_phone_book(program, user);
}

std::string default_phone_book_path(const char* argument_zero, const char* installed_directory)
{
    return choose_default_phone_book(argument_zero, installed_directory).path;
}

std::string absolute_path_of(const std::string& path)
{
    if (!path.empty() && path.front() == '/') return path;
    char directory[PATH_MAX];
    // On failure the path comes back still relative.
    if (::getcwd(directory, sizeof directory) == nullptr) return path;
    return std::string(directory) + "/" + path;
}

Outcome create_private_directories_for(const std::string& path, const SystemCalls& system)
{
    // Starting at 1 skips the root slash, which would give an empty name. For "/a/b/f" this makes
    // "/a", then "/a/b"; "f" is left alone.
    std::string::size_type slash = path.find('/', 1);
    while (slash != std::string::npos) {
        const std::string directory = path.substr(0, slash);
        // A directory already there keeps its mode; only new ones get the private mode.
        if (system.mkdir(directory.c_str(), PRIVATE_DIRECTORY_MODE) != 0 && errno != EEXIST)
            return failure("cannot create the directory " + directory + ": " + std::strerror(errno));
        slash = path.find('/', slash + 1);
    }
    return {};
}

}  // namespace qlkp::phonebook
