// Problems and changes worded for the user, with the person they are about.
#include "formats/problem_wording.h"

#include "charset/visible_text.h"

namespace qlkp::exchange {

std::string problem_line(std::string_view file, const InputProblem& problem)
{
    std::string out = charset::visible_text(file) + ":" + std::to_string(problem.line) + ": ";
    if (!problem.who.empty()) out += charset::visible_text(problem.who) + ": ";
    return out + problem.message;
}

}  // namespace qlkp::exchange
