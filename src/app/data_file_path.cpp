// The data file's path, built once at start-up from argument zero.
#include "app/data_file_path.h"

#include "phonebook/record_layout.h"

namespace qlkp::app {

void strip_file_name(std::string& path)
{
    const auto slash = path.rfind('/');
    path.erase(slash == std::string::npos ? 0 : slash + 1);
}

std::string data_file_path(int argc, const char* const* argv)
{
    std::string path = (argc >= 1 && argv[0] != nullptr) ? argv[0] : "";
    strip_file_name(path);
    return path + phonebook::DATA_FILE_NAME;
}

}  // namespace qlkp::app
