// Fuzzing the plain parameter forms: any string read plainly must expand,
// for any two parameters, exactly as the terminfo interpreter expands it.
// Links: qlkp_console
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "console/terminal_strings.h"
#include "console/terminfo.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const int first = data[0];
    const int second = data[1];
    // The interpreter takes a C string: no NUL inside, and no padding marks,
    // which the program strips before either way of formatting.
    std::string capability;
    for (std::size_t i = 2; i < size; ++i)
        if (data[i] != 0) capability.push_back(static_cast<char>(data[i]));
    capability = qlkp::console::without_padding(capability);
    if (!qlkp::console::plain_parameter_form(capability)) return 0;
    std::string formatted;
    const qlkp::console::ParameterString parameters(capability);
    parameters.append(formatted, first, second);
    const std::string interpreted = qlkp::console::without_padding(
        qlkp::console::terminfo::expanded(capability, first, second));
    if (formatted != interpreted || parameters.length(first, second) != interpreted.size()) std::abort();
    return 0;
}
