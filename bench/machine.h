// What the figures were measured on.
#pragma once

#include <string>

namespace qlkp::bench {

struct Machine {
    int processors;
    std::string cpu_model;
    std::string kernel;
    std::string compiler;
};

Machine this_machine();

}  // namespace qlkp::bench
