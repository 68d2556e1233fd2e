// The exchange programs' last word on a failure nothing else caught.
#include <exception>
#include <ostream>

#include "charset/visible_text.h"
#include "programs/programs.h"

namespace qlkp::exchange {

int run_saying_failures(const char* program, const std::function<int()>& body, std::ostream& err)
{
    try {
        return body();
    } catch (const std::exception& failure) {
        err << program << ": " << charset::visible_text(failure.what()) << "\n";
    } catch (...) {
        err << program << ": an unexpected failure\n";
    }
    return 1;
}

}  // namespace qlkp::exchange
