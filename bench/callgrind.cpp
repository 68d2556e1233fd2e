// Runs a program under callgrind in a pseudo-terminal and reads its total.
#include "callgrind.h"

#include <fstream>
#include <sstream>

namespace qlkp::bench {

namespace {

// Under the instrumentation every answer is slow; these leave it room.
constexpr std::chrono::milliseconds SLOW_TIMEOUT{15000};
constexpr std::chrono::milliseconds SLOW_QUIET{150};

// A file that cannot be opened yields no lines, so it ends as nullopt just like one without a
// total. When several lines carry a label, the last one in the file wins.
std::optional<double> total_instructions(const std::string& path)
{
    std::ifstream in(path);
    std::string line;
    std::optional<double> total;
    while (std::getline(in, line)) {
        for (const char* label : {"summary:", "totals:"})
            if (line.rfind(label, 0) == 0) {
                // Only the first number after the label counts: "totals: 1200 30" gives 1200. A
                // label with no number leaves total as it was.
                std::istringstream figures(line.substr(std::string(label).size()));
                double value = 0;
                if (figures >> value) total = value;
            }
    }
    return total;
}

}  // namespace

std::optional<double> count_instructions(const std::string& valgrind, const MeasuredSession::Program& program,
                                         const KeyScript& script, const std::string& out_file)
{
    MeasuredSession::Program instrumented = program;
    instrumented.path = valgrind;
    instrumented.arguments = {"valgrind", "-q", "--tool=callgrind", "--callgrind-out-file=" + out_file, program.path};
    // Starts at 1 because program.path above has taken the place of the program's own
    // arguments[0].
    for (std::size_t i = 1; i < program.arguments.size(); ++i) instrumented.arguments.push_back(program.arguments[i]);

    MeasuredSession session;
    if (!session.start(instrumented, script.frame_text, SLOW_TIMEOUT)) return std::nullopt;
    for (const Step& step : script.steps)
        if (!session.press(step.key, step.answer_text, SLOW_TIMEOUT, SLOW_QUIET).arrived) return std::nullopt;
    // Stops before the last key, which is sent separately below; i + 1 < size also holds up for an
    // empty list, where size - 1 would wrap around.
    for (std::size_t i = 0; i + 1 < script.leave.size(); ++i)
        session.press(script.leave[i].key, script.leave[i].answer_text, SLOW_TIMEOUT, SLOW_QUIET);
    // The exit has to come before the read below, since callgrind writes its totals when the
    // program ends.
    if (!script.leave.empty() && !session.press_until_exit(script.leave.back().key, SLOW_TIMEOUT)) return std::nullopt;
    return total_instructions(out_file);
}

std::optional<double> instructions_per_key(const std::string& valgrind, const MeasuredSession::Program& program,
                                           const KeyScript& with_keys, const KeyScript& without_keys, int keys,
                                           const std::string& out_prefix)
{
    const auto with = count_instructions(valgrind, program, with_keys, out_prefix + ".with");
    if (!with) return std::nullopt;
    const auto without = count_instructions(valgrind, program, without_keys, out_prefix + ".without");
    if (!without) return std::nullopt;
    // Start-up and leaving cost both runs alike and cancel out: 9,000,000 with and 4,000,000
    // without over 100 keys is 50,000 a key. keys must not be 0.
    return (*with - *without) / keys;
}

}  // namespace qlkp::bench
