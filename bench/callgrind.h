// Instructions per key: a program run under callgrind with a key script, once
// with the keys being measured and once without, the difference divided.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace qlkp::bench {

// One key and the text its answer shows (empty: any output).
struct Step {
    std::string key;
    std::string answer_text;
};

struct KeyScript {
    std::string frame_text;   // the first frame is complete when this shows
    std::vector<Step> steps;  // sent one at a time, each answer awaited
    std::vector<Step> leave;  // the last of these ends the program
};

// The instructions the program executed over the whole script, or nothing
// when a step's answer did not come. Callgrind writes its counts to out_file.
std::optional<double> count_instructions(const std::string& valgrind, const MeasuredSession::Program& program,
                                         const KeyScript& script, const std::string& out_file);

// (with - without) / keys, nothing when either run failed; the counts go to
// files named from out_prefix.
std::optional<double> instructions_per_key(const std::string& valgrind, const MeasuredSession::Program& program,
                                           const KeyScript& with_keys, const KeyScript& without_keys, int keys,
                                           const std::string& out_prefix);

}  // namespace qlkp::bench
