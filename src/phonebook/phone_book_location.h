// Where the phone book lives: beside the program, or in the user's data
// directory for a program run from where it was installed.
#pragma once

#include <string>

#include "base/result.h"
#include "phonebook/system_calls.h"

namespace qlkp::phonebook {

// What is known of the running program, for choosing its phone book.
struct ProgramPlace {
    std::string argument_zero;        // as the program was started, may be empty
    std::string resolved_program;     // the program file with every link resolved, or empty
    std::string installed_directory;  // the directory it is installed to, resolved, or empty
};

// The user's directories as the environment and the password file give them;
// empty when unset.
struct UserDirectories {
    std::string xdg_data_home;
    std::string home;
};

// Cuts path to its directory part: everything up to and including its last
// "/", or nothing when it has none.
void strip_file_name(std::string& path);

// The phone book in the directory of argument zero: the current directory
// for a bare name or no argument zero at all.
std::string phone_book_beside_program(const std::string& argument_zero);

// $XDG_DATA_HOME/qlkp/QLKP10.DAT, or ~/.local/share/qlkp/QLKP10.DAT when that
// variable is unset or not an absolute path; empty when neither is known.
std::string phone_book_in_data_directory(const UserDirectories& user);

// True when the program runs from the directory it is installed to.
bool is_installed_program(const ProgramPlace& program);

// The phone book a program started without --file opens.
struct PhoneBookChoice {
    std::string path;
    bool in_data_directory = false;  // whose missing directories are to be made
};
PhoneBookChoice choose_phone_book(const ProgramPlace& program, const UserDirectories& user);

// The same, for this process: argument zero, /proc/self/exe, the installed
// directory compiled into the program, and the environment.
PhoneBookChoice choose_default_phone_book(const char* argument_zero, const char* installed_directory);
std::string default_phone_book_path(const char* argument_zero, const char* installed_directory);

// The path as seen from the root: relative ones below the current directory.
std::string absolute_path_of(const std::string& path);

// Creates the missing directories above path with mode 0700 (less the
// umask), through system; fails with the directory that cannot be made.
Outcome create_private_directories_for(const std::string& path, const SystemCalls& system = real_system_calls());

}  // namespace qlkp::phonebook
