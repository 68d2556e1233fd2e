// How a search matches a record: the beginning of its first or last name.
#pragma once

#include <string_view>

namespace qlkp::phonebook {

// Byte for byte against the names as stored, fill blanks included, so case
// and blanks count.
inline bool name_begins_with(std::string_view first_name, std::string_view last_name, std::string_view prefix)
{
    return first_name.starts_with(prefix) || last_name.starts_with(prefix);
}

}  // namespace qlkp::phonebook
