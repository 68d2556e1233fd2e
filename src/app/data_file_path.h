// Where the data file lies: in the directory of the program's own path.
#pragma once

#include <string>

namespace qlkp::app {

// Cuts path to its directory part: everything up to and including its last
// "/", or nothing when it has none.
void strip_file_name(std::string& path);

// The data file's path for a program started with these arguments; with
// no argument zero, the current directory.
std::string data_file_path(int argc, const char* const* argv);

}  // namespace qlkp::app
